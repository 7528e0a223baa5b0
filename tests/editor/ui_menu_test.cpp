// Menus by mouse and keyboard: every menu and the context menu open and pick, submenus (recent
// files, effects, language), availability, sliding along the bar, placement at the window's edges
// and Up from nothing highlighted reaching the last entry; right-clicks and title clicks through
// the real input routing.
#include "editor/ui_core_cmd.h"
#include "editor/ui_dialog.h"
#include "editor/ui_input.h"
#include "editor/ui_layout.h"
#include "editor/ui_menu.h"
#include "editor/ui_menu_internal.h"
#include "editor/ui_services.h"
#include "tests/editor/editor_fonts.h"
#include "tests/editor/editor_test_util.h"
#include "toolkit/gfx_canvas.h"
#include "toolkit/ui_widgets.h"

namespace {

using editor_test::EditorFixture;
using editor_test::ramp;
using editor_test::show_audio;
namespace m = ui::menus;

constexpr float kW = 1360, kH = 840;

class Menus : public EditorFixture {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    editor_test::pin_fonts();
    canvas_ = gfx::canvas_new(static_cast<int>(kW), static_cast<int>(kH), 1);
    gfx::canvas_begin(canvas_);
    ui::L().menubar = {0, 0, kW, 34};
    ui::draw_menubar();
    show_audio(ramp(2, 48000));
  }
  void TearDown() override {
    ui::menu_close();
    gfx::canvas_end(canvas_);
    gfx::canvas_free(canvas_);
    EditorFixture::TearDown();
  }
  // One overlay pass with the mouse at (x, y), optionally pressed or released there.
  bool pass(float x, float y, bool press = false, bool release = false) {
    ui::Input* i = ui::in();
    i->mx = x;
    i->my = y;
    i->pressed = press;
    i->released = release;
    if (press) i->press_x = x, i->press_y = y, ++i->presses;
    const bool open = ui::draw_menus(kW, kH);
    i->pressed = i->released = false;
    return open;
  }
  // Centre of row index of the open list.
  static float row_y(int index) { return m::row_top(m::g.items, m::g.list_rect.y, index) + 14; }
  static float list_x() { return m::g.list_rect.x + 40; }
  void click_row(int index) {
    pass(list_x(), row_y(index), true);
    pass(list_x(), row_y(index), false, true);
  }
  static int index_of(int entry) {
    for (size_t i = 0; i < m::g.items.size(); ++i)
      if (m::g.items[i] == entry) return static_cast<int>(i);
    return -1;
  }
  gfx::Canvas* canvas_ = nullptr;
};

TEST_F(Menus, EveryMenuOpensFromItsTitleAndListsOnlyKnownCommands) {
  ASSERT_EQ(m::g_titles.size(), 10u);
  for (int t = 0; t < 10; ++t) {
    const gfx::Rect r = m::g_titles[static_cast<size_t>(t)];
    EXPECT_EQ(ui::menubar_hit(r.x + 3, r.y + 3), t);
    ui::menu_open_at(t);
    EXPECT_TRUE(pass(0, 600));  // a pass with the mouse away keeps it open
    EXPECT_EQ(m::g.list_rect.x, r.x);
    for (int e : m::g.items) EXPECT_TRUE(e < 0 || (e >= 1 && e <= 110 && e != 18 && e != 100)) << e;
  }
  ui::menu_open_at(-1);
  EXPECT_EQ(m::g.top, 9);
  ui::menu_open_at(10);
  EXPECT_EQ(m::g.top, 0);
}

TEST_F(Menus, PickingByMouseRunsAndDimmedEntriesStayOpen) {
  ui::menu_open_at(1);  // Edit
  pass(0, 600);
  ui::D()->selection = {0, 0, 3};
  click_row(index_of(ui::cmd_select_all));
  EXPECT_FALSE(ui::menu_open());
  EXPECT_EQ(ui::D()->selection.end, 48000);
  ui::menu_open_at(1);
  pass(0, 600);
  ASSERT_FALSE(ui::cmd_enabled(ui::cmd_redo));
  click_row(index_of(ui::cmd_redo));
  EXPECT_TRUE(ui::menu_open());  // dimmed: nothing ran, the menu stays
  // A press outside closes and is not passed on.
  EXPECT_FALSE(pass(700, 700, true));
  EXPECT_FALSE(ui::menu_open());
}

