// Input routing: overlay mode records input, the toolbar runs on release over the same button,
// shortcuts match exact modifiers, cursor keys move and extend, tooltips follow the mouse, and
// the remaining presses reach the waveform view.
#include "editor/platform.h"
#include "editor/ui_base.h"
#include "editor/ui_core_cmd.h"
#include "editor/ui_core_internal.h"
#include "editor/ui_input.h"
#include "editor/ui_live.h"
#include "editor/ui_wave.h"
#include "tests/editor/editor_test_util.h"
#include "toolkit/ui_widgets.h"

namespace {

using editor_test::EditorFixture;
using editor_test::ramp;
using editor_test::show_audio;

class InputRoute : public EditorFixture {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    ui::Layout& l = ui::L();
    l.toolbar = {0, 40, 1360, 50};
    l.tools = {{{10, 45, 40, 40}, ui::cmd_zoom_in}, {{60, 45, 40, 40}, ui::cmd_zoom_out}};
    l.bpm = {1100, 45, 120, 40};
    l.out_meter = {1230, 45, 100, 40};
    show_audio(ramp(2, 100000));
    ui::st().samples_per_px = 10;
    ui::in()->queue.clear();
  }
  void TearDown() override {
    ui::w_close_popups();
    ui::on_mouse_leave();
    EditorFixture::TearDown();
  }
};

TEST_F(InputRoute, ToolbarRunsOnReleaseOverTheSameButton) {
  ui::on_mouse_down(20, 60, 1, 0, 1);
  EXPECT_EQ(ui::interaction().tool_pressed, 0);
  ui::on_mouse_up(200, 60, 1);  // dragged off: nothing runs
  EXPECT_EQ(ui::st().samples_per_px, 10);
  EXPECT_EQ(ui::interaction().tool_pressed, -1);
  ui::on_mouse_down(20, 60, 1, 0, 1);
  ui::on_mouse_up(25, 62, 1);
  EXPECT_EQ(ui::st().samples_per_px, 5);
  ui::on_mouse_move(70, 60, 0);
  EXPECT_EQ(ui::interaction().tool_hover, 1);
  EXPECT_EQ(ui::interaction().tip, ui::tip_for_cmd(ui::cmd_zoom_out));
  EXPECT_EQ(ui::cursor_at(70, 60), ui::Cursor::hand);
}

TEST_F(InputRoute, ShortcutsMatchExactModifiersAndCursorKeysMove) {
  EXPECT_TRUE(ui::on_key('a', ui::Mod::ctrl));
  EXPECT_EQ(ui::D()->selection.end, 100000);
  ui::D()->selection = {0, 0, 3};
  EXPECT_FALSE(ui::on_key('a', ui::Mod::ctrl | ui::Mod::alt));  // no row with these bits
  EXPECT_EQ(ui::D()->selection.end, 0);
  // One step is a hundredth of the visible span: 1000 x 10 / 100 frames.
  EXPECT_TRUE(ui::on_key(ui::Key::right, 0));
  EXPECT_EQ(ui::D()->selection.start, 100);
  EXPECT_TRUE(ui::on_key(ui::Key::right, ui::Mod::shift));
  EXPECT_EQ(ui::D()->selection.end, 200);
  EXPECT_TRUE(ui::on_key(ui::Key::left, ui::Mod::shift));
  EXPECT_TRUE(ui::on_key(ui::Key::left, ui::Mod::shift));  // never inverts
  EXPECT_EQ(ui::D()->selection.start, 100);
  EXPECT_EQ(ui::D()->selection.end, 100);
  // Typed text without a dialog or popup is dropped.
  ui::on_text("a");
  EXPECT_TRUE(ui::in()->queue.empty());
}

TEST_F(InputRoute, AnOpenPopupTakesKeysAndPresses) {
  ui::open_list_popup({100, 300, 200, 30}, {"one", "two"}, 0, [](int) {});
  ASSERT_TRUE(ui::w_popup_open());
  EXPECT_TRUE(ui::on_key('a', ui::Mod::ctrl));
  EXPECT_EQ(ui::D()->selection.end, 0);  // the shortcut did not run
  ASSERT_EQ(ui::in()->queue.size(), 1u);
  ui::on_text("x");
  EXPECT_EQ(ui::in()->queue.size(), 2u);
  ui::on_mouse_down(500, 300, 1, 0, 1);
  EXPECT_TRUE(ui::in()->pressed);
  EXPECT_FALSE(ui::wave_dragging());  // the view got nothing
  EXPECT_EQ(ui::cursor_at(500, 300), ui::Cursor::arrow);
}

TEST_F(InputRoute, RegionsBeforeTheWaveform) {
  ui::st().clip[0] = ui::st().clip[1] = true;
  ui::on_mouse_down(1250, 60, 1, 0, 1);  // the level meter clears the clip lights
  ui::on_mouse_up(1250, 60, 1);
  EXPECT_FALSE(ui::st().clip[0]);
  EXPECT_FALSE(ui::st().clip[1]);
  const float x = ui::sample_to_x(2000), x2 = ui::sample_to_x(4000);
  ui::on_mouse_down(x, 300, 1, 0, 1);  // the wave area
  ui::on_mouse_move(x2, 300, 0);
  ui::on_mouse_up(x2, 300, 1);
  EXPECT_EQ(ui::D()->selection.start, 2000);
  EXPECT_EQ(ui::D()->selection.end, 4000);
  // A press delays the tooltip by a minute.
  ui::on_mouse_move(20, 60, 0);
  ui::on_mouse_down(20, 60, 1, 0, 1);
  EXPECT_GT(ui::interaction().tip_since, static_cast<int64_t>(platform::ticks_ms()) + 50000);
  ui::on_mouse_up(500, 500, 1);
}

}  // namespace
