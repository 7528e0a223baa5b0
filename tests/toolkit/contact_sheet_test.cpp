// Contact sheets of the drawing kit: every face, knob values, every icon in every ink, text
// fitting, glyph runs and meter columns, per theme and pixel scale, written into the build folder
// to be looked at; drawn under the text layout check, every button face unlike its neighbour, the
// themes unlike.
#include <cairo.h>
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "settings/i18n.h"
#include "settings/theme.h"
#include "tests/toolkit/toolkit_test_util.h"
#include "toolkit/ui_draw.h"
#include "toolkit/ui_host.h"

namespace {

// A label in the theme's dim ink. Every group is drawn at x = 28, so the 820 px box ends at 848,
// level with the card's right edge and inside the 860 px canvas. A caption too long for it would
// be reported by the text check, and the parent run fails on a report it does not expect.
void caption(float x, float y, const std::string& text) {
  gfx::text({x, y, 820, 16}, text, 11, ui::C()->text_dim, gfx::Align::left, true, true);
}

// The button faces as drawn, left to right: normal, hover, pressed, hover and pressed, then
// primary normal, hover, pressed.
std::vector<gfx::Rect> g_faces;

void faces(float x, float y) {
  // faces() runs four times in one process, and sheet() compares the rectangles by index, so those
  // of the sheet before must go first.
  g_faces.clear();
  caption(x, y, "Buttons: normal, hover, pressed, hover+pressed; primary normal, hover, pressed");
  const bool states[4][2] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (int i = 0; i < 4; ++i) {
    // The faces are 90 px wide at a pitch of 100, which leaves a gap of 10, and they share one
    // size so that sheet() can compare neighbours pixel by pixel.
    const gfx::Rect r{x + 100.0f * static_cast<float>(i), y + 22, 90, 32};
    ui::button_bg(r, states[i][0], states[i][1], false);
    g_faces.push_back(r);
    gfx::text(r, "Cancel", 14, states[i][0] ? ui::C()->text_strong : ui::C()->text, gfx::Align::center, false, true);
  }
  // The primary row uses only the first three states. Its faces take the indexes 4 to 6 in
  // g_faces, a layout the loop in sheet() relies on.
  for (int i = 0; i < 3; ++i) {
    const gfx::Rect r{x + 420.0f + 100.0f * static_cast<float>(i), y + 22, 90, 32};
    ui::button_bg(r, states[i][0], states[i][1], true);
    g_faces.push_back(r);
    gfx::text(r, "Apply", 14, 0xff1b1300, gfx::Align::center, true, true);
  }
  caption(x, y + 66, "Rack panels: accent on, accent off, no accent, 59x200 / 200x39 (no screws), seeds");
  ui::rack_panel({x, y + 88, 200, 90}, 0xFF2BE38B, true, 1);
  ui::rack_panel({x + 210, y + 88, 200, 90}, 0xFF4FB8F7, false, 2);
  ui::rack_panel({x + 420, y + 88, 140, 90}, 0, true, 3);
  ui::rack_panel({x + 570, y + 88, 59, 90}, 0xFFFF9A3C, true, 4);
  ui::rack_panel({x + 640, y + 88, 120, 39}, 0, false, 5);
  ui::rack_panel({x + 640, y + 137, 60, 40}, 0, false, 6);
  caption(x, y + 192, "Display wells, switches (off, on, hover off, hover on, h 24), lamps, chevrons");
  ui::display_well({x + 4, y + 218, 150, 34}, 6);
  gfx::text({x + 4, y + 218, 146, 34}, "-12.5 dB", 18, 0xFF4FD1C5, gfx::Align::right, true, true);
  ui::display_well({x + 172, y + 218, 60, 34}, 12);
  const float sx = x + 250;
  ui::toggle_switch({sx, y + 222, 45.6f, 24}, false, false);
  ui::toggle_switch({sx + 55, y + 222, 45.6f, 24}, true, false);
  ui::toggle_switch({sx + 110, y + 222, 45.6f, 24}, false, true);
  ui::toggle_switch({sx + 165, y + 222, 45.6f, 24}, true, true);
  const uint32_t lamps[] = {0xFF2BE38B, 0xFFFF4A3A, 0xFFF2C94C, 0xFF4FB8F7};
  // Each colour is drawn twice at the same x, lit above and unlit 20 px below.
  for (int i = 0; i < 4; ++i) {
    ui::lamp(sx + 240 + 28.0f * static_cast<float>(i), y + 234, lamps[i], true, 5);
    ui::lamp(sx + 240 + 28.0f * static_cast<float>(i), y + 254, lamps[i], false, 5);
  }
  ui::chevron(sx + 370, y + 234, ui::C()->text_dim, true);
  ui::chevron(sx + 390, y + 234, ui::C()->text_dim, false);
  for (int i = 0; i < 4; ++i) ui::screw(sx + 420 + 16.0f * static_cast<float>(i), y + 234, 45.0f * static_cast<float>(i));
}

void knobs(float x, float y) {
  caption(x, y, "Knobs: 0, 0.25, 0.5, 0.75, 1, 1.2; bipolar 0.2, 0.5, 0.8; off; hot; r 12");
  const float values[] = {0, 0.25f, 0.5f, 0.75f, 1, 1.2f};
  // cx runs on through the whole row: six knobs from 62 to 402, three bipolar ones from 470 to
  // 606, then 674, 742 and 802 when x is 28. A knob added in between pushes all later ones to the
  // right; the last, of radius 12, now ends at 814.
  float cx = x + 34;
  for (float v : values) {
    ui::draw_knob(cx, y + 52, 18, v, 0xFFFF9A3C, false, true, false);
    cx += 68;
  }
  for (float v : {0.2f, 0.5f, 0.8f}) {
    ui::draw_knob(cx, y + 52, 18, v, 0xFF4FB8F7, true, true, false);
    cx += 68;
  }
  ui::draw_knob(cx, y + 52, 18, 0.6f, 0xFF2BE38B, false, false, false);
  cx += 68;
  ui::draw_knob(cx, y + 52, 18, 0.6f, 0xFF2BE38B, false, true, true);
  cx += 60;
  ui::draw_knob(cx, y + 52, 12, 0.4f, 0xFFFF9A3C, false, true, false);
}

void icons(float x, float y) {
  caption(x, y, "Icons 0-26: flat (text), flat (accent), rich normal, rich hot, rich disabled; size 12");
  // The loop follows IconId::count while the caption names its range in words. With 27 icons the
  // last centre is 28 + 16 + 26 * 30 = 824; a 28th would sit at 854 and run over the edge of the
  // 860 px canvas.
  for (int id = 0; id < ui::IconId::count; ++id) {
    const float cx = x + 16 + 30.0f * static_cast<float>(id);
    gfx::text({cx - 12, y + 16, 24, 12}, std::to_string(id), 9, ui::C()->text_dim, gfx::Align::center, false, true);
    ui::icon(id, cx, y + 44, 10, ui::C()->text);
    ui::icon(id, cx, y + 72, 10, ui::C()->accent);
    ui::icon_rich(id, cx, y + 102, 12, ui::InkKind::normal);
    ui::icon_rich(id, cx, y + 132, 12, ui::InkKind::hot);
    ui::icon_rich(id, cx, y + 162, 12, ui::InkKind::disabled);
  }
}

void text_samples(float x, float y) {
  caption(x, y, "Text fitting: text_fit 14..9 into 160/110/70, ellipsize, ellipsize_left, RTL, CJK");
  const uint32_t frame = theme::with_alpha(ui::C()->accent, 0.5f);
  const char* label = "Normalize the selection";
  float by = y + 20;
  // The same label goes into ever narrower boxes. The test expects it to be reported as shortened
  // exactly twice per sheet, so a change to the label, the widths or the sizes 14 and 9 can move
  // that count.
  for (float w : {160.0f, 110.0f, 70.0f}) {
    const gfx::Rect r{x, by, w, 22};
    gfx::stroke_round_rect(r, 0, frame, 1);
    ui::text_fit(r, label, 14, 9, ui::C()->text, gfx::Align::left, false);
    by += 26;
  }
  // The box is too narrow for its text on purpose: one report per sheet is expected for it.
  const gfx::Rect e{x + 180, y + 20, 120, 22};
  gfx::stroke_round_rect(e, 0, frame, 1);
  gfx::text(e, ui::ellipsize("Aussteuerungsanzeige der Eingänge", 14, e.w, true), 14, ui::C()->text_strong,
            gfx::Align::left, true, true);
  const gfx::Rect p{x + 180, y + 46, 180, 22};
  gfx::stroke_round_rect(p, 0, frame, 1);
  // The path loses its beginning, so the file name stays readable. The test lists no report for
  // this text, so one that appeared here would count as a fault.
  gfx::text(p, ui::ellipsize_left("/home/someone/Music/Sessions/2026/take-07-final.wav", 14, p.w), 14,
            ui::C()->text, gfx::Align::left, false, true);
  const gfx::Rect rtl{x + 180, y + 72, 180, 22};
  gfx::stroke_round_rect(rtl, 0, frame, 1);
  gfx::text(rtl, "العربية — עברית", 14, ui::C()->text, gfx::Align::right, false, true);
  const gfx::Rect cjk{x + 380, y + 20, 200, 22};
  gfx::stroke_round_rect(cjk, 0, frame, 1);
  gfx::text(cjk, "简体中文 日本語 한국어", 14, ui::C()->text, gfx::Align::left, false, true);
  // Two lines or so fit into 48 px. The text needs more, which gives the one expected report about
  // wrapped text per sheet.
  const gfx::Rect wrapped{x + 380, y + 46, 200, 48};
  gfx::stroke_round_rect(wrapped, 0, frame, 1);
  gfx::text_wrapped(wrapped, "Wrapped text stops at the bottom of its box; the rest is not drawn at all.", 13,
                    ui::C()->text, gfx::Align::center);
}

// The glyph runs drawn as the compositor does: each glyph at the run's x plus its offset.
void runs(float x, float y) {
  caption(x, y, "Glyph runs (per glyph) above gfx::text; meter columns unlit, lit, peak");
  const char* samples[] = {"Hallo Welt 0:00.000", "Ünïcödé ß", "שלום עולם", "音频编辑器"};
  float ry = y + 20;
  for (const char* s : samples) {
    // The box width of 0 sets no limit, so the run is never reported as too wide.
    const ui::TextRun run = ui::make_run(s, 14, x, ry, 20, ui::C()->text, gfx::Align::left, 0, false);
    // Each glyph gets a box 8 px wider than its own width, so ink that leans over the glyph's edge
    // is neither cut nor reported.
    for (size_t i = 0; i < run.glyphs.size(); ++i)
      gfx::text({run.x + run.offsets[i], run.y, run.widths[i] + 8, run.h}, run.glyphs[i], run.size, run.color,
                gfx::Align::left, run.bold, true);
    // The same text in one piece, 200 px to the right, to compare the spacing by eye.
    gfx::text({x + 200, ry, 200, 20}, s, 14, ui::C()->text_dim, gfx::Align::left, false, true);
    ry += 22;
  }
  cairo_t* cr = gfx::context();
  // paint_column takes no position, so the origin is moved for it. Without save and restore the
  // shifts would add up; with them the columns stand at x = 458, 478 and 498. The cast needs the
  // kinds to keep the values 0 to 2 in the order the caption gives.
  for (int kind = 0; kind < 3; ++kind) {
    cairo_save(cr);
    cairo_translate(cr, x + 430 + 20.0 * kind, y + 20);
    ui::paint_column(static_cast<ui::ColumnKind>(kind), 8, 86);
    cairo_restore(cr);
  }
  ui::logo(x + 510, y + 16, 64);
  ui::logo(x + 580, y + 16, 32);
}

// Draws one complete sheet, saves it and checks it. Theme and pixel scale are set before the first
// drawing call because the groups read their colours from ui::C() as they draw.
void sheet(tk::Canvas& canvas, bool dark, double scale) {
  theme::set_dark(dark);
  ui::host().pixel_scale = static_cast<float>(scale);
  // The test builds both canvases before it draws on either, so each sheet has to choose its own.
  gfx::set_context(canvas.cr());
  // Text is recorded only while the layer is checked, that is for the drawing below and not for
  // the saving and comparing after it.
  gfx::check_layer(true);
  gfx::fill_rect_vgrad({0, 0, 860, 860}, ui::C()->bg_top, ui::C()->bg_bottom);
  ui::card({12, 12, 836, 290});
  faces(28, 24);
  knobs(28, 316);
  icons(28, 420);
  text_samples(28, 612);
  runs(28, 726);
  // For example contact_sheet_dark_2x.png. The scale is cut to a whole number, so 1.5 would take
  // the name of the 1x sheet and overwrite it.
  const std::string name = std::string("contact_sheet_") + (dark ? "dark" : "light") + "_" +
                           std::to_string(static_cast<int>(scale)) + "x.png";
  gfx::check_layer(false);
  canvas.save(tk::build_dir() + "/" + name);
  EXPECT_GT(canvas.inked(), 0);
  // Compares the pairs 0-1, 1-2, 2-3, 4-5 and 5-6, so two states that look the same fail with the
  // index of the right one.
  for (size_t i = 1; i < g_faces.size(); ++i) {
    if (i == 4) continue;  // the primary faces start a row of their own
    EXPECT_FALSE(tk::same_region(canvas, g_faces[i - 1], g_faces[i], scale))
        << name << ": face " << i;
  }
}

// Runs in two roles. Without a child name it starts this test again in a child process and judges
// the report of that run; the child skips the first block and draws the sheets. The filter takes
// in the whole suite, so another ContactSheet test would run in the child too.
TEST(ContactSheet, EveryFaceIconAndTextCaseInBothThemesAtScaleOneAndTwo) {
  if (tk::child_name().empty()) {
    // The sheet shows how texts that do not fit are shortened or cut off: those are reported on
    // each of the four sheets, as often as drawn there, and nothing else is.
    const std::pair<std::string, int> shown[] = {{"ELLIPSIS\tNormalize the selection", 2},
                                                 {"ELLIPSIS\tAussteuerungsanzeige der Eingänge", 1},
                                                 {"\tWrapped text stops at the bottom", 1}};
    int seen[std::size(shown)] = {};
    for (const std::string& f :
         tk::text_faults(tk::text_check_in_child("sheet", "ContactSheet.*"))) {
      // The first entry found in the line wins. If none matches, i ends at the size of the list
      // and the line is a fault nobody expected.
      size_t i = 0;
      while (i < std::size(shown) && f.find(shown[i].first) == std::string::npos) ++i;
      if (i == std::size(shown))
        ADD_FAILURE() << f;
      else
        ++seen[i];
    }
    // The counts must match exactly over the four sheets: 8, 4 and 4. A missing report fails as
    // well as one too many.
    for (size_t i = 0; i < std::size(shown); ++i)
      EXPECT_EQ(seen[i], 4 * shown[i].second) << shown[i].first;
    return;
  }
  i18n::set_language("en");
  for (double scale : {1.0, 2.0}) {
    tk::Canvas dark(860, 860, scale), light(860, 860, scale);
    sheet(dark, true, scale);
    sheet(light, false, scale);
    EXPECT_FALSE(dark.same_pixels(light)) << scale;
  }
  gfx::check_line("== end");
  // Theme and scale belong to the whole process, and the last sheet leaves them at light and 2.
  theme::set_dark(true);
  ui::host().pixel_scale = 1;
}

}  // namespace