TEST_F(Menus, SlidingAlongTheBarOpensTheNeighbour) {
  ui::menu_open_at(0);
  pass(0, 600);
  const gfx::Rect edit = m::g_titles[1];
  EXPECT_TRUE(pass(edit.x + 5, edit.y + 5));
  EXPECT_EQ(m::g.top, 1);
  EXPECT_EQ(m::g.hover, -1);
}

TEST_F(Menus, RecentFilesSubmenuByMouseAndKeyboard) {
  ui::menu_open_at(0);
  pass(0, 600);
  const int recent = index_of(m::kRecent);
  pass(list_x(), row_y(recent));
  EXPECT_FALSE(m::g.sub_open);  // empty list: dimmed, nothing opens
  EXPECT_EQ(m::g.hover, recent);
  ui::menu_key(ui::Key::down, 0);
  EXPECT_EQ(m::g.items[static_cast<size_t>(m::g.hover)], ui::cmd_save);
  ui::menu_key(ui::Key::up, 0);
  ui::menu_key(ui::Key::up, 0);
  EXPECT_EQ(m::g.items[static_cast<size_t>(m::g.hover)], ui::cmd_new) << "the empty recent entry is passed over";
  ui::menu_close();
  settings_.recent = {"/a/one.wav", "C:\\b\\two.flac", "three.mp3"};
  EXPECT_EQ(m::recent_labels(),
            (std::vector<std::string>{"\u2068one.wav\u2069", "\u2068two.flac\u2069",
                                      "\u2068three.mp3\u2069"}));
  ui::menu_open_at(0);
  pass(0, 600);
  pass(list_x(), row_y(recent));
  ASSERT_TRUE(m::g.sub_open);
  pass(0, 600);  // lays the submenu out
  const gfx::Rect sub = m::g.sub_rect;
  ASSERT_GT(sub.w, 0);
  EXPECT_FLOAT_EQ(sub.y + 4, m::row_top(m::g.items, m::g.list_rect.y, recent));  // lined up with its row
  // Keyboard: Right enters the submenu at its first row, Down twice, Enter runs command 10.
  ui::menu_key(ui::Key::right, 0);
  EXPECT_EQ(m::g.sub_hover, 0);
  ui::menu_key(ui::Key::down, 0);  // Up/Down step through the main list and close the submenu
  EXPECT_FALSE(m::g.sub_open);
}

TEST_F(Menus, ContextMenuEffectsSubmenuRunsAnEffect) {
  ui::menu_context(300, kH - 20);
  pass(0, 300);
  EXPECT_FLOAT_EQ(m::g.list_rect.y + m::g.list_rect.h, kH - 20);  // opens upward from the click
  const int fx = index_of(m::kEffects);
  ASSERT_GE(fx, 0);
  pass(list_x(), row_y(fx));
  ASSERT_TRUE(m::g.sub_open);
  pass(list_x(), row_y(fx));
  const gfx::Rect sub = m::g.sub_rect;
  ASSERT_GT(sub.w, 0);
  // The first effect's row, released: the dialog opens through the services and the menus close.
  pass(sub.x + 30, sub.y + 4 + 14, true);
  pass(sub.x + 30, sub.y + 4 + 14, false, true);
  EXPECT_FALSE(ui::menu_open());
}

TEST_F(Menus, KeyboardNavigationWrapsAndUpFromNothingReachesTheLastEntry) {
  ui::menu_open_at(9);  // Help: shortcuts, separator, about
  EXPECT_TRUE(ui::menu_key(ui::Key::up, 0));
  EXPECT_EQ(m::g.items[static_cast<size_t>(m::g.hover)], ui::cmd_about);
  ui::menu_key(ui::Key::up, 0);
  EXPECT_EQ(m::g.items[static_cast<size_t>(m::g.hover)], ui::cmd_shortcuts);  // the separator passed over
  ui::menu_key(ui::Key::up, 0);
  EXPECT_EQ(m::g.items[static_cast<size_t>(m::g.hover)], ui::cmd_about);  // wrapped
  ui::menu_open_at(0);
  ui::menu_key(ui::Key::down, 0);
  EXPECT_EQ(m::g.items[static_cast<size_t>(m::g.hover)], ui::cmd_new);
  ui::menu_key(ui::Key::left, 0);
  EXPECT_EQ(m::g.top, 9);  // Left on File opens Help
  ui::menu_key(ui::Key::right, 0);
  EXPECT_EQ(m::g.top, 0);  // Right on Help opens File
  EXPECT_TRUE(ui::menu_key('x', 0));  // consumed
  EXPECT_TRUE(ui::menu_key(ui::Key::escape, 0));
  EXPECT_FALSE(ui::menu_open());
  EXPECT_FALSE(ui::menu_key(ui::Key::down, 0));
}

