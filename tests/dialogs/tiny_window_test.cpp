// Every drawing path of the window at sizes from 1 x 1 up: the base layer (menu bar, toolbar,
// tabs, overview, ruler, lanes, meters, device and status bars, welcome page), the live view's
// lanes and meters, and the overlay with each dialog, the menus and their submenus, a list popup
// and the job box. Below the layout's minimum many areas get a zero or negative size; each must
// then draw nothing rather than throw, hang or overrun.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/ops.h"
#include "editor/ui_frame.h"
#include "editor/ui_live.h"
#include "editor/ui_menu.h"
#include "editor/ui_menu_internal.h"
#include "settings/i18n.h"
#include "tests/dialogs/dialogs_test_util.h"

namespace {

using editor_test::show_audio;

class TinyWindow : public dlg_test::DialogFixture {
 protected:
  // One frame at window size ww x wh as the shell paints it: base layer, live view, two
  // overlay passes (the second sees what the first opened).
  static void frame(int ww, int wh) {
    const ui::ViewScale v = ui::view_for(ww, wh);
    const int w = std::max(1, static_cast<int>(std::ceil(v.w))), h = std::max(1, static_cast<int>(std::ceil(v.h)));
    tk::Canvas canvas(w, h, v.scale);
    ui::draw_base(w, h);
    (void)ui::live_view();
    ui::draw_overlay(w, h);
    ui::draw_overlay(w, h);
  }
};

struct State {
  const char* name;
  bool document;
  std::function<void()> open;
};

TEST_F(TinyWindow, EveryStateDrawsAtEverySize) {
  const int sizes[][2] = {{1, 1}, {10, 10}, {140, 90}, {320, 200}, {899, 559}, {3840, 2160}};
  std::atomic<bool> release{false};
  const std::vector<State> states = {
      {"welcome", false, [] {}},
      {"welcome with recent files", false, [this] { settings_.recent = {"/music/a.wav", "/music/b.flac"}; }},
      {"document", true, [] {}},
      {"document with markers and a selection", true,
       [] {
         ui::D()->set_markers({{4800, "Intro"}, {30000, "Verse"}}, "cmd.mark_add");
         ui::D()->selection = {2000, 40000, 3};
       }},
      {"amplify", true, [] { ui::run(ui::cmd_gain); }},
      {"settings", true, [] { ui::run(ui::cmd_settings); }},
      {"shortcuts", false, [] { ui::run(ui::cmd_shortcuts); }},
      {"statistics", true, [] { ui::run(ui::cmd_stats); }},
      {"marker list", true,
       [] {
         ui::D()->set_markers({{4800, "Intro"}}, "cmd.mark_add");
         ui::run(ui::cmd_mark_list);
       }},
      {"message", false, [] { ui::open_message(i18n::T("err.title"), i18n::T("err.memory")); }},
      {"open file", false, [] { ui::run(ui::cmd_open); }},
      {"file menu", true, [] { ui::menu_open_at(0); }},
      {"help menu", true, [] { ui::menu_open_at(9); }},
      {"language grid", true, [] { ui::menu_open_lang(); }},
      {"context menu with effects", true,
       [] {
         ui::menu_context(400, 400);
         ui::menus::g.hover = static_cast<int>(ui::menus::g.items.size()) - 1;
         ui::menus::open_sub(ui::menus::kEffects, 0);
       }},
      {"list popup", true, [] { ui::open_list_popup({40, 500, 200, 26}, {"System default", "Speakers"}, 0, nullptr); }},
      {"job box", true,
       [&release] {
         ui::start_job("Working", [&release](const Progress&) {
           while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
           return true;
         }, [](bool, bool) {});
       }},
  };
  for (const State& state : states) {
    SCOPED_TRACE(state.name);
    if (state.document) show_audio(ops::generate(ops::Wave::sine, 2, 48000, 96000, 440, -1));
    state.open();
    for (const auto& size : sizes) {
      SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
      EXPECT_NO_THROW(frame(size[0], size[1]));
    }
    release = true;
    editor_test::finish_job();
    release = false;
    ui::menu_close();
    ui::w_close_popups();
    ui::close_dialogs();
    settings_.recent.clear();
  }
}

}  // namespace
