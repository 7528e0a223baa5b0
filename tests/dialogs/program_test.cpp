// The real program under a private X server: the generator commands, which need no loaded file,
// open the real dialogs through the scripted view walk, and the text layout check finds nothing
// cut or overflowing in them.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/x_session.h"
#include "tests/support/process_util.h"

namespace {

TEST(DialogsProgram, GeneratorCommandsOpenTheRealDialogs) {
  xtest::XServer x;
  if (!x.ok()) GTEST_SKIP() << "no Xvfb";
  testutil::TempDir dir;
  const std::string check = dir.path() + "/textcheck.txt";
  xtest::App app(x, dir, {},
                 {"ORVL_TEXTCHECK=" + check,
                  "ORVL_TEST_VIEWS=cmd:cmd.gen_tone,cmd:cmd.gen_noise,cmd:cmd.gen_silence,cmd:cmd."
                  "insert_silence"});
  ASSERT_EQ(app.wait(60), 0);
  const std::string log = testutil::read_text(dir.path() + "/config/Orvantel/Orvantel.log");
  EXPECT_EQ(log.find("No dialog for"), std::string::npos) << log;
  // Only the walk's own section lines: every text of the dialogs fits.
  EXPECT_EQ(testutil::read_text(check),
            "== cmd:cmd.gen_tone\n== cmd:cmd.gen_noise\n== cmd:cmd.gen_silence\n== "
            "cmd:cmd.insert_silence\n"
            "DISABLED\tcmd.insert_silence\n== end\n");
}

TEST(DialogsProgram, SettingsAboutAndShortcutsOpenFromTheirCommands) {
  xtest::XServer x;
  if (!x.ok()) GTEST_SKIP() << "no Xvfb";
  testutil::TempDir dir;
  const std::string check = dir.path() + "/textcheck.txt";
  xtest::App app(x, dir, {},
                 {"ORVL_TEXTCHECK=" + check,
                  "ORVL_TEST_VIEWS=cmd:cmd.settings,cmd:cmd.about,cmd:cmd.shortcuts"});
  ASSERT_EQ(app.wait(60), 0);
  const std::string log = testutil::read_text(dir.path() + "/config/Orvantel/Orvantel.log");
  EXPECT_EQ(log.find("No dialog for"), std::string::npos) << log;
  EXPECT_EQ(testutil::read_text(check),
            "== cmd:cmd.settings\n== cmd:cmd.about\n== cmd:cmd.shortcuts\n== end\n");
}

}  // namespace
