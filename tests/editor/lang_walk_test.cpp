// The interface walk in a Latin, an Arabic and a Japanese table: the real program under its own
// X servers opens the menus and dialogs with the text layout check on, and no text is cut,
// overflowing or overlapping. The full walk over every table is tests/editor/lang_walk.sh.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "tests/support/process_util.h"

namespace {

TEST(LangWalk, RepresentativeTablesShowNoCutOrOverlappingText) {
  if (::access("/usr/bin/Xvfb", X_OK) != 0 || ::access("/usr/bin/sox", X_OK) != 0) GTEST_SKIP() << "no Xvfb or sox";
  testutil::TempDir dir;
  const std::string script = std::string(ORVL_TEST_SOURCE_DIR) + "/tests/editor/lang_walk.sh";
  const testutil::Result r = testutil::run_program(
      {"/bin/bash", script, dir.path(), dir.path() + "/walk", "en", "ar", "ja"},
      {"ORVL_BIN=" ORVL_TEST_BINARY, "JOBS=3"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(testutil::read_text(dir.path() + "/walk/summary.txt"), "");
  for (const char* code : {"en", "ar", "ja"}) {
    const std::string check = testutil::read_text(dir.path() + "/walk/" + code + "/check.txt");
    EXPECT_NE(check.find("== cmd:cmd.gen_tone\n"), std::string::npos) << code << ":\n" << check;
    EXPECT_NE(check.find("== end\n"), std::string::npos) << code << ":\n" << check;
  }
}

}  // namespace
