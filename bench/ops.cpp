// Level measurement against libebur128, and the in-place sample operations against a plain copy
// of the same bytes, over one hour of 48 kHz stereo (ORVL_BENCH_SECONDS shortens it).
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "core/ops.h"

#if ORVL_HAVE_EBUR128
#include <ebur128.h>
#endif

namespace {

constexpr int kRate = 48000;

int64_t frames() {
  const char* s = std::getenv("ORVL_BENCH_SECONDS");
  const int64_t seconds = s && std::atoll(s) > 0 ? std::atoll(s) : 3600;
  return seconds * kRate;
}

// The working buffer and a pristine copy of it.
Channels& audio() {
  static Channels a = ops::generate(ops::Wave::pink, 2, kRate, frames(), 0.0f, -18.0f);
  return a;
}
Channels& pristine() {
  static Channels p = audio();
  return p;
}

int64_t bytes() { return int64_t(audio().size() * audio()[0].size() * sizeof(float)); }

void restore() {
  for (size_t c = 0; c < audio().size(); ++c)
    std::memcpy(audio()[c].data(), pristine()[c].data(), audio()[c].size() * sizeof(float));
}

void BM_measure(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ops::measure(audio(), kRate));
  state.SetBytesProcessed(state.iterations() * bytes());
}

// A whole range measured in place, as the level dialogs do, against what they did before: a
// copy of the range first.
void BM_measure_range(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ops::measure(audio(), 0, frames(), 3, kRate));
  state.SetBytesProcessed(state.iterations() * bytes());
}

void BM_measure_copy(benchmark::State& state) {
  for (auto _ : state) {
    const Channels copy = audio();
    benchmark::DoNotOptimize(ops::measure(copy, kRate));
  }
  state.SetBytesProcessed(state.iterations() * bytes());
}

#if ORVL_HAVE_EBUR128
// libebur128 takes interleaved frames; the interleaving is made once, outside the timing.
void BM_ebur128(benchmark::State& state) {
  static const std::vector<float> inter = [] {
    std::vector<float> v(audio()[0].size() * 2);
    for (size_t i = 0; i < audio()[0].size(); ++i) v[2 * i] = audio()[0][i], v[2 * i + 1] = audio()[1][i];
    return v;
  }();
  for (auto _ : state) {
    ebur128_state* st = ebur128_init(2, kRate, EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK);
    ebur128_add_frames_float(st, inter.data(), inter.size() / 2);
    double lufs = 0, peak0 = 0, peak1 = 0;
    ebur128_loudness_global(st, &lufs);
    ebur128_sample_peak(st, 0, &peak0);
    ebur128_sample_peak(st, 1, &peak1);
    benchmark::DoNotOptimize(lufs + peak0 + peak1);
    ebur128_destroy(&st);
  }
  state.SetBytesProcessed(state.iterations() * bytes());
}
#endif

void BM_memcpy(benchmark::State& state) {
  for (auto _ : state) {
    restore();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes());
}

void BM_gain(benchmark::State& state) {
  float level = 6.0206f;
  for (auto _ : state) {
    ops::gain(audio(), level);  // up and down by a factor of two: no drift into denormals
    level = -level;
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes());
}

void BM_fade(benchmark::State& state) {
  const auto shape = static_cast<ops::FadeShape>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    restore();  // repeated fades would sink into denormals
    state.ResumeTiming();
    ops::fade(audio(), state.range(1) != 0, shape);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes());
}

void BM_reverse(benchmark::State& state) {
  for (auto _ : state) {
    ops::reverse(audio());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes());
}

BENCHMARK(BM_measure)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_measure_range)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_measure_copy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
#if ORVL_HAVE_EBUR128
BENCHMARK(BM_ebur128)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
#endif
BENCHMARK(BM_memcpy)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_gain)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();
BENCHMARK(BM_fade)
    ->ArgNames({"shape", "in"})
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_reverse)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

// Keeps each run's time so that the ratios can be printed at the end of the same run.
class Reporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) ms[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  audio();
  pristine();
  Reporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  auto ratio = [&](const std::string& a, const std::string& b) {
    const auto x = rep.ms.find(a), y = rep.ms.find(b);
    if (x != rep.ms.end() && y != rep.ms.end())
      std::printf("%-40s %.2f x %s\n", a.c_str(), x->second / y->second, b.c_str());
  };
  std::printf("\nRatios (time / reference time; below 1 is faster)\n");
  const std::string it3 = "/iterations:3/real_time", it5 = "/iterations:5/real_time",
                    it6 = "/iterations:6/real_time";
  ratio("BM_measure" + it3, "BM_ebur128" + it3);
  ratio("BM_measure_range" + it3, "BM_measure_copy" + it3);
  ratio("BM_gain" + it6, "BM_memcpy" + it5);
  ratio("BM_reverse" + it6, "BM_memcpy" + it5);
  for (int shape = 0; shape < 3; ++shape)
    for (int in : {1, 0})
      ratio("BM_fade/shape:" + std::to_string(shape) + "/in:" + std::to_string(in) + it3,
            "BM_memcpy" + it5);
  benchmark::Shutdown();
  return 0;
}
