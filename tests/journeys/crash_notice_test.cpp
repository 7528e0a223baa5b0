// The report a crashed run left, met at the next start: the crash notice shows first; Escape
// discards the report, and at a later start "Send report" hands it to the mail program (a
// stand-in xdg-email on the program's PATH, with no session bus for the portal).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/journeys/journey_util.h"

namespace {

namespace fs = std::filesystem;

TEST(Journey, TheCrashNoticeDiscardsOrMailsTheLastRunsReport) {
  journey::Journey j("crash-notice");
  if (const std::string why = j.missing(); !why.empty()) GTEST_SKIP() << why;
  const std::string report = j.config() + "/crash_report.txt";
  fs::create_directories(j.config());
  testutil::write_text(report, "=== Orvantel crash report ===\nSignal: 11\n");
  ASSERT_TRUE(j.start());
  ASSERT_TRUE(j.wait_log("Crash report from the last run found: " + report));
  j.key("Escape");
  EXPECT_TRUE(xtest::eventually([&] { return !fs::exists(report); })) << "Escape discards the report";
  EXPECT_EQ(j.quit(), 0);

  const std::string bin = j.path("bin"), args = j.path("mail-args");
  fs::create_directories(bin);
  testutil::write_text(bin + "/xdg-email", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args + ".tmp'\nmv '" + args +
                                               ".tmp' '" + args + "'\n");
  fs::permissions(bin + "/xdg-email", fs::perms::owner_all);
  testutil::write_text(report, "=== Orvantel crash report ===\nSignal: 11\n");
  const char* path = std::getenv("PATH");
  journey::Start how;
  how.portal = false;
  how.env = {"PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin")};
  ASSERT_TRUE(j.start(how));
  ASSERT_TRUE(j.wait_log("Crash report from the last run found: " + report));
  // "Send report" is the rightmost button of the notice's 560 x 250 card, at least 110 wide.
  const journey::Box card = j.layout().card(560, 250, 30);
  j.click(card.x + card.w - 26 - 55, card.y + card.h - 58 + 18);
  ASSERT_TRUE(xtest::eventually([&] { return fs::exists(args); })) << j.log();
  const std::string sent = j.config() + "/crash_report-sent.txt";
  EXPECT_NE(testutil::read_text(args).find("--attach\n" + sent + "\n"), std::string::npos) << testutil::read_text(args);
  EXPECT_FALSE(fs::exists(report));
  EXPECT_TRUE(fs::exists(sent));
  EXPECT_EQ(j.quit(), 0);
}

}  // namespace
