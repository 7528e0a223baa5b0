// Language grid: layout at several window heights, hit testing, keys, the current entry, the
// pick, the popup of the language button, and real glyphs for every language's own name.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <string>

#include "settings/i18n.h"
#include "settings/settings.h"
#include "tests/toolkit/toolkit_test_util.h"
#include "toolkit/ui_host.h"
#include "toolkit/ui_widgets.h"

namespace {

class LangGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    tk::reset_input();
    settings.language = "auto";
    ui::host().settings = &settings;
    i18n::set_language("en");
  }
  void TearDown() override {
    tk::reset_input();
    ui::host().settings = nullptr;
    i18n::set_language("en");
  }
  Settings settings;
  tk::Canvas canvas{1360, 840};
  int entries() const { return 1 + static_cast<int>(i18n::languages().size()); }
};

TEST_F(LangGrid, EightyFourEntriesInColumnsThatFitTheWindowHeight) {
  ASSERT_EQ(entries(), 84);
  struct Case {
    float win_h;
    int cols, rows;
  };
  for (const Case& c : {Case{900, 3, 28}, Case{840, 3, 28}, Case{600, 5, 17}, Case{400, 7, 12},
                        Case{2400, 1, 84}, Case{20, 84, 1}}) {
    SCOPED_TRACE(c.win_h);
    const ui::LangGrid g = ui::lang_grid_layout(100, 90, 50, 20000, c.win_h);
    EXPECT_EQ(g.cols, c.cols);
    EXPECT_EQ(g.rows, c.rows);
    EXPECT_FLOAT_EQ(g.rect.h, static_cast<float>(c.rows) * 28 + 12);
    EXPECT_FLOAT_EQ(g.rect.w, static_cast<float>(c.cols) * g.col_w + 12);
    EXPECT_GE(g.rect.y, 6);
  }
  // Wide enough: every label plus 40; placed at x, or ending at x_alt when there is no room.
  const ui::LangGrid wide = ui::lang_grid_layout(100, 90, 50, 1360, 840);
  EXPECT_GT(wide.col_w, 100);
  EXPECT_FLOAT_EQ(wide.rect.x, 100);
  const ui::LangGrid left = ui::lang_grid_layout(1000, 990, 50, 1360, 840);
  EXPECT_FLOAT_EQ(left.rect.x, 990 - left.rect.w);
  EXPECT_FLOAT_EQ(left.rect.y, 840 - 6 - left.rect.h);  // moved up to fit
  // Too narrow: the columns share the window less 24.
  const ui::LangGrid narrow = ui::lang_grid_layout(0, 0, 0, 400, 840);
  EXPECT_FLOAT_EQ(narrow.col_w, (400 - 24) / 3.0f);
  EXPECT_FLOAT_EQ(narrow.rect.x, 6);
}

TEST_F(LangGrid, HitTestingAndKeys) {
  const ui::LangGrid g = ui::lang_grid_layout(100, 90, 50, 1360, 900);
  const float x = g.rect.x, y = g.rect.y;
  EXPECT_EQ(ui::lang_grid_hit(g, x + 2, y + 2), 0);  // the top-left margin belongs to entry 0
  EXPECT_EQ(ui::lang_grid_hit(g, x + 6 + g.col_w + 5, y + 6 + 28 * 2 + 5), 28 + 2);
  EXPECT_EQ(ui::lang_grid_hit(g, x + 6 + 2 * g.col_w + 5, y + 6 + 28 * 27 + 5), 83);  // the last entry
  EXPECT_EQ(ui::lang_grid_hit(g, x + 6 + 5, y + g.rect.h - 3), -1);  // bottom margin
  EXPECT_EQ(ui::lang_grid_hit(g, x + g.rect.w - 2, y + 10), -1);    // right margin
  EXPECT_EQ(ui::lang_grid_hit(g, x - 1, y + 10), -1);
  using K = ui::Key;
  struct Case {
    int from, key, to;
  };
  const Case cases[] = {
      {28, K::left, 0},   {5, K::left, 5},     {60, K::right, 60}, {30, K::right, 58}, {83, K::down, 83},
      {1, K::up, 0},      {10, K::down, 11},   {0, K::left, 0},    {0, K::right, 28},  {0, K::up, 0},
      {0, K::down, 1},    {-1, K::down, 0},    {-1, K::right, 28}, {-1, K::up, 0},     {5, K::enter, -1},
      {5, 'a', -1},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::lang_grid_key(g, c.from, c.key), c.to) << c.from << " " << c.key;
}

