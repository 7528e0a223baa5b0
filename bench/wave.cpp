// The waveform view of a two-hour 48 kHz stereo document: building the lanes at whole-file zoom
// and at one second across the window (pixel scale 1 and 2), one frame of wheel scrolling (the
// view moved, the live primitives rebuilt and composed), the base repaint, and a composed frame
// with a Chinese interface, 50 named markers and a tooltip. Goal: every scrolling frame under
// 16 ms at pixel scale 1. Needs about 3.5 GB of memory.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "editor/app_sdl_internal.h"
#include "editor/ui_core.h"
#include "editor/ui_core_internal.h"
#include "editor/ui_core_view.h"
#include "editor/ui_frame.h"
#include "editor/ui_layout.h"
#include "editor/ui_live.h"
#include "editor/ui_wave.h"
#include "settings/i18n.h"
#include "settings/settings.h"
#include "tests/support/temp_dir.h"
#include "toolkit/gfx_canvas.h"

namespace {

constexpr int kW = 1360, kH = 840;
constexpr int64_t kFrames = int64_t{48000} * 7200;

// A tone whose level swells and fades every minute, over a little noise.
void fill(std::vector<float>& ch, float level) {
  uint32_t seed = 7;
  for (size_t i = 0; i < ch.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double t = static_cast<double>(i) / 48000;
    const double env = 0.5 + 0.5 * std::sin(t * 0.1);
    ch[i] = level * static_cast<float>(env * std::sin(t * 2764.6) +
                                        0.05 * static_cast<double>(static_cast<int32_t>(seed)) / 2147483648.0);
  }
}

// The editor with the document shown in the real window layout, and a software renderer standing
// in for the window's, with the base layer painted once.
struct Editor {
  Settings settings;
  testutil::TempDir tmp;
  std::string dir = tmp.path();
  SDL_Surface* target = nullptr;
  Editor() {
    ::setenv("XDG_CACHE_HOME", dir.c_str(), 1);
    i18n::set_language("en");
    gfx::init(nullptr);
    ui::init(&settings);
    codec::Audio a;
    a.rate = 48000;
    a.channels.assign(2, std::vector<float>(static_cast<size_t>(kFrames)));
    fill(a.channels[0], 0.8f);
    fill(a.channels[1], 0.5f);
    ui::D()->adopt(std::move(a), "/bench/two hours.wav", {});
    ui::st().has_doc = true;
    ui::active_tab().peaks.rebuild(*ui::D());
    ui::layout(kW, kH);
    ui::wave_reset_view();
    target = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_ARGB8888);
    shell::Window& w = shell::window();
    w.ren = SDL_CreateSoftwareRenderer(target);
    w.premul = shell::premul_mode(w.ren);
    w.k = w.scale = 1.0;
    shell::repaint_base(kW, kH);
  }
  ~Editor() {
    shell::clear_cache();
    shell::layer_free(shell::compositor().base);
    SDL_DestroyRenderer(shell::window().ren);
    SDL_FreeSurface(target);
    ui::shutdown();
    ui::st().tabs.clear();
  }
  void compose() {
    const shell::Window& w = shell::window();
    SDL_RenderClear(w.ren);
    SDL_RenderCopy(w.ren, shell::compositor().base.texture, nullptr, nullptr);
    shell::draw_live(ui::live_view(), true);
    SDL_RenderPresent(w.ren);
  }
};

Editor& editor() {
  static Editor e;
  return e;
}

void set_view(bool whole, float scale) {
  editor();
  ui::st().pixel_scale = scale;
  ui::wave_reset_view();
  if (!whole) ui::st().samples_per_px = 48000.0 / ui::L().wave.w;  // one second across the window
  ui::st().view_start = static_cast<double>(kFrames) / 3;
  ui::clamp_view();
}

void BM_LaneBuild(benchmark::State& state) {
  set_view(state.range(0) == 1, static_cast<float>(state.range(1)));
  std::vector<ui::WaveLane> lanes;
  for (auto _ : state) {
    ui::build_lanes(&lanes, false);
    benchmark::DoNotOptimize(lanes.data());
  }
  state.SetLabel(std::string(state.range(0) == 1 ? "whole file" : "1 s across") + ", scale " +
                 std::to_string(state.range(1)));
}
BENCHMARK(BM_LaneBuild)->Args({1, 1})->Args({1, 2})->Args({0, 1})->Args({0, 2})->Unit(benchmark::kMillisecond);

// One wheel notch of scrolling (60 pixels) and the frame it causes: the lanes rebuilt, the live
// primitives composed.
void BM_ScrollFrame(benchmark::State& state) {
  set_view(false, 1);
  ui::st().samples_per_px = 48000.0 * static_cast<double>(state.range(0)) / ui::L().wave.w;
  Editor& e = editor();
  for (auto _ : state) {
    ui::st().view_start += 60 * ui::st().samples_per_px;
    if (ui::st().view_start > static_cast<double>(kFrames) * 0.9) ui::st().view_start = 0;
    e.compose();
  }
  state.SetLabel(std::to_string(state.range(0)) + " s across the window");
}
BENCHMARK(BM_ScrollFrame)->Arg(1)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond);

void BM_BaseRepaint(benchmark::State& state) {
  set_view(true, 1);
  editor();
  for (auto _ : state) shell::repaint_base(kW, kH);
}
BENCHMARK(BM_BaseRepaint)->Unit(benchmark::kMillisecond);

// A still frame in Chinese with 50 named markers in view and a tooltip showing: the glyph
// textures are made once and then reused, so the cache must not grow or be cleared per frame.
void BM_ChineseMarkersTooltipFrame(benchmark::State& state) {
  set_view(false, 1);
  ui::st().samples_per_px = 48000.0 * 100 / ui::L().wave.w;
  Editor& e = editor();
  i18n::set_language("zh");
  std::vector<codec::Marker> markers;
  const auto start = static_cast<int64_t>(ui::st().view_start);
  for (int i = 0; i < 50; ++i) markers.push_back({start + int64_t{i} * 96000, "段落 " + std::to_string(i + 1)});
  ui::D()->markers = markers;
  ui::Interaction& ia = ui::interaction();
  ia.tip = i18n::T("tip.meter");
  ia.tip_shown = true;
  ia.tip_x = 400;
  ia.tip_y = 300;
  shell::repaint_base(kW, kH);
  e.compose();
  const size_t cached = shell::cache_size();
  for (auto _ : state) e.compose();
  state.counters["cache_growth"] = static_cast<double>(shell::cache_size()) - static_cast<double>(cached);
  i18n::set_language("en");
  ui::D()->markers.clear();
  ia.tip.clear();
}
BENCHMARK(BM_ChineseMarkersTooltipFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
