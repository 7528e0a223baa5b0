// The editor's edits on the UI thread, each timed from the command to the refreshed waveform
// summary: reverse, fade, DC removal and gain of 30 s of 192 kHz stereo (the longest range that
// runs at once; goal under 100 ms, at most six missed frames), and a paste of 10 minutes into a
// one-hour 48 kHz stereo document with its undo. Needs about 4 GB of memory.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/ops.h"
#include "editor/ui_core.h"
#include "editor/ui_core_cmd.h"
#include "editor/ui_core_edit.h"
#include "editor/ui_core_view.h"
#include "editor/ui_layout.h"
#include "settings/settings.h"
#include "tests/support/temp_dir.h"

namespace {

Channels noise(int64_t frames, uint32_t seed) {
  Channels c(2, std::vector<float>(static_cast<size_t>(frames)));
  for (auto& ch : c)
    for (auto& s : ch) {
      seed = seed * 1664525u + 1013904223u;
      s = static_cast<float>(static_cast<int32_t>(seed)) * (1.0f / 2147483648.0f) * 0.5f;
    }
  return c;
}

template <class F>
double seconds(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The editor with one shown document, on a private cache folder.
struct Editor {
  Settings settings;
  testutil::TempDir tmp;
  std::string dir = tmp.path();
  Editor(int rate, int64_t frames) {
    ::setenv("XDG_CACHE_HOME", dir.c_str(), 1);
    ui::init(&settings);
    ui::L().wave = {54, 218, 1198, 532};
    codec::Audio a;
    a.rate = rate;
    a.channels = noise(frames, 7);
    ui::D()->adopt(std::move(a), "", {});
    ui::st().has_doc = true;
    ui::active_tab().peaks.rebuild(*ui::D());
    ui::wave_reset_view();
  }
  ~Editor() {
    ui::shutdown();
    ui::st().tabs.clear();
  }
};

constexpr int kHiRate = 192000;
constexpr int64_t kThirty = 30LL * kHiRate;

// One processing step over exactly 30 s, undone between runs.
void process(benchmark::State& state, const char* label, ui::ProcessFn fn) {
  Editor e(kHiRate, kThirty + kHiRate);
  ui::D()->selection = {kHiRate / 2, kHiRate / 2 + kThirty, 3};
  for (auto _ : state) {
    state.SetIterationTime(seconds([&] { ui::process_selection(label, fn, false); }));
    if (ui::job_running() || ui::D()->undo_steps.size() != 1) state.SkipWithError("did not run at once");
    ui::D()->undo();
    ui::wave_after_edit();
  }
}

ui::ProcessFn step(void (*op)(Channels&)) {
  return [op](Channels& c, int, const Progress&) {
    op(c);
    return true;
  };
}

void BM_Reverse(benchmark::State& state) { process(state, "cmd.reverse", step(ops::reverse)); }
void BM_Fade(benchmark::State& state) {
  process(state, "cmd.fade_in", [](Channels& c, int, const Progress&) {
    ops::fade(c, true, ops::FadeShape::cosine);
    return true;
  });
}
void BM_RemoveDc(benchmark::State& state) { process(state, "cmd.dc", step(ops::remove_dc)); }
void BM_Gain(benchmark::State& state) {
  process(state, "cmd.gain", [](Channels& c, int, const Progress&) {
    ops::gain(c, -3.0f);
    return true;
  });
}

constexpr int kRate = 48000;
constexpr int64_t kHour = 3600LL * kRate;
constexpr int64_t kTen = 600LL * kRate;

void BM_PasteTenMinutesIntoAnHour(benchmark::State& state) {
  Editor e(kRate, kHour);
  doc::clipboard().channels = noise(kTen, 3);
  doc::clipboard().rate = kRate;
  for (auto _ : state) {
    ui::D()->selection = {kHour / 3, kHour / 3, 3};
    state.SetIterationTime(seconds([] { ui::run(ui::cmd_paste); }));
    if (ui::D()->undo_steps.size() != 1) state.SkipWithError("paste failed");
    ui::D()->undo();
    ui::wave_after_edit();
  }
  doc::clipboard() = {};
}

// The part of the paste spent on bringing the waveform summary up to date behind the insert.
void BM_SummaryAfterThatPaste(benchmark::State& state) {
  Editor e(kRate, kHour);
  const Channels clip = noise(kTen, 3);
  for (auto _ : state) {
    ui::D()->replace(kHour / 3, 0, Channels(clip), "cmd.paste", {});
    state.SetIterationTime(seconds([] { ui::wave_after_edit(); }));
    ui::D()->undo();
    ui::wave_after_edit();
  }
}

void BM_UndoOfThatPaste(benchmark::State& state) {
  Editor e(kRate, kHour);
  doc::clipboard().channels = noise(kTen, 3);
  doc::clipboard().rate = kRate;
  for (auto _ : state) {
    ui::D()->selection = {kHour / 3, kHour / 3, 3};
    ui::run(ui::cmd_paste);
    state.SetIterationTime(seconds([] { ui::run(ui::cmd_undo); }));
    if (!ui::D()->undo_steps.empty()) state.SkipWithError("undo failed");
  }
  doc::clipboard() = {};
}

}  // namespace

BENCHMARK(BM_Reverse)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Fade)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_RemoveDc)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Gain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PasteTenMinutesIntoAnHour)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SummaryAfterThatPaste)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UndoOfThatPaste)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