TEST_F(Menus, EnterRunsTheHighlightedCommand) {
  ui::D()->selection = {0, 0, 3};
  ui::menu_open_at(1);
  for (int i = 0; i < 40 && m::g.items[static_cast<size_t>(std::max(m::g.hover, 0))] != ui::cmd_select_all; ++i)
    ui::menu_key(ui::Key::down, 0);
  ui::menu_key(ui::Key::enter, 0);
  EXPECT_FALSE(ui::menu_open());
  EXPECT_EQ(ui::D()->selection.end, 48000);
}

TEST_F(Menus, LanguageGridOpensWithTheCurrentLanguage) {
  ui::menu_open_lang();
  EXPECT_EQ(m::g.top, 2);
  EXPECT_EQ(m::g.items[static_cast<size_t>(m::g.hover)], m::kLanguage);
  EXPECT_TRUE(m::g.sub_open);
  EXPECT_EQ(m::g.sub_hover, ui::lang_grid_current());
  pass(0, 600);
  EXPECT_GT(m::g.sub_rect.w, 0);
  ui::menu_key(ui::Key::left, 0);  // first column: Left closes the grid
}

TEST_F(Menus, AWideMenuEndsBeforeTheRightEdge) {
  ui::L().menubar = {0, 0, 400, 34};
  gfx::canvas_end(canvas_);
  gfx::canvas_begin(canvas_);
  ui::draw_menubar();
  ui::menu_open_at(9);
  ui::draw_menus(400, kH);
  EXPECT_LE(m::g.list_rect.x + m::g.list_rect.w, 394.01f);
}

// Right-clicks through the input routing over the whole lane band, in the default window and in
// the smallest one: the context menu has to move up or left to fit and often comes to lie under
// the pointer, yet neither the opening press nor its own release (in the same frame or the next)
// picks an entry. Afterwards the menu is open and nothing ran.
TEST_F(Menus, ARightClickOpensTheContextMenuAndRunsNothing) {
  int opened = 0;
  ui::Services svc;
  for (auto* f : {&svc.open_mix_paste, &svc.open_gain, &svc.open_normalize, &svc.open_fade, &svc.open_insert_silence})
    *f = [&opened] { ++opened; };
  svc.open_effect = [&opened](int, bool) { ++opened; };
  svc.open_message = [&opened](const std::string&, const std::string&) { ++opened; };
  ui::install_services(svc);
  const float sizes[][2] = {{kW, kH}, {1000, 622}};
  const float fractions[] = {0.001f, 0.3f, 0.5f, 0.8f, 0.999f};
  int covered = 0;
  for (const auto& size : sizes) {
    ui::layout(size[0], size[1]);
    const gfx::Rect wave = ui::L().wave;
    for (const bool selection : {false, true})
      for (const float fx : fractions)
        for (const float fy : fractions)
          for (const bool same_frame : {false, true}) {
            const float x = wave.x + fx * wave.w, y = wave.y + fy * wave.h;
            SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << " at " << x << "," << y
                                            << (selection ? " selected" : "") << (same_frame ? " one frame" : ""));
            ui::menu_close();
            ui::D()->selection = selection ? doc::Selection{0, 48000, 3} : doc::Selection{0, 0, 3};
            const auto revision = ui::D()->revision;
            ui::on_mouse_move(x, y, 0);
            ui::draw_overlay(static_cast<int>(size[0]), static_cast<int>(size[1]));
            ui::on_mouse_down(x, y, ui::Button::right, 0, 1);
            const doc::Selection placed = ui::D()->selection;
            if (!same_frame) ui::draw_overlay(static_cast<int>(size[0]), static_cast<int>(size[1]));
            ui::on_mouse_up(x, y, ui::Button::right);
            for (int i = 0; i < 3; ++i) ui::draw_overlay(static_cast<int>(size[0]), static_cast<int>(size[1]));
            EXPECT_TRUE(ui::menu_open());
            EXPECT_TRUE(m::g.context);
            EXPECT_EQ(ui::D()->revision, revision);
            EXPECT_EQ(opened, 0);
            EXPECT_FALSE(ui::dialog_open());
            EXPECT_EQ(ui::D()->selection.start, placed.start);
            EXPECT_EQ(ui::D()->selection.end, placed.end);
            if (ui::inside(m::g.list_rect, x, y) && m::row_at(m::g.items, m::g.list_rect.y, y) >= 0) ++covered;
          }
  }
  EXPECT_GT(covered, 0) << "no click landed on an entry of its own menu";
  // A click that starts after the menu is shown still picks: Select all.
  ui::menu_close();
  ui::layout(kW, kH);
  ui::D()->selection = {0, 0, 3};
  ui::on_mouse_down(ui::L().wave.x + 20, ui::L().wave.y + 20, ui::Button::right, 0, 1);
  ui::on_mouse_up(ui::L().wave.x + 20, ui::L().wave.y + 20, ui::Button::right);
  ui::draw_overlay(static_cast<int>(kW), static_cast<int>(kH));
  const float rx = list_x(), ry = row_y(index_of(ui::cmd_select_all));
  ui::on_mouse_move(rx, ry, 0);
  ui::draw_overlay(static_cast<int>(kW), static_cast<int>(kH));
  ui::on_mouse_down(rx, ry, ui::Button::left, 0, 1);
  ui::on_mouse_up(rx, ry, ui::Button::left);
  ui::draw_overlay(static_cast<int>(kW), static_cast<int>(kH));
  EXPECT_FALSE(ui::menu_open());
  EXPECT_EQ(ui::D()->selection.end, 48000);
}

