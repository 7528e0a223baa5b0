// Resampling against libsoxr (HQ) on 10 minutes of stereo, with the pass-band edge and alias
// rejection of both measured side by side; tempo detection and tempo change per minute of audio.
#include <benchmark/benchmark.h>
#include <soxr.h>

#include <cmath>
#include <cstdio>

#include "core/ops_tempo.h"
#include "core/test_signals.h"

namespace {

Channels noise_stereo(size_t frames) {
  Channels c(2, std::vector<float>(frames));
  uint32_t s = 1;
  for (auto& ch : c)
    for (float& v : ch) {
      s = s * 1664525u + 1013904223u;
      v = (static_cast<float>(s) / 4294967296.0f - 0.5f) * 0.5f;
    }
  return c;
}

Channels soxr_resample(const Channels& in, int from, int to) {
  Channels out;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
  for (const auto& ch : in) {
    std::vector<float> o(static_cast<size_t>(std::llround(double(ch.size()) * double(to) / from)) + 64);
    size_t done = 0;
    soxr_oneshot(from, to, 1, ch.data(), ch.size(), nullptr, o.data(), o.size(), &done, &io, &q, nullptr);
    o.resize(done);
    out.push_back(std::move(o));
  }
  return out;
}

void BM_Resample(benchmark::State& state, bool soxr) {
  const int from = static_cast<int>(state.range(0)), to = static_cast<int>(state.range(1));
  const Channels src = noise_stereo(static_cast<size_t>(from) * 600);
  for (auto _ : state) {
    Channels c = src;
    if (soxr)
      c = soxr_resample(c, from, to);
    else
      ops::resample(c, from, to);
    benchmark::DoNotOptimize(c[0].data());
  }
  state.counters["audio_s_per_s"] = benchmark::Counter(600.0, benchmark::Counter::kIsIterationInvariantRate);
}

// Gain of a sine after conversion, in dB, for the quality figures printed once at start.
double tone_gain_db(bool soxr, int from, int to, double freq) {
  Channels c(1, std::vector<float>(static_cast<size_t>(from)));
  test_signals::add_tone(c, from, freq, 0.5f);
  if (soxr)
    c = soxr_resample(c, from, to);
  else
    ops::resample(c, from, to);
  const double amp = test_signals::goertzel_amp(c[0], to, freq, c[0].size() / 4) ;
  return 20 * std::log10(std::max(amp, 1e-12) / 0.5);
}

void print_quality() {
  for (bool soxr : {false, true}) {
    const char* who = soxr ? "soxr HQ" : "ops::resample";
    // Pass-band edge: highest tone within 0.1 dB going 48k -> 44.1k.
    double edge = 0;
    for (double f = 15000; f < 22050; f += 50)
      if (std::fabs(tone_gain_db(soxr, 48000, 44100, f)) <= 0.1) edge = f;
    // Alias rejection: a 23 kHz tone at 48k must vanish at 44.1k (it would alias to 21.1 kHz).
    Channels c(1, std::vector<float>(48000));
    test_signals::add_tone(c, 48000, 23000, 0.5f);
    if (soxr) c = soxr_resample(c, 48000, 44100); else ops::resample(c, 48000, 44100);
    const double alias = test_signals::goertzel_amp(c[0], 44100, 44100 - 23000, 11025);
    std::printf("%-14s 48k->44.1k pass-band edge (0.1 dB) %.0f Hz, 23 kHz alias %.1f dB\n", who, edge,
                20 * std::log10(std::max(alias, 1e-12) / 0.5));
  }
}

void BM_DetectBpm(benchmark::State& state) {
  const Channels a = test_signals::click_track(120);  // 30 s
  for (auto _ : state) benchmark::DoNotOptimize(ops::detect_bpm(a, 44100).bpm);
  state.counters["minutes_per_s"] = benchmark::Counter(0.5, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ChangeTempo(benchmark::State& state) {
  const Channels src = test_signals::kick_track();  // 20 s
  for (auto _ : state) {
    Channels c = src;
    ops::change_tempo(c, 44100, 0.9375, true);
    benchmark::DoNotOptimize(c[0].data());
  }
  state.counters["minutes_per_s"] = benchmark::Counter(20.0 / 60, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Resample, ours, false)->Args({44100, 48000})->Args({48000, 44100})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Resample, soxr_hq, true)->Args({44100, 48000})->Args({48000, 44100})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectBpm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeTempo)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  print_quality();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
