// Start-up stages without a window: instance slots, the banner, the sweep of dead instances'
// leftovers, and the crash mail's fallback through the window shell's address opener.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "build_info.h"
#include "core/instance.h"
#include "core/logger.h"
#include "core/paths.h"
#include "core/startup.h"
#include "crash/crash_handler.h"
#include "editor/platform.h"
#include "tests/support/process_util.h"

namespace {

namespace fs = std::filesystem;

TEST(StartupSlots, FirstFreeSlotAndNoneWhenAllAreTaken) {
  testutil::TempDir dir;
  EXPECT_TRUE(testutil::in_child([&] {
    // Another process holds slots 1 and 2 in the test: locks taken on descriptors of their own.
    std::vector<int> held;
    for (int n : {1, 2}) {
      const int fd = ::open((dir / ("instance-" + std::to_string(n) + ".lock")).c_str(), O_RDWR | O_CREAT, 0600);
      ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
      held.push_back(fd);
    }
    int fd = -1;
    EXPECT_EQ(startup::take_instance_slot(dir.path(), &fd), 3);
    EXPECT_GE(fd, 0);
    for (int n = 4; n <= 8; ++n) {
      int more = -1;
      EXPECT_EQ(startup::take_instance_slot(dir.path(), &more), n);
    }
    int none = 0;
    EXPECT_EQ(startup::take_instance_slot(dir.path(), &none), 0);
    EXPECT_EQ(none, -1);
    EXPECT_EQ(startup::instance_name(1), "Orvantel");
    EXPECT_EQ(startup::instance_name(2), "Orvantel-2");
    EXPECT_EQ(startup::instance_name(0).rfind("Orvantel-", 0), 0u);
    EXPECT_NE(startup::instance_name(0).find('_'), std::string::npos);
    // A folder where the slot file cannot be made: no slot, and no later slot is tried.
    int unwritable = 0;
    EXPECT_EQ(startup::take_instance_slot(dir / "missing", &unwritable), 0);
  }));
}

TEST(StartupBanner, NamesThePackageAndSnapRevision) {
  EXPECT_TRUE(testutil::in_child([] {
    unsetenv("SNAP");
    unsetenv("SNAP_REVISION");
    unsetenv("FLATPAK_ID");
    unsetenv("APPDIR");
    EXPECT_EQ(startup::banner(), "Orvantel 1.0.1 (Build 1072, plain)");
    setenv("SNAP", "/snap/x", 1);
    setenv("SNAP_REVISION", "42", 1);
    EXPECT_EQ(startup::banner(), "Orvantel 1.0.1 (Build 1072, snap rev 42)");
    setenv("SNAP_REVISION", "", 1);
    EXPECT_EQ(startup::banner(), "Orvantel 1.0.1 (Build 1072, snap rev )");
  }));
}

TEST(StartupSweep, RemovesOnlyWhatDeadInstancesLeft) {
  testutil::TempDir dir;
  EXPECT_TRUE(testutil::in_child([&] {
    setenv("XDG_CACHE_HOME", dir.path().c_str(), 1);
    const std::string cache = paths::cache_dir();
    const std::string own = std::to_string(::getpid());
    for (const std::string& name : std::vector<std::string>{"undo-999998", "undo-" + own, "undo-999997_0badf00d",
                                    "undo-" + instance::id(), "keep-me", "undo-999996"})
      fs::create_directories(cache + "/" + name);
    testutil::write_text(cache + "/undo-999998/step1.raw", "x");
    testutil::write_text(cache + "/undo-999996/.keep", "x");
    testutil::write_text(cache + "/inst-999995_12345678.lock", "");
    testutil::write_text(cache + "/inst-.lock", "");
    startup::sweep_cache(cache);
    EXPECT_FALSE(fs::exists(cache + "/undo-999998"));
    EXPECT_FALSE(fs::exists(cache + "/undo-999997_0badf00d"));
    EXPECT_FALSE(fs::exists(cache + "/inst-999995_12345678.lock"));
    EXPECT_TRUE(fs::exists(cache + "/undo-" + own));
    EXPECT_TRUE(fs::exists(cache + "/undo-" + instance::id()));
    EXPECT_TRUE(fs::exists(cache + "/undo-999996/.keep"));  // a hidden file stays, and with it the folder
    EXPECT_TRUE(fs::exists(cache + "/keep-me"));
    EXPECT_TRUE(fs::exists(cache + "/inst-.lock"));
    int removed = 0;
    for (const std::string& l : logger::tail(50)) removed += l.find("Removed stale undo spill: ") != std::string::npos;
    EXPECT_EQ(removed, 3);  // the hidden-file folder is reported although rmdir failed
  }));
}

// The crash mail's fallback goes through the program's own opener, which keeps its checks: a
// test run opens nothing and says so, and no xdg-open is started behind its back.
TEST(PlatformOpen, TheCrashMailFallbackUsesTheProgramsOpener) {
  testutil::TempDir dir;
  for (const char* name : {"xdg-email", "xdg-open"})
    testutil::write_text(dir / name, std::string("#!/bin/sh\ntouch ") + dir.path() + "/" + name + ".ran\nexit 1\n");
  for (const char* name : {"xdg-email", "xdg-open"}) fs::permissions(dir / name, fs::perms::owner_all);
  EXPECT_TRUE(testutil::in_child([&] {
    setenv("PATH", (dir.path() + ":/usr/bin:/bin").c_str(), 1);
    setenv("ORVL_NO_BROWSER", "1", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir / "no-bus").c_str(), 1);
    for (const char* name : {"SNAP", "FLATPAK_ID", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);
    platform::use_xdg_open_for_tests(true);
    crash_handler::install(&platform::open_uri);
    crash_handler::set_report_path(dir / "crash_report.txt");
    testutil::write_text(dir / "crash_report.txt", "=== report ===\n");
    crash_handler::send_report();
    auto logged = [](const std::string& part) {
      for (const std::string& l : logger::tail(50))
        if (l.find(part) != std::string::npos) return true;
      return false;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!logged("Crash report: no way to attach files") && std::chrono::steady_clock::now() < until)
      usleep(20000);
    EXPECT_TRUE(fs::exists(dir / "xdg-email.ran"));
    EXPECT_TRUE(logged("Test run: not opened: mailto:" ORVL_CONTACT "?subject="));
    EXPECT_TRUE(logged("Test run: not opened: file://" + dir.path()));
    EXPECT_FALSE(fs::exists(dir / "xdg-open.ran"));
  }));
}

}  // namespace
