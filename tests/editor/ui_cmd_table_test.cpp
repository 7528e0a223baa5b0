// The command table: enabling and check rules in the editor's states, shortcut texts in English
// and German, the shortcut lookup and the toolbar rows.
#include <atomic>
#include <set>
#include <thread>

#include "editor/ui_core_cmd.h"
#include "settings/theme.h"
#include "toolkit/ui_draw.h"
#include "tests/editor/editor_test_util.h"

namespace {

using editor_test::EditorFixture;
using editor_test::finish_job;
using editor_test::ramp;
using editor_test::show_audio;

class CmdTable : public EditorFixture {};
class CmdTableThreads : public EditorFixture {};

std::set<int> enabled() {
  std::set<int> out;
  for (int id = -1; id <= ui::kCmdCount + 1; ++id)
    if (ui::cmd_enabled(id)) out.insert(id);
  return out;
}

std::set<int> ids(std::initializer_list<std::pair<int, int>> ranges) {
  std::set<int> out;
  for (auto [a, b] : ranges)
    for (int i = a; i <= b; ++i) out.insert(i);
  return out;
}

const std::set<int> kWelcome = ids({{1, 2}, {7, 7}, {38, 38}, {46, 48}, {76, 78}, {84, 85}, {98, 99}, {103, 110}});

TEST_F(CmdTable, WelcomePage) {
  EXPECT_EQ(enabled(), kWelcome);
  ui::active_tab().pending_path = "/gone.wav";
  std::set<int> want = kWelcome;
  want.insert(6);
  EXPECT_EQ(enabled(), want);
  ui::active_tab().pending_path.clear();
  ui::new_tab();
  want.insert({49, 50});
  EXPECT_EQ(enabled(), want);
  settings_.recent = {"/a.wav", "/b.wav"};
  want.insert({8, 9, 18});
  EXPECT_EQ(enabled(), want);
  doc::clipboard().channels = {std::vector<float>(10, 0.1f)};
  want.insert(27);
  EXPECT_EQ(enabled(), want);
}

TEST_F(CmdTable, StereoMonoSelectionAndClipboard) {
  show_audio(ramp(2, 48000));
  const std::set<int> stereo_idle = enabled();
  for (int id : {33, 34, 35, 69, 70, 71, 72, 74, 75}) EXPECT_TRUE(stereo_idle.count(id)) << id;
  EXPECT_FALSE(stereo_idle.count(73));
  for (int id : {21, 22, 23, 24, 25, 26, 27, 28, 29, 41, 53, 54, 60, 19, 20, 82, 91}) EXPECT_FALSE(stereo_idle.count(id)) << id;
  EXPECT_TRUE(stereo_idle.count(102)) << "no selection: the tempo dialog works on the whole file";
  show_audio(ramp(1, 48000));
  const std::set<int> mono = enabled();
  for (int id : {33, 34, 35, 69, 70, 71, 72, 74, 75}) EXPECT_FALSE(mono.count(id)) << id;
  EXPECT_TRUE(mono.count(73));
  struct Case {
    int64_t frames;
    bool tenth;
  } cases[] = {{4799, false}, {4800, true}};
  for (const Case& c : cases) {
    ui::D()->selection = {100, 100 + c.frames, 1};
    EXPECT_EQ(ui::cmd_enabled(60), c.tenth) << c.frames;
    EXPECT_EQ(ui::cmd_enabled(102), c.tenth) << c.frames;
    for (int id : {5, 21, 22, 28, 29, 41, 53, 54}) EXPECT_TRUE(ui::cmd_enabled(id)) << id;
  }
  for (int id : {23, 24, 25, 26, 27}) EXPECT_FALSE(ui::cmd_enabled(id)) << id;
  doc::clipboard().channels = {std::vector<float>(10, 0.1f)};
  for (int id : {23, 24, 25, 26, 27}) EXPECT_TRUE(ui::cmd_enabled(id)) << id;
  doc::clipboard().channels = {std::vector<float>()};
  EXPECT_FALSE(ui::cmd_enabled(23)) << "a clipboard without frames is empty";
  ui::D()->markers = {{10, ""}};
  for (int id : {82, 91, 92, 93, 94, 95, 96, 97}) EXPECT_TRUE(ui::cmd_enabled(id)) << id;
  EXPECT_FALSE(ui::cmd_enabled(100));
  EXPECT_FALSE(ui::cmd_enabled(68));
  settings_.last_fx = 2;
  EXPECT_TRUE(ui::cmd_enabled(68));
}

TEST_F(CmdTable, PendingChooserDisablesOpenAndSave) {
  show_audio(ramp(2, 48000));
  ui::D()->selection = {0, 100, 3};
  ui::Services s = ui::services();
  s.file_dialog_pending = [] { return true; };
  ui::install_services(s);
  for (int id = 2; id <= 5; ++id) EXPECT_FALSE(ui::cmd_enabled(id)) << id;
  EXPECT_TRUE(ui::cmd_enabled(1));
  s.file_dialog_pending = [] { return false; };
  ui::install_services(s);
  for (int id = 2; id <= 5; ++id) EXPECT_TRUE(ui::cmd_enabled(id)) << id;
}

TEST_F(CmdTableThreads, WhileAJobRuns) {
  show_audio(ramp(2, 48000));
  ui::D()->selection = {0, 100, 3};
  ui::D()->markers = {{10, ""}};
  doc::clipboard().channels = {std::vector<float>(10, 0.1f)};
  ui::new_tab();
  ui::switch_tab(0);
  settings_.recent = {"/a.wav"};
  std::atomic<bool> go{false};
  ui::start_job("busy", [&](const Progress&) {
    while (!go) std::this_thread::yield();
    return true;
  }, nullptr);
  const std::set<int> want = ids({{7, 7}, {18, 18}, {22, 22}, {31, 48}, {79, 79}, {81, 82}, {84, 84}, {86, 89},
                                  {91, 92}, {96, 99}, {103, 110}});
  std::set<int> got = enabled();
  EXPECT_EQ(got, want);
  go = true;
  ASSERT_TRUE(finish_job());
}

TEST_F(CmdTable, CheckMarks) {
  show_audio(ramp(2, 1000));
  for (int mask : {1, 2, 3}) {
    ui::D()->selection.mask = mask;
    for (int id : {33, 34, 35}) EXPECT_EQ(ui::cmd_checked(id), id - 32 == mask) << id;
  }
  settings_.follow = true;
  settings_.loop = false;
  settings_.show_kicks = false;
  settings_.snap = 3;
  theme::set_dark(false);
  EXPECT_TRUE(ui::cmd_checked(46));
  EXPECT_FALSE(ui::cmd_checked(47));
  EXPECT_TRUE(ui::cmd_checked(48));
  EXPECT_FALSE(ui::cmd_checked(84));
  EXPECT_FALSE(ui::cmd_checked(103));
  for (int id = 104; id <= 110; ++id) EXPECT_EQ(ui::cmd_checked(id), id == 107) << id;
  EXPECT_FALSE(ui::cmd_checked(80));
  ui::st().paused_pos = 10;
  EXPECT_TRUE(ui::cmd_checked(80));
  EXPECT_FALSE(ui::cmd_checked(85));
  EXPECT_FALSE(ui::cmd_checked(1));
  theme::set_dark(true);
  show_audio(ramp(1, 1000));
  EXPECT_FALSE(ui::cmd_checked(33)) << "mono: no channel check marks";
}

TEST_F(CmdTable, ShortcutTextsAndLookup) {
  struct Case {
    int id;
    const char* en;
    const char* de;
  } cases[] = {{39, "Ctrl++", "Strg++"},           {85, "R", "R"},
               {5, "", ""},                        {4, "Ctrl+Shift+S", "Strg+Umschalt+S"},
               {20, "Ctrl+Y", "Strg+Y"},           {49, "Ctrl+Tab", "Strg+Tab"},
               {28, "Del", "Entf"},                {79, "Space", "Leertaste"},
               {25, "Ctrl+Alt+V", "Strg+Alt+V"},   {36, "Shift+Home", "Umschalt+Pos1"},
               {91, "Ctrl+\u2190", "Strg+\u2190"}, {98, "F1", "F1"},
               {32, "Esc", "Esc"},                 {50, "Ctrl+Shift+Tab", "Strg+Umschalt+Tab"},
               {44, "Ctrl+Shift+-", "Strg+Umschalt+-"}, {42, "Ctrl+0", "Strg+0"}};
  for (const Case& c : cases) EXPECT_EQ(ui::cmd_shortcut(c.id), c.en) << c.id;
  i18n::set_language("de");
  for (const Case& c : cases) EXPECT_EQ(ui::cmd_shortcut(c.id), c.de) << c.id;
  i18n::set_language("en");
  EXPECT_EQ(ui::cmd_for_key('r', 0), 85);
  EXPECT_EQ(ui::cmd_for_key('r', 1), 68);
  EXPECT_EQ(ui::cmd_for_key('v', 5), 25);
  EXPECT_EQ(ui::cmd_for_key('v', 7), 0);
  EXPECT_EQ(ui::cmd_for_key(268, 1), 49);
  EXPECT_EQ(ui::cmd_for_key(267, 1), 50);
  EXPECT_EQ(ui::cmd_for_key('=', 3), 43);
  for (size_t i = 0; i < ui::kShortcuts.size(); ++i)
    for (size_t j = i + 1; j < ui::kShortcuts.size(); ++j)
      EXPECT_FALSE(ui::kShortcuts[i].key == ui::kShortcuts[j].key && ui::kShortcuts[i].mods == ui::kShortcuts[j].mods)
          << "rows " << i + 1 << " and " << j + 1;
  EXPECT_EQ(ui::kShortcuts[28].id, 68) << "row 29 is Ctrl+R";
  EXPECT_EQ(ui::kShortcuts[47].id, 50);
}

TEST_F(CmdTable, KeysToolbarAndTips) {
  EXPECT_STREQ(ui::cmd_key(4), "cmd.save_as");
  EXPECT_STREQ(ui::cmd_key(8), "");
  EXPECT_STREQ(ui::cmd_key(47), "theme_dark");
  EXPECT_STREQ(ui::cmd_key(64), "fx.eq");
  EXPECT_STREQ(ui::cmd_key(110), "cmd.snap_16");
  EXPECT_STREQ(ui::cmd_key(0), "");
  EXPECT_STREQ(ui::cmd_key(111), "");
  for (int id = 1; id <= ui::kCmdCount; ++id) {
    const char* key = ui::cmd_key(id);
    if (*key) {
      EXPECT_STRNE(i18n::T(key), key) << "untranslated key of " << id;
    }
  }
  const int tools[25] = {1, 2, 3, 19, 20, 21, 22, 23, 26, 28, 29, 86, 88, 79, 80, 83, 89, 87, 84, 85, 39, 40, 41, 42, 46};
  const int icons[25] = {0, 1, 2, 3, 4, 5, 6, 7, 26, 22, 23, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
  int gaps = 0;
  for (size_t i = 0; i < 25; ++i) {
    EXPECT_EQ(ui::kTools[i].id, tools[i]) << i;
    EXPECT_EQ(ui::kTools[i].icon, icons[i]) << i;
    gaps += ui::kTools[i].gap;
  }
  EXPECT_EQ(gaps, 4);
  EXPECT_TRUE(ui::kTools[3].gap && ui::kTools[5].gap && ui::kTools[11].gap && ui::kTools[20].gap);
  EXPECT_EQ(ui::tip_for_cmd(2), "Open   Ctrl+O");
  EXPECT_EQ(ui::tip_for_cmd(26), ui::title_text("cmd.paste_mix_dlg"));
}

}  // namespace
