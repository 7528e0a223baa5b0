// Toolkit drawing: measuring and drawing a label (40 characters of English, German, Arabic and
// Chinese) cold and warm, a 200-character glyph run cold and warm, and a repaint of a 1360 x 840
// surface with about 300 labels and 60 faces at pixel scale 1 and 2. Fonts are pinned to the
// Debian packages the program installs. Goal: the repaint under 8 ms at scale 1.
#include <cairo.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "settings/i18n.h"
#include "toolkit/gfx_cairo.h"
#include "toolkit/ui_draw.h"
#include "toolkit/ui_host.h"

namespace {

const char* const kLabels[] = {
    "Normalize the selection to the peak level",  // English, 40 characters
    "Auswahl auf den Spitzenpegel normalisieren",  // German
    "تطبيع التحديد إلى مستوى الذروة في الملف ال",  // Arabic
    "将所选内容标准化到峰值电平并保存为新的音频文件以便稍后在编辑器中继续处理和导出到其他格式吧",  // Chinese
};

void pin_fonts() {
  static bool done = false;
  if (done) return;
  done = true;
  const std::string dir = std::filesystem::temp_directory_path() / "orvl-bench-fonts";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/fonts.conf")
      << "<?xml version=\"1.0\"?>\n<fontconfig>\n<dir>/usr/share/fonts/truetype/dejavu</dir>\n"
         "<dir>/usr/share/fonts/truetype/noto</dir>\n<dir>/usr/share/fonts/opentype/noto</dir>\n"
         "<cachedir>" << dir << "</cachedir>\n<cachedir>/var/cache/fontconfig</cachedir>\n"
         "<alias binding=\"strong\"><family>Sans</family><prefer><family>DejaVu Sans</family>"
         "<family>Noto Sans</family><family>Noto Sans CJK SC</family></prefer></alias>\n</fontconfig>\n";
  ::setenv("FONTCONFIG_FILE", (dir + "/fonts.conf").c_str(), 1);
  i18n::set_language("en");
  gfx::init(nullptr);
}

struct Surface {
  cairo_surface_t* s;
  cairo_t* cr;
  Surface(int w, int h, double scale) {
    s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w * scale), static_cast<int>(h * scale));
    cairo_surface_set_device_scale(s, scale, scale);
    cr = cairo_create(s);
    gfx::set_context(cr);
  }
  ~Surface() {
    gfx::set_context(nullptr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
  }
};

void draw_label(const std::string& text, float size = 14) {
  const float w = gfx::text_width(text, size, false);
  gfx::text({10, 10, w + 4, 24}, text, size, 0xFFFFFFFF, gfx::Align::left, false, true);
}

// Cold: the drawing layer's caches emptied (font descriptions, measuring context) and a size not
// drawn before, so that Pango loads the fonts at that size anew.
void BM_LabelCold(benchmark::State& state) {
  pin_fonts();
  const std::string text = kLabels[state.range(0)];
  Surface surface(600, 40, 1);
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    gfx::shutdown();
    gfx::init(nullptr);
    gfx::set_context(surface.cr);
    const float size = 14 + 0.01f * static_cast<float>(++n % 20000) + 0.005f * static_cast<float>(state.range(0));
    state.ResumeTiming();
    draw_label(text, size);
  }
}
BENCHMARK(BM_LabelCold)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_LabelWarm(benchmark::State& state) {
  pin_fonts();
  const std::string text = kLabels[state.range(0)];
  Surface surface(600, 40, 1);
  draw_label(text);
  for (auto _ : state) draw_label(text);
}
BENCHMARK(BM_LabelWarm)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

std::string run_text() {
  std::string s;
  while (s.size() < 200) s += "Track 1 -12.5 dB 0:03.250 ";
  return s.substr(0, 200);
}

// Cold: a size never measured before, so every glyph width is a cache miss.
void BM_GlyphRunCold(benchmark::State& state) {
  pin_fonts();
  const std::string text = run_text();
  float size = 5;
  for (auto _ : state) {
    size += 0.1f;
    benchmark::DoNotOptimize(ui::make_run(text, size, 0, 0, 20, 0xFFFFFFFF, gfx::Align::left, 0, false));
  }
}
BENCHMARK(BM_GlyphRunCold)->Unit(benchmark::kMicrosecond);

