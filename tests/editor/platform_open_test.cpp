// The window shell's address opener: which addresses it hands on, and its xdg-open fallback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "core/logger.h"
#include "editor/platform.h"
#include "tests/support/process_util.h"

namespace {

namespace fs = std::filesystem;

TEST(PlatformOpen, OnlyWebMailAndFileAddresses) {
  for (const char* ok : {"https://example.org/a?b=c", "http://x", "mailto:a@b.c", "file:///home/u/x.wav",
                         "HTTPS://EXAMPLE.ORG"})
    EXPECT_TRUE(platform::uri_allowed(ok)) << ok;
  for (const char* bad : {"", "-x", "--help", "javascript:alert(1)", "/etc/passwd", "ftp://x", "https://a\nb",
                          "smb://host/share", "xdg-open"})
    EXPECT_FALSE(platform::uri_allowed(bad)) << bad;
}

// The fallback opener runs xdg-open from PATH with the address as its one argument, never
// through a shell, and returns without waiting for it.
TEST(PlatformOpen, XdgOpenGetsTheAddressAsOneArgument) {
  testutil::TempDir dir;
  const std::string record = dir / "args";
  testutil::write_text(dir / "xdg-open", "#!/bin/sh\nprintf '%s|' \"$@\" > " + record + ".tmp\n/bin/sleep 2\n/bin/mv " +
                                             record + ".tmp " + record + "\n");
  fs::permissions(dir / "xdg-open", fs::perms::owner_all);
  EXPECT_TRUE(testutil::in_child([&] {
    setenv("PATH", dir.path().c_str(), 1);
    unsetenv("ORVL_NO_BROWSER");
    platform::use_xdg_open_for_tests(true);
    const auto t0 = std::chrono::steady_clock::now();
    platform::open_uri("https://example.org/a b;$(touch " + dir.path() + "/pwned)");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    // The stand-in takes 2 s and more on a busy machine: polled for a generous bound.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(record) && std::chrono::steady_clock::now() < until) usleep(50000);
    EXPECT_EQ(testutil::read_text(record), "https://example.org/a b;$(touch " + dir.path() + "/pwned)|");
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    platform::open_uri("--version");  // refused before anything runs
    setenv("ORVL_NO_BROWSER", "1x", 1);
    platform::open_uri("https://example.org/");
    bool suppressed = false;
    for (const std::string& l : logger::tail(10))
      suppressed |= l.find("Test run: not opened: https://example.org/") != std::string::npos;
    EXPECT_TRUE(suppressed);
  }));
}

}  // namespace