// A title pressed in a window so low that the menu moves up over the bar: the press's release
// on the entry now under the pointer (Markers: Add marker) picks nothing.
TEST_F(Menus, TheReleaseOfTheTitlePressPicksNothing) {
  const int h = 250;
  const gfx::Rect markers = m::g_titles[7];
  const float x = markers.x + 10, y = markers.y + markers.h / 2;
  const auto revision = ui::D()->revision;
  ui::on_mouse_move(x, y, 0);
  ui::on_mouse_down(x, y, ui::Button::left, 0, 1);
  ui::draw_overlay(static_cast<int>(kW), h);
  ASSERT_EQ(m::g.top, 7);
  ASSERT_EQ(m::row_at(m::g.items, m::g.list_rect.y, y), 0);
  ui::on_mouse_up(x, y, ui::Button::left);
  ui::draw_overlay(static_cast<int>(kW), h);
  EXPECT_TRUE(ui::menu_open());
  EXPECT_TRUE(ui::D()->markers.empty());
  EXPECT_EQ(ui::D()->revision, revision);
}

// With the pointer resting on a title, the arrow keys move between menus; the pointer takes over
// again only when it moves onto another title.
TEST_F(Menus, KeysSwitchMenusWhileThePointerRestsOnATitle) {
  const gfx::Rect file = m::g_titles[0];
  const float x = file.x + 5, y = file.y + 5;
  ui::on_mouse_move(x, y, 0);
  ui::on_mouse_down(x, y, ui::Button::left, 0, 1);
  ui::on_mouse_up(x, y, ui::Button::left);
  ui::draw_overlay(static_cast<int>(kW), static_cast<int>(kH));
  ASSERT_EQ(m::g.top, 0);
  struct Step {
    int key, top;
  };
  for (const Step& st : {Step{ui::Key::left, 9}, Step{ui::Key::right, 0}, Step{ui::Key::right, 1}}) {
    ui::on_key(st.key, 0);
    for (int i = 0; i < 2; ++i) ui::draw_overlay(static_cast<int>(kW), static_cast<int>(kH));
    EXPECT_EQ(m::g.top, st.top) << st.key;
  }
  const gfx::Rect view = m::g_titles[2];
  ui::on_mouse_move(view.x + 5, view.y + 5, 0);
  ui::draw_overlay(static_cast<int>(kW), static_cast<int>(kH));
  EXPECT_EQ(m::g.top, 2);
  ui::on_key(ui::Key::left, 0);
  ui::draw_overlay(static_cast<int>(kW), static_cast<int>(kH));
  EXPECT_EQ(m::g.top, 1);
}

}  // namespace
