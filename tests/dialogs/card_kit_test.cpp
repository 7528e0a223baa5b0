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
