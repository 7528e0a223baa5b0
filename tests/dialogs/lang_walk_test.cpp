// The interface walk in every language: the real program under its own X servers opens every menu,
// the context menu, the language grid and every command that opens a dialog, with the text layout
// check on, and no text is cut, overflowing or overlapping (tests/editor/lang_walk.sh does the
// walking). Which commands open a dialog is found here, by running each command of the table
// in the state the walk prepares, so that a new dialog is walked without being listed anywhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogs/ui_dialogs.h"
#include "dialogs/ui_files.h"
#include "dialogs/ui_fx.h"
#include "sound/audio_pulse.h"
#include "tests/dialogs/dialogs_test_util.h"
#include "tests/support/pinned_fonts.h"
#include "tests/support/process_util.h"

namespace {

// The tables are walked in shards of three or four, each its own test, so that ctest -j spreads
// the walks over the machine; every shard walks its tables one after the other.
constexpr int kShards = 24;

bool have_tools() {
  return ::access("/usr/bin/Xvfb", X_OK) == 0 && ::access("/usr/bin/sox", X_OK) == 0;
}

// The walk's environment and starting state (see lang_walk.sh): a one-second stereo tone opened
// through the open command, all of it selected, a marker, the selection copied, a noise profile.
class WalkCommands : public dlg_test::DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    if (!have_tools()) GTEST_SKIP() << "no Xvfb or sox";
    ui::install_file_flows();
    ui::install_fx_dialogs();
    tone_ = root_ + "/tone.wav";
    const testutil::Result r =
        testutil::run_program({"/usr/bin/sox", "-n", "-r", "48000", "-c", "2", "-b", "16",
                               tone_ + ".orig.wav", "synth", "1", "sine", "440"});
    ASSERT_EQ(r.status, 0) << r.err;
    ::setenv("ORVL_OPEN", tone_.c_str(), 1);
    ::setenv("ORVL_SAVE_TO", (root_ + "/out.flac").c_str(), 1);
    ::setenv("ORVL_NO_PORTAL", "1", 1);
  }
  void TearDown() override {
    for (const char* name : {"ORVL_OPEN", "ORVL_SAVE_TO", "ORVL_NO_PORTAL"}) ::unsetenv(name);
    DialogFixture::TearDown();
  }

  void settle() {
    ui::close_dialogs();
    if (audio::recording()) ui::run(ui::cmd_record);
    ASSERT_TRUE(editor_test::finish_job());
    audio::stop();
  }

  void prepare() {
    settle();
    ui::shutdown();
    settings_ = Settings{};
    ui::init(&settings_);
    doc::clipboard() = doc::Clip{};
    // A command before may have saved over the file.
    std::filesystem::copy_file(tone_ + ".orig.wav", tone_,
                               std::filesystem::copy_options::overwrite_existing);
    for (const int id : {ui::cmd_open, ui::cmd_select_all, ui::cmd_mark_add, ui::cmd_copy,
                         ui::cmd_noise_profile}) {
      ASSERT_TRUE(ui::cmd_enabled(id)) << ui::cmd_key(id);
      ui::run(id);
      ASSERT_TRUE(editor_test::finish_job());
    }
    ASSERT_TRUE(ui::st().has_doc);
    ASSERT_EQ(ui::top_dialog(), nullptr);
  }

  // The keys of the commands that, from the walk's starting state, put a dialog of their own on
  // the stack; a message alone is a failure report, not the command's dialog.
  std::vector<std::string> dialog_commands() {
    std::vector<std::string> keys;
    for (int id = 1; id <= ui::kCmdCount; ++id) {
      const std::string key = ui::cmd_key(id);
      if (key.empty()) continue;
      prepare();
      if (HasFatalFailure()) return {};
      if (!ui::cmd_enabled(id)) continue;
      ui::run(id);
      const ui::Dialog* top = ui::top_dialog();
      if (top && !dynamic_cast<const ui::Message*>(top)) keys.push_back(key);
      settle();
    }
    return keys;
  }

  std::string tone_;
};

std::string joined(const std::vector<std::string>& keys) {
  std::string out;
  for (const std::string& k : keys) out += (out.empty() ? "" : ",") + k;
  return out;
}

