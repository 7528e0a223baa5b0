// The shortcuts list against the command table, and the marker list and rename dialogs: jump,
// rename, delete and play through the document's undoable steps, held back while a job runs.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "dialogs/ui_dialogs_info.h"
#include "editor/ui_core_cmd.h"
#include "settings/i18n.h"
#include "tests/dialogs/dialogs_test_util.h"
#include "toolkit/ui_widgets.h"

namespace {

using editor_test::show_audio;

class ListDialogs : public dlg_test::DialogFixture {
 protected:
  void markers(int rate, int channels, int count) {
    show_audio(Channels(static_cast<size_t>(channels), std::vector<float>(480000, 0.1f)), rate);
    std::vector<codec::Marker> m;
    // append, not "M" + ...: g++ 12 warns falsely (-Wrestrict) on that form once inlined here.
    for (int i = 0; i < count; ++i)
      m.push_back(
          {1000 + 10000 * static_cast<int64_t>(i), std::string("M").append(std::to_string(i))});
    ui::D()->set_markers(m, "cmd.mark_add");
  }
  // The list card and its rows in the test window.
  static ui::Card list_card() { return card(640, 560); }
  static gfx::Rect row(int i) {
    const ui::Card c = list_card();
    return {c.x + 4, c.y + 4 + 30.0f * static_cast<float>(i), c.w - 8, 28};
  }
  static gfx::Rect action(int k) {
    const ui::Card c = list_card();
    const float y = c.rect.y + c.rect.h - 112;
    const float rw = std::max(150.0f, std::min(gfx::text_width(i18n::T("cmd.mark_rename"), 14, false) + 28, 0.4f * c.w));
    const float dw = std::max(110.0f, std::min(gfx::text_width(i18n::T("btn.delete"), 14, false) + 28, 0.25f * c.w));
    if (k == 0) return {c.x, y, rw, 34};
    if (k == 1) return {c.x + rw + 10, y, dw, 34};
    return {c.x + rw + dw + 20, y, 160, 34};
  }
  static gfx::Rect rename_ok() { return button(520, 230, {i18n::T("btn.ok"), i18n::T("cancel")}, 0); }
  static void type(const std::string& text) {
    ui::in()->text = text;
    pass();
  }
};

TEST_F(ListDialogs, ShortcutListIsTheCommandTableOncePerCommand) {
  std::set<int> table;
  for (const ui::ShortcutRow& r : ui::kShortcuts) table.insert(r.id);
  const std::vector<int> listed = ui::shortcut_commands();
  EXPECT_EQ(std::set<int>(listed.begin(), listed.end()), table);
  EXPECT_EQ(listed.size(), table.size());  // a command with two shortcuts appears once
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
  ui::run(ui::cmd_shortcuts);
  ASSERT_NE(top<ui::Shortcuts>(), nullptr);
  pass();
  key(ui::Key::enter);
  EXPECT_FALSE(ui::dialog_open());
}

TEST_F(ListDialogs, RowClickJumpsAndWheelScrollsOneRowInsideOnly) {
  for (const int channels : {1, 2}) {
    markers(48000, channels, 30);
    ui::run(ui::cmd_mark_list);
    ui::MarkerList* l = top<ui::MarkerList>();
    ASSERT_NE(l, nullptr);
    pass();
    click(row(2));
    EXPECT_EQ(l->selected, 2);
    EXPECT_EQ(ui::D()->selection.start, 21000);
    EXPECT_EQ(ui::D()->selection.end, 21000);
    EXPECT_EQ(ui::D()->selection.mask, channels == 1 ? 1 : 3);
    tk::move(5, 5);
    ui::in()->wheel = -1;
    pass();
    EXPECT_EQ(l->scroll, 0);
    tk::move(row(0).x + 50, row(0).y + 10);
    for (int i = 0; i < 40; ++i) {
      ui::in()->wheel = -5;
      pass();
    }
    EXPECT_EQ(l->scroll, 18);  // 12 rows visible of 30
    key(ui::Key::escape);
    EXPECT_FALSE(ui::dialog_open());
  }
}

TEST_F(ListDialogs, RenameAndDeleteAreUndoableSteps) {
  markers(48000, 2, 2);
  ui::run(ui::cmd_mark_list);
  pass();
  click(row(1));
  click(action(0));
  ui::MarkerRename* r = top<ui::MarkerRename>();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->name, "M1");
  pass();
  for (int i = 0; i < 2; ++i) key(ui::Key::backspace);
  type("Größe ✓");
  key(ui::Key::enter);
  ASSERT_NE(top<ui::MarkerList>(), nullptr);  // back to the list
  EXPECT_EQ(ui::D()->markers[1].name, "Größe ✓");
  EXPECT_EQ(ui::D()->undo_steps.back().label, std::string("cmd.mark_rename"));
  pass();
  click(action(1));
  ASSERT_EQ(ui::D()->markers.size(), 1u);
  EXPECT_EQ(ui::D()->markers[0].name, "M0");
  EXPECT_EQ(ui::D()->undo_steps.back().label, std::string("cmd.mark_delete"));
  ASSERT_NE(top<ui::MarkerList>(), nullptr);
  EXPECT_EQ(top<ui::MarkerList>()->selected, -1);
  ui::run(ui::cmd_undo);
  EXPECT_EQ(ui::D()->markers.size(), 2u);
}

TEST_F(ListDialogs, RenameFieldLimitsAndKeys) {
  markers(48000, 1, 1);
  ui::open_marker_rename(0);
  pass();
  type(std::string(80, 'x'));
  ASSERT_NE(top<ui::MarkerRename>(), nullptr);
  EXPECT_EQ(top<ui::MarkerRename>()->name.size(), 64u);
  key(ui::Key::escape);
  EXPECT_FALSE(ui::dialog_open());
  EXPECT_EQ(ui::D()->markers[0].name, "M0");
  // An empty name is taken as it is; an index beyond the list closes at once.
  ui::open_marker_rename(0);
  pass();
  for (int i = 0; i < 3; ++i) key(ui::Key::backspace);
  click(rename_ok());
  EXPECT_EQ(ui::D()->markers[0].name, "");
  ui::open_marker_rename(5);
  pass();
  EXPECT_FALSE(ui::dialog_open());
  ui::open_marker_rename(-1);
  EXPECT_FALSE(ui::dialog_open());
}

TEST_F(ListDialogs, MarkerEditsWaitWhileAJobRuns) {
  markers(48000, 2, 2);
  std::atomic<bool> release{false};
  ui::start_job("job", [&](const auto&) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }, [](bool, bool) {});
  ASSERT_TRUE(ui::job_running());
  ui::run(ui::cmd_mark_list);
  pass();
  click(row(0));
  ASSERT_NE(top<ui::MarkerList>(), nullptr);
  EXPECT_EQ(top<ui::MarkerList>()->selected, 0);
  click(action(1));  // delete disabled
  click(action(0));  // rename disabled
  EXPECT_EQ(ui::D()->markers.size(), 2u);
  EXPECT_NE(top<ui::MarkerList>(), nullptr);
  ui::open_marker_rename(0);
  pass();
  type("new");
  key(ui::Key::enter);
  click(rename_ok());
  EXPECT_EQ(ui::D()->markers[0].name, "M0");
  release = true;
  while (ui::job_running()) {
    ui::poll_job();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  click(rename_ok());
  EXPECT_EQ(ui::D()->markers[0].name, "M0new");
}

}  // namespace
