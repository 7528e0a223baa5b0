// Widget gallery: every widget in its normal, hot, pressed, disabled and focused states, an open
// list popup and the language grid, one picture per theme in the build folder, to be looked at;
// drawn under the text layout check, every state unlike its neighbour, the themes unlike.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "settings/i18n.h"
#include "settings/settings.h"
#include "settings/theme.h"
#include "tests/toolkit/toolkit_test_util.h"
#include "toolkit/ui_draw.h"
#include "toolkit/ui_host.h"
#include "toolkit/ui_widgets.h"

namespace {

enum class State { normal, hot, pressed, focused };

// One widget drawn in one state: the pass's input is arranged, the widget runs, the pass ends.
void cell(State state, const gfx::Rect& r, const std::function<void()>& widget) {
  tk::reset_input();
  const float x = r.x + r.w / 2, y = r.y + r.h / 2;
  if (state == State::hot) tk::move(x, y);
  if (state == State::pressed) tk::press(x, y);
  if (state == State::focused) {
    tk::press(r.x + 4, y);  // a press focuses a field ...
    widget();
    tk::end_pass();
    tk::release(r.x + 4, y);
    tk::move(-1, -1);
    gfx::occlude(r);  // ... and the next pass paints over this one, as a repaint would
  }
  widget();
  tk::end_pass();
  tk::reset_input();
}

void caption(float x, float y, const std::string& s) {
  gfx::text({x, y, 130, 30}, s, 12, ui::C()->text_dim, gfx::Align::left, true, true);
}

std::string percent(float v) { return std::to_string(static_cast<int>(v)) + " %"; }

// The cells of each row of states, left to right (or top to bottom), as drawn.
using Cells = std::vector<std::vector<gfx::Rect>>;

// How the neighbouring cells of each row compare, in drawing order: '+' they differ, '=' they
// look alike by design (a switch, check box, radio, fader or combo box has no pressed face of its
// own, a text field no hover face).
constexpr const char* kLooks[] = {"+++", "+++", "+++", "+=",  "+=",  "+=+", "+=+",
                                  "++",  "++",  "+=",  "+++", "=++", "+=+"};

void widgets(Cells* cells) {
  const float x0 = 150, dx = 130;
  const State states[] = {State::normal, State::hot, State::pressed};
  const char* names[] = {"normal", "hot", "pressed", "disabled / focused"};
  for (int c = 0; c < 4; ++c) caption(x0 + dx * static_cast<float>(c), 14, names[c]);
  float y = 44;
  auto row = [&](const std::string& name, const std::function<void(State, const gfx::Rect&)>& draw,
                 const std::function<void(const gfx::Rect&)>& last, float h = 32) {
    caption(20, y + (h - 30) / 2, name);
    cells->emplace_back();
    for (int c = 0; c < 3; ++c) {
      const gfx::Rect r{x0 + dx * static_cast<float>(c), y, 118, h};
      cell(states[c], r, [&] { draw(states[c], r); });
      cells->back().push_back(r);
    }
    if (last) {
      last({x0 + dx * 3, y, 118, h});
      cells->back().push_back({x0 + dx * 3, y, 118, h});
    }
    y += h + 14;
  };
  row("Button", [](State, const gfx::Rect& r) { ui::w_button("#b", r, "Cancel", false, true); },
      [](const gfx::Rect& r) { ui::w_button("#b", r, "Cancel", false, false); });
  row("Primary", [](State, const gfx::Rect& r) { ui::w_button("#p", r, "Apply", true, true); },
      [](const gfx::Rect& r) { ui::w_button("#p", r, "Apply", true, false); });
  row("Icon buttons",
      [](State, const gfx::Rect& r) {
        ui::w_icon_button("#i", {r.x, r.y, 36, 36}, ui::IconId::play, false, true);
        ui::w_icon_button("#j", {r.x + 44, r.y, 36, 36}, ui::IconId::open_file, true, true);
      },
      [](const gfx::Rect& r) {
        ui::w_icon_button("#i", {r.x, r.y, 36, 36}, ui::IconId::play, false, false);
        ui::w_icon_button("#j", {r.x + 44, r.y, 36, 36}, ui::IconId::stop, true, false);
      },
      36);
  bool off = false, on = true;
  int radio = 1;
  row("Switch",
      [&](State, const gfx::Rect& r) { ui::w_toggle("#t", r, "Loop", off ? &off : &on); }, nullptr, 30);
  row("Switch off", [&](State, const gfx::Rect& r) { ui::w_toggle("#t", r, "Loop", &off); }, nullptr, 30);
  row("Check box", [&](State, const gfx::Rect& r) { ui::w_check("#c", r, "Dither", &on); },
      [&](const gfx::Rect& r) { ui::w_check("#c2", r, "Dither", &off); }, 26);
  row("Radio", [&](State, const gfx::Rect& r) { ui::w_radio("#r", 1, r, "Stereo", &radio); },
      [&](const gfx::Rect& r) { ui::w_radio("#r", 2, r, "Mono", &radio); }, 26);
  float level = 35;
  caption(20, y, "Slider");
  const State slider_states[] = {State::normal, State::hot, State::pressed};
  cells->emplace_back();
  for (int c = 0; c < 3; ++c) {
    const gfx::Rect r{x0, y + 36.0f * static_cast<float>(c), 330, 30};
    cell(slider_states[c], {r.x + 40, r.y, 1, r.h},
         [&] { ui::w_slider("#sl", r, &level, 0, 100, 50, percent, false); });
    cells->back().push_back(r);
  }
  y += 3 * 36 + 8;
  caption(20, y + 30, "Knobs, fader");
  float k = 0.65f, bip = 0.3f, fader = -6;
  const State knob_states[] = {State::normal, State::hot, State::pressed};
  cells->emplace_back();
  for (int c = 0; c < 3; ++c) {
    const float cx = x0 + 40 + 100.0f * static_cast<float>(c);
    cell(knob_states[c], {cx - 1, y + 35, 2, 2}, [&] {
      ui::w_knob("#k", c, cx, y + 36, 22, &k, 0.5f, 0xFFFF9A3C, "Drive", "65 %", false, true);
    });
    cells->back().push_back({cx - 45, y, 90, 110});
  }
  ui::w_knob("#kb", 0, x0 + 320, y + 36, 22, &bip, 0.5f, 0xFF4FB8F7, "Balance", "L 40", true, false);
  cells->emplace_back();
  for (int c = 0; c < 3; ++c) {
    const gfx::Rect r{x0 + 385 + 32.0f * static_cast<float>(c), y, 30, 110};
    cell(knob_states[c], r, [&] { ui::w_vfader("#fd", c, r, &fader, -24, 12, 0, 0xFF2BE38B); });
    cells->back().push_back(r);
  }
  y += 124;
  float gain = -3.5f;
  row("Number field", [&](State, const gfx::Rect& r) { ui::w_number("#n", r, &gain, -24, 24, 0.5f, 1, "dB"); },
      [&](const gfx::Rect& r) { cell(State::focused, r, [&] { ui::w_number("#n", r, &gain, -24, 24, 0.5f, 1, "dB"); }); },
      30);
  std::string name = "Chorus – Grüße 音频";
  row("Text field", [&](State, const gfx::Rect& r) { ui::w_text("#tx", r, &name, 64, false); },
      [&](const gfx::Rect& r) { cell(State::focused, r, [&] { ui::w_text("#tx", r, &name, 64, false); }); }, 30);
  const std::vector<std::string> formats = {"WAV", "AIFF", "FLAC", "Ogg Vorbis", "Opus", "MP3 (variable bit rate)"};
  int fmt = 2;
  row("Combo box", [&](State, const gfx::Rect& r) { ui::w_combo("#cb", r, formats, &fmt); },
      [&](const gfx::Rect& r) { ui::w_lang_button("#lang", r); }, 30);
}

// An open list popup under a combo box, the mouse over one of its rows.
void open_popup() {
  const std::vector<std::string> formats = {"WAV", "AIFF", "FLAC", "Ogg Vorbis", "Opus", "MP3 (variable bit rate)"};
  int fmt = 2;
  caption(1240, 14, "Open popup");
  const gfx::Rect combo{1240, 44, 200, 30};
  tk::reset_input();
  tk::press(combo.x + 10, combo.y + 10);
  tk::release(combo.x + 10, combo.y + 10);
  ui::w_combo("#open", combo, formats, &fmt);
  tk::end_pass();
  gfx::occlude(combo);
  tk::move(combo.x + 40, combo.y + combo.h + 4 + 4 + 30 * 3 + 12);
  ui::w_combo("#open", combo, formats, &fmt);
  ui::w_draw_popups(1560, 900);
  tk::end_pass();
  tk::reset_input();
}

void language_grid() {
  const ui::LangGrid g = ui::lang_grid_layout(660, 650, 14, 1360, 900);
  ui::lang_grid_draw(g, 31);
}

void gallery(tk::Canvas& canvas, bool dark) {
  theme::set_dark(dark);
  gfx::set_context(canvas.cr());
  gfx::check_layer(true);
  gfx::fill_rect_vgrad({0, 0, 1560, 900}, ui::C()->bg_top, ui::C()->bg_bottom);
  ui::card({8, 6, 632, 740});
  Cells cells;
  widgets(&cells);
  language_grid();
  open_popup();
  gfx::check_layer(false);
  canvas.save(tk::build_dir() + "/widget_gallery_" + (dark ? "dark" : "light") + ".png");
  ASSERT_EQ(cells.size(), std::size(kLooks));
  for (size_t row = 0; row < cells.size(); ++row) {
    ASSERT_EQ(cells[row].size(), std::string(kLooks[row]).size() + 1) << row;
    for (size_t c = 1; c < cells[row].size(); ++c)
      EXPECT_EQ(tk::same_region(canvas, cells[row][c - 1], cells[row][c]),
                kLooks[row][c - 1] == '=')
          << (dark ? "dark" : "light") << " row " << row << ", cells " << c - 1 << " and " << c;
  }
}

TEST(WidgetGallery, EveryWidgetStatePopupAndLanguageGridInBothThemes) {
  if (tk::child_name().empty()) {
    for (const std::string& f :
         tk::text_faults(tk::text_check_in_child("gallery", "WidgetGallery.*")))
      ADD_FAILURE() << f;
    return;
  }
  Settings settings;
  settings.language = "de";
  ui::host().settings = &settings;
  i18n::set_language("en");
  tk::Canvas dark(1560, 900), light(1560, 900);
  gallery(dark, true);
  gallery(light, false);
  EXPECT_FALSE(dark.same_pixels(light));
  gfx::check_line("== end");
  theme::set_dark(true);
  ui::host().settings = nullptr;
  tk::reset_input();
}

}  // namespace