// The tables walked: English, German, an Arabic and a Japanese one; with ORVL_WALK_TABLES=all
// (./test.sh sets it) every table in settings/lang, English and German first. The sanitizer builds
// always walk the four, which take them several times as long.
std::vector<std::string> languages() {
  const std::vector<std::string> few = {"en", "de", "ar", "ja"};
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return few;
#else
  const char* which = std::getenv("ORVL_WALK_TABLES");
  if (!which || std::string(which) != "all") return few;
  std::vector<std::string> codes;
  for (const auto& e :
       std::filesystem::directory_iterator(std::string(ORVL_TEST_SOURCE_DIR) + "/settings/lang")) {
    const std::string code = e.path().stem().string();
    if (e.path().extension() == ".txt" && code != "languages" && code != "en" && code != "de")
      codes.push_back(code);
  }
  std::sort(codes.begin(), codes.end());
  codes.insert(codes.begin(), {"en", "de"});
  return codes;
#endif
}

// With LANG_WALK_LIST naming a file, the found keys are written there: lang_walk.sh asks for them
// so when it runs on its own.
TEST_F(WalkCommands, FoundInTheCommandTable) {
  const std::vector<std::string> keys = dialog_commands();
  ASSERT_FALSE(HasFatalFailure());
  for (const char* expected :
       {"cmd.save_as", "cmd.close", "cmd.quit", "cmd.gain", "fx.eq", "fx.tube", "fx.limiter",
        "fx.studio", "cmd.denoise", "cmd.mark_clear", "cmd.about", "cmd.settings"})
    EXPECT_NE(std::find(keys.begin(), keys.end(), expected), keys.end())
        << expected << " in " << joined(keys);
  for (const char* not_dialog : {"cmd.select_all", "cmd.reverse", "cmd.play"})
    EXPECT_EQ(std::find(keys.begin(), keys.end(), not_dialog), keys.end()) << not_dialog;
  if (const char* out = std::getenv("LANG_WALK_LIST"))
    testutil::write_text(out, joined(keys) + "\n");
}

class LangWalk : public WalkCommands, public ::testing::WithParamInterface<int> {};

TEST_P(LangWalk, NoTextCutOrOverlapping) {
  const std::vector<std::string> all = languages();
  std::vector<std::string> mine;
  for (size_t i = static_cast<size_t>(GetParam()); i < all.size(); i += kShards)
    mine.push_back(all[i]);
  if (mine.empty()) GTEST_SKIP() << "no table for this shard";
  const std::vector<std::string> keys = dialog_commands();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_FALSE(keys.empty());

  // The pictures of every step stay in the build folder, to be looked at. The fonts are pinned
  // (DejaVu as "Sans", as a plain Debian desktop has it), so the widths do not depend on the
  // machine.
  const std::string out = std::string(ORVL_TEST_BUILD_DIR) + "/lang_walk";
  std::vector<std::string> argv = {
      "/bin/bash", std::string(ORVL_TEST_SOURCE_DIR) + "/tests/editor/lang_walk.sh", root_, out};
  argv.insert(argv.end(), mine.begin(), mine.end());
  const testutil::Result r = testutil::run_program(
      argv, {"ORVL_BIN=" ORVL_TEST_BINARY, "JOBS=1", "WALK_CMDS=" + joined(keys),
             "FONTCONFIG_FILE=" + testutil::write_fonts_conf(root_ + "/fonts"),
             "SUMMARY=" + out + "/summary-" + std::to_string(GetParam()) + ".txt"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (const std::string& code : mine) {
    const std::string check = testutil::read_text(out + "/" + code + "/check.txt");
    EXPECT_NE(check.find("== end\n"), std::string::npos) << code << ":\n" << check;
    for (const std::string& key : keys) {
      EXPECT_NE(check.find("== cmd:" + key + "\n"), std::string::npos) << code << ": " << key;
      EXPECT_EQ(check.find("DISABLED\t" + key + "\n"), std::string::npos) << code << ": " << key;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shard, LangWalk, ::testing::Range(0, kShards));

}  // namespace
