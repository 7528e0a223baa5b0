// Waveform summary: the cost of one pixel column at whole-file zoom and at one-sample zoom for
// documents of 1 minute and 2 hours (it must not grow with the length), and the update after a
// 1-second edit of the 2-hour document against a full rebuild. 48 kHz stereo.
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "core/ops.h"
#include "core/peaks.h"

namespace {

constexpr int kRate = 48000;
constexpr int kColumns = 1920;  // a full-screen waveform lane

struct Fixture {
  doc::Document document;
  peaks::Summary summary;
};

Fixture& fixture(int64_t seconds) {
  static std::map<int64_t, std::unique_ptr<Fixture>> cache;
  auto& f = cache[seconds];
  if (!f) {
    f = std::make_unique<Fixture>();
    codec::Audio audio;
    audio.rate = kRate;
    audio.channels = ops::generate(ops::Wave::white, 2, kRate, seconds * kRate, 0.0f, -6.0f);
    f->document.adopt(std::move(audio), "", codec::SourceInfo{});
    f->summary.rebuild(f->document);
    f->document.take_changed();
  }
  return *f;
}

int64_t length(const doc::Document& d) { return int64_t(d.channels[0].size()); }

// One lane of columns, each span frames_per_column wide, spread over the whole document.
void columns(benchmark::State& state, int64_t frames_per_column) {
  Fixture& f = fixture(state.range(0));
  const int64_t n = length(f.document);
  const int64_t stride = std::max<int64_t>(1, (n - frames_per_column) / kColumns);
  for (auto _ : state) {
    for (int i = 0; i < kColumns; ++i) {
      const int64_t first = i * stride;
      benchmark::DoNotOptimize(f.summary.column(f.document, 0, first, first + frames_per_column));
    }
  }
  state.counters["per_column"] =
      benchmark::Counter(kColumns, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_column_whole_file(benchmark::State& state) {
  columns(state, length(fixture(state.range(0)).document) / kColumns);
}

void BM_column_one_sample(benchmark::State& state) { columns(state, 1); }

void BM_rebuild(benchmark::State& state) {
  Fixture& f = fixture(state.range(0));
  for (auto _ : state) f.summary.rebuild(f.document);
}

// Overwrites one second in the middle: the length stays, only the touched cells are recomputed.
void BM_update_overwrite(benchmark::State& state) {
  Fixture& f = fixture(state.range(0));
  const Channels second = ops::generate(ops::Wave::pink, 2, kRate, kRate, 0.0f, -3.0f);
  for (auto _ : state) {
    state.PauseTiming();
    f.document.overwrite(length(f.document) / 2, second, 3, "op", f.document.selection);
    f.document.clear_history();
    const doc::Document::Change change = f.document.take_changed();
    state.ResumeTiming();
    f.summary.update(f.document, change);
  }
}

// Inserts one second in the middle, then deletes it again: the length changes, so everything
// from the edit to the end is recomputed.
void BM_update_insert_delete(benchmark::State& state) {
  Fixture& f = fixture(state.range(0));
  const int64_t mid = length(f.document) / 2;
  bool insert = true;
  for (auto _ : state) {
    state.PauseTiming();
    if (insert)
      f.document.replace(mid, 0, ops::generate(ops::Wave::pink, 2, kRate, kRate, 0.0f, -3.0f), "op",
                         f.document.selection);
    else
      f.document.replace(mid, kRate, Channels(2), "op", f.document.selection);
    insert = !insert;
    f.document.clear_history();
    const doc::Document::Change change = f.document.take_changed();
    state.ResumeTiming();
    f.summary.update(f.document, change);
  }
}

constexpr int64_t kMinute = 60, kTwoHours = 2 * 3600;

BENCHMARK(BM_column_whole_file)->ArgName("seconds")->Arg(kMinute)->Arg(kTwoHours);
BENCHMARK(BM_column_one_sample)->ArgName("seconds")->Arg(kMinute)->Arg(kTwoHours);
BENCHMARK(BM_update_overwrite)->ArgName("seconds")->Arg(kTwoHours)->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_update_insert_delete)->ArgName("seconds")->Arg(kTwoHours)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_rebuild)->ArgName("seconds")->Arg(kMinute)->Arg(kTwoHours)->Unit(benchmark::kMillisecond)->Iterations(3);

// Keeps each run's time so that the ratios can be printed at the end of the same run.
class Reporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      ns[r.benchmark_name()] = r.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                               benchmark::GetTimeUnitMultiplier(r.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Reporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  auto ratio = [&](const char* what, const std::string& a, const std::string& b) {
    const auto x = rep.ns.find(a), y = rep.ns.find(b);
    if (x != rep.ns.end() && y != rep.ns.end()) std::printf("%-44s %.4g\n", what, x->second / y->second);
  };
  std::printf("\nRatios\n");
  const std::string two_h = "/seconds:7200";
  ratio("column, whole file: 2 h / 1 min", "BM_column_whole_file" + two_h, "BM_column_whole_file/seconds:60");
  ratio("column, one sample: 2 h / 1 min", "BM_column_one_sample" + two_h, "BM_column_one_sample/seconds:60");
  ratio("rebuild: 2 h / 1 min", "BM_rebuild" + two_h + "/iterations:3", "BM_rebuild/seconds:60/iterations:3");
  ratio("update after 1 s overwrite / rebuild", "BM_update_overwrite" + two_h + "/iterations:20",
        "BM_rebuild" + two_h + "/iterations:3");
  ratio("update after 1 s insert or delete / rebuild", "BM_update_insert_delete" + two_h + "/iterations:6",
        "BM_rebuild" + two_h + "/iterations:3");
  benchmark::Shutdown();
  return 0;
}
