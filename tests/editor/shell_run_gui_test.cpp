// run_gui in-process: the parent-window handle it publishes for the file chooser, and a
// termination signal ending the loop with the session persisted.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "editor/app_sdl.h"
#include "editor/ui_core.h"
#include "settings/settings.h"
#include "tests/editor/x_session.h"
#include "tests/support/process_util.h"

namespace {

// Runs the window in a child until a SIGTERM a second later; what getenv says afterwards is
// checked by check.
template <typename Check>
void run_window(const testutil::TempDir& dir, const char* driver, const std::string& display, Check&& check) {
  EXPECT_TRUE(testutil::in_child([&] {
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    setenv("SDL_VIDEODRIVER", driver, 1);
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    setenv("ORVL_PARENT_WINDOW", "x11:inherited", 1);
    Settings s;
    ui::init(&s);
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      ::kill(::getpid(), SIGTERM);
    }).detach();
    EXPECT_EQ(run_gui(&s), 0);
    check(s);
  }));
}

TEST(ShellRunGui, ParentWindowHandleOnlyForAnX11Window) {
  testutil::TempDir dir;
  run_window(dir, "offscreen", "", [](const Settings&) {
    EXPECT_EQ(std::getenv("ORVL_PARENT_WINDOW"), nullptr) << "an inherited handle names another window";
  });
  xtest::XServer x;
  if (!x.ok()) GTEST_SKIP() << "no Xvfb";
  run_window(dir, "x11", x.display(), [](const Settings& s) {
    const char* handle = std::getenv("ORVL_PARENT_WINDOW");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(std::string(handle).rfind("x11:", 0), 0u);
    EXPECT_NE(std::string(handle), "x11:inherited");
    EXPECT_GT(std::strtoul(handle + 4, nullptr, 16), 0u);
    EXPECT_GT(s.win_w, 799);  // the geometry went into the settings on the way out
  });
}

}  // namespace