void BM_GlyphRunWarm(benchmark::State& state) {
  pin_fonts();
  const std::string text = run_text();
  ui::make_run(text, 12, 0, 0, 20, 0xFFFFFFFF, gfx::Align::left, 0, false);
  for (auto _ : state)
    benchmark::DoNotOptimize(ui::make_run(text, 12, 0, 0, 20, 0xFFFFFFFF, gfx::Align::left, 0, false));
}
BENCHMARK(BM_GlyphRunWarm)->Unit(benchmark::kMicrosecond);

// A base-layer-like repaint: background, 60 faces (panels, buttons, wells, knobs, switches,
// lamps) and 300 labels of varied text.
void repaint() {
  const theme::Colors* c = ui::C();
  gfx::fill_rect_vgrad({0, 0, 1360, 840}, c->bg_top, c->bg_bottom);
  for (int i = 0; i < 60; ++i) {
    const float x = 20 + static_cast<float>(i % 10) * 132, y = 20 + static_cast<float>(i / 10) * 135;
    switch (i % 6) {
      case 0: ui::rack_panel({x, y, 120, 110}, 0xFF2BE38B, true, i); break;
      case 1: ui::button_bg({x, y, 120, 32}, false, false, i % 12 == 1); break;
      case 2: ui::display_well({x, y, 120, 34}, 6); break;
      case 3: ui::draw_knob(x + 40, y + 40, 20, 0.1f * static_cast<float>(i % 10), 0xFFFF9A3C, false, true, false); break;
      case 4: ui::toggle_switch({x, y, 45.6f, 24}, i % 2 == 0, false); break;
      default: ui::lamp(x + 10, y + 10, 0xFF2BE38B, true, 5); break;
    }
  }
  static const char* const words[] = {"Gain", "Normalize", "Fade in", "Limiter ceiling", "-12.5 dB",
                                      "0:03.250", "Output device", "Record", "48000 Hz", "Stereo"};
  for (int i = 0; i < 300; ++i) {
    const float x = 10 + static_cast<float>(i % 12) * 112, y = 10 + static_cast<float>(i / 12) * 33;
    gfx::text({x, y, 104, 20}, words[i % 10], 13, c->text, static_cast<gfx::Align>(i % 3), i % 7 == 0, true);
  }
}

void BM_Repaint(benchmark::State& state) {
  pin_fonts();
  const double scale = static_cast<double>(state.range(0));
  ui::host().pixel_scale = static_cast<float>(scale);
  Surface surface(1360, 840, scale);
  repaint();
  for (auto _ : state) repaint();
}
BENCHMARK(BM_Repaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The same repaint without its 300 labels, to see where the time goes.
void BM_RepaintFacesOnly(benchmark::State& state) {
  pin_fonts();
  const double scale = static_cast<double>(state.range(0));
  Surface surface(1360, 840, scale);
  for (auto _ : state) {
    const theme::Colors* c = ui::C();
    gfx::fill_rect_vgrad({0, 0, 1360, 840}, c->bg_top, c->bg_bottom);
    for (int i = 0; i < 60; ++i) {
      const float x = 20 + static_cast<float>(i % 10) * 132, y = 20 + static_cast<float>(i / 10) * 135;
      if (i % 6 == 0) ui::rack_panel({x, y, 120, 110}, 0xFF2BE38B, true, i);
      else if (i % 6 == 3) ui::draw_knob(x + 40, y + 40, 20, 0.5f, 0xFFFF9A3C, false, true, false);
      else ui::button_bg({x, y, 120, 32}, false, false, false);
    }
  }
}
BENCHMARK(BM_RepaintFacesOnly)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// One face per iteration, to see which of them the repaint's time goes to.
void BM_Face(benchmark::State& state) {
  pin_fonts();
  Surface surface(1360, 840, 1);
  const theme::Colors* c = ui::C();
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0: gfx::fill_rect_vgrad({0, 0, 1360, 840}, c->bg_top, c->bg_bottom); break;
      case 1: ui::rack_panel({20, 20, 120, 110}, 0xFF2BE38B, true, 1); break;
      case 2: ui::button_bg({20, 20, 120, 32}, false, false, false); break;
      case 3: ui::display_well({20, 20, 120, 34}, 6); break;
      case 4: ui::draw_knob(60, 60, 20, 0.5f, 0xFFFF9A3C, false, true, false); break;
      case 5: ui::toggle_switch({20, 20, 45.6f, 24}, true, false); break;
      default: ui::lamp(30, 30, 0xFF2BE38B, true, 5); break;
    }
  }
}
BENCHMARK(BM_Face)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
