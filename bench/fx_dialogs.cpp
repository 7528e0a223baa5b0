// The effect dialogs while their preview plays: per dialog, one overlay pass (the cairo repaint
// of the card and its controls) and one live frame (the meters taken from the chain and built as
// fills and a glyph run), with blocks through the dialog's chain now and then between frames.
// The worst playback block of each chain is bench_fxchain_denoise's BM_LiveWorstBlock.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_session.h"
#include "core/ops.h"
#include "dialogs/fx_dialog.h"
#include "dialogs/ui_fx.h"
#include "editor/ui_core.h"
#include "editor/ui_core_cmd.h"
#include "editor/ui_core_view.h"
#include "editor/ui_dialog.h"
#include "editor/ui_live.h"
#include "settings/settings.h"
#include "tests/support/temp_dir.h"
#include "toolkit/gfx_cairo.h"
#include "toolkit/gfx_canvas.h"

namespace {

constexpr int kW = 1360, kH = 840;

struct Setup {
  Settings settings;
  testutil::TempDir tmp;
  std::string dir = tmp.path();
  gfx::Canvas* over = nullptr;
  Setup() {
    ::setenv("XDG_CACHE_HOME", dir.c_str(), 1);
    gfx::init(nullptr);
    ui::init(&settings);
    ui::install_fx_dialogs();
    codec::Audio a;
    a.rate = 48000;
    a.channels = ops::generate(ops::Wave::saw, 2, 48000, 480000, 220, -3);
    ui::D()->adopt(std::move(a), "", {});
    ui::st().has_doc = true;
    ui::active_tab().peaks.rebuild(*ui::D());
    ui::wave_reset_view();
    over = gfx::canvas_new(kW, kH, 1.0);
  }
  ~Setup() { benchutil::end_editor(); }
};

Setup& setup() { return benchutil::once<Setup>(); }

const int kCommands[] = {ui::cmd_fx_eq, ui::cmd_fx_tube, ui::cmd_fx_limiter, ui::cmd_fx_studio, ui::cmd_denoise};
const char* const kNames[] = {"eq", "tube", "limiter", "studio", "denoise"};

void BM_OverlayPass(benchmark::State& state) {
  Setup& s = setup();
  ui::run(kCommands[state.range(0)]);
  for (auto _ : state) {
    gfx::canvas_begin(s.over);
    ui::draw_overlay(kW, kH);
    gfx::canvas_end(s.over);
  }
  ui::close_dialogs();
  state.SetLabel(kNames[state.range(0)]);
}

void BM_LiveFrame(benchmark::State& state) {
  Setup& s = setup();
  ui::run(kCommands[state.range(0)]);
  gfx::canvas_begin(s.over);
  ui::draw_overlay(kW, kH);  // places the meters
  gfx::canvas_end(s.over);
  auto* fx = dynamic_cast<ui::FxDialog*>(ui::top_dialog());
  std::vector<float> block(2048);
  const Channels& src = ui::D()->channels;
  for (int i = 0; i < 1024; ++i) block[2 * static_cast<size_t>(i)] = block[2 * static_cast<size_t>(i) + 1] = src[0][static_cast<size_t>(i)];
  int n = 0;
  for (auto _ : state) {
    // A playback block lands between frames now and then (a block lasts about 21 ms).
    if (n++ % 1024 == 0) {
      state.PauseTiming();
      std::vector<float> b = block;
      fx->chain->process(b.data(), 1024);
      state.ResumeTiming();
    }
    ui::LiveView v = ui::live_top();
    benchmark::DoNotOptimize(v.fills.data());
    if (v.fills.size() < 96) state.SkipWithError("no meters");
  }
  ui::close_dialogs();
  state.SetLabel(kNames[state.range(0)]);
}

}  // namespace

BENCHMARK(BM_OverlayPass)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveFrame)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
