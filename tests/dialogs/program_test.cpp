// The real program under a private X server: the generator commands, which need no loaded file,
// open the real dialogs through the scripted view walk, and the text layout check finds nothing
// cut or overflowing in them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/x_session.h"
#include "tests/support/process_util.h"

namespace {

// Runs the scripted view walk over `views` in the real program; returns what the text layout
// check wrote, after checking the program ended well and found a dialog for every command;
// nothing without an X server.
std::optional<std::string> walk(const std::string& views) {
  xtest::XServer x;
  if (!x.ok()) return std::nullopt;
  testutil::TempDir dir;
  const std::string check = dir.path() + "/textcheck.txt";
  xtest::App app(x, dir, {}, {"ORVL_TEXTCHECK=" + check, "ORVL_TEST_VIEWS=" + views});
  EXPECT_EQ(app.wait(60), 0);
  const std::string log = testutil::read_text(dir.path() + "/config/Orvantel/Orvantel.log");
  EXPECT_EQ(log.find("No dialog for"), std::string::npos) << log;
  return testutil::read_text(check);
}

TEST(DialogsProgram, GeneratorCommandsOpenTheRealDialogs) {
  const auto check = walk("cmd:cmd.gen_tone,cmd:cmd.gen_noise,cmd:cmd.gen_silence,cmd:cmd.insert_silence");
  if (!check) GTEST_SKIP() << "no Xvfb";
  // Only the walk's own section lines: every text of the dialogs fits.
  EXPECT_EQ(*check,
            "== cmd:cmd.gen_tone\n== cmd:cmd.gen_noise\n== cmd:cmd.gen_silence\n== "
            "cmd:cmd.insert_silence\n"
            "DISABLED\tcmd.insert_silence\n== end\n");
}

TEST(DialogsProgram, SettingsAboutAndShortcutsOpenFromTheirCommands) {
  const auto check = walk("cmd:cmd.settings,cmd:cmd.about,cmd:cmd.shortcuts");
  if (!check) GTEST_SKIP() << "no Xvfb";
  EXPECT_EQ(*check,
            "== cmd:cmd.settings\n== cmd:cmd.about\n== cmd:cmd.shortcuts\n== end\n");
}

}  // namespace
