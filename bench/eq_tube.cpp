// Real-time figures of the equaliser and the tube rack at 48 kHz stereo, in 1024-frame blocks:
// rtf (seconds of audio per second of processing), worst_block (the slowest block against the
// 21.3 ms a block lasts), worst_block_cpu (the same in the thread's CPU time, which leaves out the
// time the thread was not running: on a busy machine the two differ) and allocs (heap allocations
// while processing; must be 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include <time.h>

#include "effects/eq_dsp.h"
#include "effects/tube_dsp.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocs{0};

constexpr int kBlock = 1024;
constexpr double kRate = 48000;
constexpr double kDeadline = kBlock / kRate;

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

std::vector<float> make_input(int blocks, float amp) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> d(-1, 1);
  std::vector<float> x(2 * static_cast<size_t>(kBlock) * blocks);
  for (size_t i = 0; i < x.size() / 2; ++i) {
    float tone = amp * float(std::sin(2 * 3.14159265358979 * 110 * double(i) / kRate));
    x[2 * i] = tone + 0.1f * amp * d(rng);
    x[2 * i + 1] = 0.8f * tone + 0.1f * amp * d(rng);
  }
  return x;
}

// Runs `process(block, index)` once per benchmark iteration over a looping input and reports the
// counters.
template <class F>
void measure(benchmark::State& state, F process, float amp) {
  const int blocks = 256;
  const std::vector<float> input = make_input(blocks, amp);
  std::vector<float> buf(2 * kBlock);
  double total = 0, worst = 0, worst_cpu = 0;
  long frames = 0, index = 0;
  g_allocs = 0;
  for (auto _ : state) {
    const float* src = input.data() + 2 * static_cast<size_t>(kBlock) * (index % blocks);
    std::copy(src, src + 2 * kBlock, buf.begin());
    g_counting = true;
    const double c0 = thread_cpu_seconds();
    auto t0 = std::chrono::steady_clock::now();
    process(buf.data(), index);
    auto t1 = std::chrono::steady_clock::now();
    const double c1 = thread_cpu_seconds();
    g_counting = false;
    worst_cpu = std::max(worst_cpu, c1 - c0);
    benchmark::DoNotOptimize(buf.data());
    double dt = std::chrono::duration<double>(t1 - t0).count();
    total += dt;
    worst = std::max(worst, dt);
    frames += kBlock;
    ++index;
  }
  state.counters["rtf"] = total > 0 ? static_cast<double>(frames) / kRate / total : 0;
  state.counters["worst_block"] = worst / kDeadline;
  state.counters["worst_block_cpu"] = worst_cpu / kDeadline;
  state.counters["allocs"] = double(g_allocs.load());
  if (g_allocs.load() != 0) state.SkipWithError("heap allocation while processing");
}

void eq_bench(benchmark::State& state, bool worst) {
  eq::Processor p;
  p.set_format(float(kRate), 2);
  eq::Curve c = eq::standard_curve();
  if (worst) {  // every band boosted or cut hard, preamp driving the soft limiter
    for (int i = 0; i < 10; ++i) c.band[i] = i % 2 ? -12.0f : 12.0f;
    c.preamp = 12;
  }
  p.set_curve(c);
  measure(state, [&](float* b, long) { p.process(b, kBlock); }, 0.5f);
}

void tube_bench(benchmark::State& state, bool worst, bool scalar) {
  tube::Rack rack;
  rack.set_format(float(kRate));
  rack.set_scalar_reference(scalar);
  tube::Params p = tube::standard_params();
  if (worst) {
    p.knob[tube::Knob::drive] = 1;
    p.knob[tube::Knob::makeup] = 1;
  }
  rack.set_params(p);
  measure(
      state,
      [&](float* b, long index) {
        if (worst) {  // bias and fat sweep end to end every 24 blocks, the tone knobs follow
          double phase = std::fabs(std::fmod(static_cast<double>(index) / 12.0, 2.0) - 1.0);
          p.knob[tube::Knob::bias] = float(phase);
          p.knob[tube::Knob::fat] = float(1 - phase);
          for (int k = tube::Knob::bass; k <= tube::Knob::presence; ++k) p.knob[k] = float(phase);
          rack.set_params(p);
        }
        rack.process(b, kBlock);
      },
      worst ? 1.0f : 0.3f);
}

void BM_EqDefault(benchmark::State& s) { eq_bench(s, false); }
void BM_EqWorst(benchmark::State& s) { eq_bench(s, true); }
void BM_TubeDefault(benchmark::State& s) { tube_bench(s, false, false); }
void BM_TubeWorst(benchmark::State& s) { tube_bench(s, true, false); }
void BM_TubeWorstScalarReference(benchmark::State& s) { tube_bench(s, true, true); }

BENCHMARK(BM_EqDefault)->MinTime(0.5);
BENCHMARK(BM_EqWorst)->MinTime(0.5);
BENCHMARK(BM_TubeDefault)->MinTime(1.0);
BENCHMARK(BM_TubeWorst)->MinTime(1.0);
BENCHMARK(BM_TubeWorstScalarReference)->MinTime(1.0);

}  // namespace

// Counting replacements of the global allocation functions (malloc and free beneath).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocs.fetch_add(1, std::memory_order_relaxed);
  if (n == 0) n = 1;
  if (void* p = std::malloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

BENCHMARK_MAIN();