TEST_F(LangGrid, CurrentEntryAndPick) {
  const auto& langs = i18n::languages();
  int german = 0;
  for (size_t i = 0; i < langs.size(); ++i)
    if (langs[i].code == "de") german = static_cast<int>(i) + 1;
  ASSERT_GT(german, 0);
  EXPECT_EQ(ui::lang_grid_current(), 0);
  settings.language = "xx";
  EXPECT_EQ(ui::lang_grid_current(), 0);
  ui::lang_grid_pick(german);
  EXPECT_EQ(settings.language, "de");
  EXPECT_EQ(ui::lang_grid_current(), german);
  EXPECT_STREQ(i18n::T("language_auto"), "Automatisch");
  ui::lang_grid_pick(0);
  EXPECT_EQ(settings.language, "auto");
  ui::lang_grid_pick(84);
  ui::lang_grid_pick(-1);
  EXPECT_EQ(settings.language, "auto");
}

TEST_F(LangGrid, ButtonOpensTheGridAndAPickSwitchesAtOnce) {
  const gfx::Rect button{40, 40, 220, 32};
  auto pass = [&] {
    ui::w_lang_button("#set.lang", button);
    ui::w_draw_popups(1360, 840);
    tk::end_pass();
  };
  tk::press(50, 50);
  tk::release(50, 50);
  pass();
  ASSERT_TRUE(ui::w_popup_open());
  EXPECT_EQ(ui::popup()->hover, 0);
  const gfx::Rect r = ui::popup()->rect;
  EXPECT_FLOAT_EQ(r.x, button.x + button.w + 6);
  // A click in the bottom margin picks nothing and keeps the grid open.
  tk::press(r.x + 20, r.y + r.h - 3);
  pass();
  tk::release(r.x + 20, r.y + r.h - 3);
  pass();
  EXPECT_TRUE(ui::w_popup_open());
  EXPECT_EQ(settings.language, "auto");
  // Keys move the highlight even with the mouse resting on an entry; Enter picks.
  tk::move(r.x + 20, r.y + 20);
  pass();
  tk::key(ui::Key::down);
  pass();
  tk::key(ui::Key::down);
  pass();
  EXPECT_EQ(ui::popup()->hover, 2);
  tk::key(ui::Key::enter);
  pass();
  EXPECT_FALSE(ui::w_popup_open());
  EXPECT_EQ(settings.language, i18n::languages()[1].code);
  EXPECT_EQ(i18n::effective_language(), i18n::languages()[1].code);
  // A press outside closes the grid and changes nothing.
  tk::press(50, 50);
  tk::release(50, 50);
  pass();
  ASSERT_TRUE(ui::w_popup_open());
  tk::press(5, 800);
  pass();
  EXPECT_FALSE(ui::w_popup_open());
  EXPECT_EQ(settings.language, i18n::languages()[1].code);
}

TEST_F(LangGrid, EveryLanguageNameHasRealGlyphs) {
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(map);
  PangoFontDescription* desc = pango_font_description_from_string("Sans 14px");
  for (const auto& lang : i18n::languages()) {
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_text(layout, lang.name.c_str(), -1);
    EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout), 0) << lang.code << " " << lang.name;
    g_object_unref(layout);
  }
  pango_font_description_free(desc);
  g_object_unref(context);
}

}  // namespace
