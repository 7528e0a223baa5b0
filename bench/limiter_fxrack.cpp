// Cost of the lookahead limiter and the effects rack at 48 kHz stereo in 1024-frame
// blocks: real-time factor (counter "rtf": seconds of audio per second), the slowest block
// against the 21.3 ms a block lasts ("worst_ms", "deadline_pct") and the allocations made
// while processing ("allocs", counted by the replaced operator new below; must be 0).
//
// `bench_limiter_fxrack --raw FILE [PRESET]` instead limits a raw interleaved stereo
// float file at 48 kHz (a limiter preset key, default "lpreset_max") and prints the
// seconds it took; bench/alimiter_compare.sh uses it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "effects/fxstudio_dsp.h"
#include "effects/limiter_dsp.h"
#include "tests/effects/rack_signals.h"

namespace {

std::atomic<long> g_allocs{0};

void* counted_alloc(std::size_t n, std::size_t align = 0) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  void* p = align ? std::aligned_alloc(align, (n + align - 1) / align * align)
                  : std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void* operator new(std::size_t n, std::align_val_t a) { return counted_alloc(n, std::size_t(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return counted_alloc(n, std::size_t(a)); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

using racktest::noise;

constexpr int kRate = 48000;
constexpr int kBlock = 1024;
constexpr double kDeadlineMs = 1000.0 * kBlock / kRate;

template <class Rack>
void measure(benchmark::State& state, Rack& rack, const std::vector<float>& in) {
  std::vector<float> buf(2 * kBlock);
  const size_t blocks = in.size() / buf.size();
  for (size_t b = 0; b < blocks; ++b) {  // warm up: steady state, every buffer touched
    std::copy_n(in.begin() + long(b * buf.size()), buf.size(), buf.begin());
    rack.process(buf.data(), kBlock);
  }
  const long allocs0 = g_allocs.load();
  double worst = 0;
  size_t b = 0;
  for (auto _ : state) {
    std::copy_n(in.begin() + long(b * buf.size()), buf.size(), buf.begin());
    b = (b + 1) % blocks;
    const auto t0 = std::chrono::steady_clock::now();
    rack.process(buf.data(), kBlock);
    const auto t1 = std::chrono::steady_clock::now();
    worst = std::max(worst, std::chrono::duration<double, std::milli>(t1 - t0).count());
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  const long allocs = g_allocs.load() - allocs0;  // before the counters allocate
  const double audio_s = double(state.iterations()) * kBlock / kRate;
  state.counters["rtf"] = benchmark::Counter(audio_s, benchmark::Counter::kIsRate);
  state.counters["worst_ms"] = worst;
  state.counters["deadline_pct"] = 100 * worst / kDeadlineMs;
  state.counters["allocs"] = double(allocs);
}

lim::Params lim_preset(const char* key) {
  return lim::presets()[size_t(lim::find_preset(key))].params;
}

void BM_limiter_default(benchmark::State& state) {
  lim::Rack rack;
  rack.set_params(lim::standard_params());
  measure(state, rack, noise(kRate, 0.5f));
}

// Full-scale noise into +14 dB with the side-chain filter: every frame is limited, so
// every logarithm and power is taken, and both stages run the true-peak detector.
void BM_limiter_worst(benchmark::State& state) {
  lim::Rack rack;
  rack.set_params(lim_preset("preset_night"));
  measure(state, rack, noise(kRate, 1.f));
}

void BM_fxrack_default(benchmark::State& state) {
  fxs::Rack rack;
  rack.set_params(fxs::standard_params());
  rack.settle();
  measure(state, rack, noise(kRate, 0.5f));
}

void BM_fxrack_dreamy(benchmark::State& state) {
  fxs::Rack rack;
  rack.set_params(fxs::presets()[size_t(fxs::find_preset("preset_dreamy"))].params);
  rack.settle();
  measure(state, rack, noise(kRate, 0.5f));
}

// Every module on: the worst case the rack can be set to.
void BM_fxrack_all_modules(benchmark::State& state) {
  fxs::Params p = fxs::clean_params();
  for (auto& m : p.module) m.on = true;
  fxs::Rack rack;
  rack.set_params(p);
  rack.settle();
  measure(state, rack, noise(kRate, 1.f));
}

BENCHMARK(BM_limiter_default)->MinTime(1.0);
BENCHMARK(BM_limiter_worst)->MinTime(1.0);
BENCHMARK(BM_fxrack_default)->MinTime(1.0);
BENCHMARK(BM_fxrack_dreamy)->MinTime(1.0);
BENCHMARK(BM_fxrack_all_modules)->MinTime(1.0);

int limit_raw_file(const char* path, const char* key) {
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    std::fprintf(stderr, "cannot open %s\n", path);
    return 1;
  }
  const int p = lim::find_preset(key);
  if (p < 0) {
    std::fprintf(stderr, "no limiter preset %s\n", key);
    std::fclose(f);
    return 1;
  }
  lim::Rack rack;
  rack.set_params(lim::presets()[size_t(p)].params);
  std::vector<float> buf(2 * kBlock);
  double busy = 0;
  long frames = 0;
  size_t got;
  while ((got = std::fread(buf.data(), sizeof(float), buf.size(), f)) >= 2) {
    const int n = int(got / 2);
    const auto t0 = std::chrono::steady_clock::now();
    rack.process(buf.data(), n);
    busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    frames += n;
    benchmark::DoNotOptimize(buf.data());
  }
  std::fclose(f);
  std::printf("frames %ld processing %.3f s rtf %.1f\n", frames, busy, double(frames) / double(kRate) / busy);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--raw") == 0)
    return limit_raw_file(argv[2], argc >= 4 ? argv[3] : "lpreset_max");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
