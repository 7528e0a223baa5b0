// run_gui in-process: the parent-window handle it publishes for the file chooser, and a
// termination signal ending the loop with the session persisted.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/logger.h"
#include "editor/app_sdl.h"
#include "editor/app_sdl_internal.h"
#include "editor/ui_core.h"
#include "settings/settings.h"
#include "tests/support/x_session.h"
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

namespace {

bool logged(const std::string& text) {
  for (const std::string& l : logger::tail(50))
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// The position fix moves a window that stands off its saved place, at most five times, and stops
// once it stands within two pixels of it.
TEST(ShellPositionFix, CorrectsUntilTheWindowStandsWhereItWasSaved) {
  xtest::XServer x;
  if (!x.ok()) GTEST_SKIP() << "no Xvfb";
  EXPECT_TRUE(testutil::in_child([&] {
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    shell::Window& w = shell::window();
    w.win = SDL_CreateWindow("fix", 100, 100, 400, 300, SDL_WINDOW_SHOWN);
    ASSERT_NE(w.win, nullptr);
    auto settle = [] {
      for (int i = 0; i < 30; ++i) {
        SDL_PumpEvents();
        SDL_Delay(10);
      }
    };
    settle();
    w.pos_req_x = w.pos_req_y = 100;
    w.pos_want_x = 300;
    w.pos_want_y = 200;
    shell::position_fix(1000);
    EXPECT_TRUE(logged("Window at 100,100, want 300,200 (try 1)"));
    EXPECT_EQ(w.pos_check_due, 1300u);
    settle();
    shell::position_fix(1300);
    EXPECT_EQ(w.pos_tries, 1);
    EXPECT_EQ(w.pos_check_due, 0u);
    int wx = 0, wy = 0;
    ASSERT_TRUE(shell::x11_true_pos(&wx, &wy));
    EXPECT_EQ(wx, 300);
    EXPECT_EQ(wy, 200);
    // After five corrections nothing more is tried.
    w.pos_want_x = 10;
    w.pos_tries = 5;
    shell::position_fix(2000);
    EXPECT_EQ(w.pos_check_due, 0u);
    EXPECT_EQ(w.pos_tries, 5);
    SDL_DestroyWindow(w.win);
    SDL_Quit();
  }));
}

}  // namespace
