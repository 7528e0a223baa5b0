// The card kit: geometry of the card and its button row, the dB text and the key tests.
#include <gtest/gtest.h>

#include "settings/i18n.h"
#include "tests/dialogs/dialogs_test_util.h"
#include "tests/support/sound_env.h"

namespace {

using dlg_test::DialogFixture;

TEST(CardKit, DbTextHasOneDecimalAndASign) {
  const std::pair<float, const char*> cases[] = {
      {3, "+3.0 dB"}, {0, "+0.0 dB"}, {-144, "-144.0 dB"}, {-0.04f, "-0.0 dB"}, {48, "+48.0 dB"}};
  for (const auto& [db, text] : cases) EXPECT_EQ(ui::db1(db), text) << db;
}

TEST_F(DialogFixture, CardFitsTheWindowAndKeepsItsContentOffsets) {
  const ui::Card wide = ui::begin_card(1100, 720, 560, 280, "Title");
  EXPECT_FLOAT_EQ(wide.rect.x, 270);
  EXPECT_FLOAT_EQ(wide.rect.y, 220);
  EXPECT_FLOAT_EQ(wide.x, 296);
  EXPECT_FLOAT_EQ(wide.y, 282);
  EXPECT_FLOAT_EQ(wide.w, 508);
  const ui::Card narrow = ui::begin_card(400, 200, 560, 280, "Title");
  EXPECT_FLOAT_EQ(narrow.rect.w, 370);
  EXPECT_FLOAT_EQ(narrow.rect.h, 170);
  EXPECT_FLOAT_EQ(narrow.rect.x, 15);
  EXPECT_FLOAT_EQ(narrow.y, narrow.rect.y + 62);
}

TEST_F(DialogFixture, ButtonsRunRightToLeftAndWidenForLongLabels) {
  const ui::Card c = card(560, 280);
  const std::vector<std::string> labels{"OK", "A label much wider than seventy-four pixels",
                                        "Cancel"};
  const gfx::Rect b0 = ui::button_rect(c, labels, 0), b1 = ui::button_rect(c, labels, 1),
                  b2 = ui::button_rect(c, labels, 2);
  EXPECT_FLOAT_EQ(b0.x + b0.w, c.rect.x + c.rect.w - 26);
  EXPECT_FLOAT_EQ(b0.w, 110);
  EXPECT_GT(b1.w, 110);
  EXPECT_FLOAT_EQ(b1.x + b1.w, b0.x - 10);
  EXPECT_FLOAT_EQ(b2.x + b2.w, b1.x - 10);
  EXPECT_FLOAT_EQ(b0.y, c.rect.y + c.rect.h - 58);
  EXPECT_EQ(ui::buttons(c, {}, true), -1);
}

TEST_F(DialogFixture, RowsStepDownAndSplitIntoColumnsThatTileTheRow) {
  const ui::Card c = card(560, 330);
  ui::Rows rows = ui::rows_of(c, 18);
  const gfx::Rect first = ui::next_row(&rows, ui::kFieldRowH, 12);
  EXPECT_FLOAT_EQ(first.x, c.x);
  EXPECT_FLOAT_EQ(first.y, c.y + 18);
  EXPECT_FLOAT_EQ(first.w, c.w);
  EXPECT_FLOAT_EQ(first.h, ui::kFieldRowH);
  const gfx::Rect second = ui::next_row(&rows, 30);
  EXPECT_FLOAT_EQ(second.y, first.y + ui::kFieldRowH + 12);
  EXPECT_FLOAT_EQ(rows.y, second.y + 30);

  const gfx::Rect field = ui::field_of(first, "Label", 150);
  EXPECT_FLOAT_EQ(field.x, c.x + ui::kFieldX);
  EXPECT_FLOAT_EQ(field.y, first.y);
  EXPECT_FLOAT_EQ(field.w, 150);
  EXPECT_FLOAT_EQ(field.h, first.h);
  EXPECT_FLOAT_EQ(ui::label_box(first).w, ui::kLabelW);

  // Columns, also of a width that does not divide evenly, meet without a gap or an overlap.
  for (const int n : {1, 2, 3, 7}) {
    const gfx::Rect row{c.x, c.y, 508.5f, 30};
    float x = row.x;
    for (int i = 0; i < n; ++i) {
      const gfx::Rect col = ui::split_row(row, i, n);
      EXPECT_NEAR(col.x, x, 1e-3) << n << " " << i;
      EXPECT_NEAR(col.w, row.w / static_cast<float>(n), 1e-3);
      EXPECT_NEAR(ui::column_centre(row, 0, i, n), col.x + col.w / 2, 1e-3);
      x = col.x + col.w;
    }
    EXPECT_NEAR(x, row.x + row.w, 1e-3) << n;
  }
  const gfx::Rect inset{100, 0, 440, 10};
  EXPECT_FLOAT_EQ(ui::column_centre(inset, 20, 0, 4), 170);
  EXPECT_FLOAT_EQ(ui::column_centre(inset, 20, 3, 4), 470);
  EXPECT_FLOAT_EQ(ui::from_right(inset, 26, 140), 374);
}

TEST_F(DialogFixture, FixedButtonsSitOnTheKitsBottomRow) {
  const ui::Card c = card(620, 400);
  const gfx::Rect kit = ui::button_rect(c, {"OK"}, 0);
  const gfx::Rect b0 = ui::fixed_button_rect(c.rect, 0), b1 = ui::fixed_button_rect(c.rect, 1);
  EXPECT_FLOAT_EQ(b0.x + b0.w, kit.x + kit.w);
  EXPECT_FLOAT_EQ(b0.y, kit.y);
  EXPECT_FLOAT_EQ(b0.h, kit.h);
  EXPECT_FLOAT_EQ(b0.w, 140);
  EXPECT_FLOAT_EQ(b1.w, 140);
  EXPECT_FLOAT_EQ(b1.x + b1.w, b0.x - 10);
  EXPECT_FLOAT_EQ(b1.y, b0.y);
}

TEST_F(DialogFixture, KeysReachTheDialogOnlyWithoutFocusOrPopup) {
  tk::key(ui::Key::enter);
  EXPECT_TRUE(ui::enter());
  EXPECT_FALSE(ui::esc());
  ui::g_focus = 77;
  EXPECT_FALSE(ui::enter());
  ui::g_focus = 0;
  ui::open_list_popup({10, 10, 100, 30}, {"a", "b"}, 0, nullptr);
  EXPECT_FALSE(ui::enter());
  ui::w_close_popups();
  tk::key(ui::Key::escape);
  EXPECT_TRUE(ui::esc());
  EXPECT_EQ(ui::in()->key, ui::Key::escape);  // tested, not consumed
  tk::end_pass();
}

}  // namespace
