// Level and loudness measurement of ops: BS.1770 integrated loudness, the per-channel statistics
// of ops::measure, and loudness normalising.
//
// Speed: the K-weighting filters are recursive, so one channel is bound by the latency of its
// filter chain. Two channels run side by side in the two lanes of a vector, each lane computing
// exactly what a scalar filter would. The second lane trails the first by one 100 ms step, so
// that the second channel's squares are added onto step energies the first channel has already
// completed, in the same order as filtering the channels one after the other. The statistics of
// ops::measure ride along in the same pass, so every sample is read once.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/ops.h"
#include "core/simd2.h"

namespace ops {

namespace {

using simd2::V2;

constexpr float kFloorDb = -144.0f;
constexpr float kSilentLevel = 1e-7f;
constexpr float kClipLevel = 0.9999f;
constexpr int kMinRate = 8000;

struct Section {
  double b0, b1, b2, a1, a2;
};

struct KWeighting {
  Section shelf, high_pass;
};

KWeighting k_weighting(int rate) {
  const double fs = static_cast<double>(rate);
  KWeighting k{};
  {
    const double K = std::tan(5284.078578647628 / fs);
    const double Q = 0.7071752369554196;
    const double Vh = 1.5848647011308556;
    const double Vb = 1.2587209302325617;
    const double a0 = 1.0 + K / Q + K * K;
    k.shelf.b0 = (Vh + Vb * K / Q + K * K) / a0;
    k.shelf.b1 = 2.0 * (K * K - Vh) / a0;
    k.shelf.b2 = (Vh - Vb * K / Q + K * K) / a0;
    k.shelf.a1 = 2.0 * (K * K - 1.0) / a0;
    k.shelf.a2 = (1.0 - K / Q + K * K) / a0;
  }
  {
    const double K = std::tan(119.8061151453059 / fs);
    const double Q = 0.5003270373238773;
    const double a0 = 1.0 + K / Q + K * K;
    // The numerator 1, -2, 1 is not divided by a0; run_step builds it in.
    k.high_pass.b0 = 1.0;
    k.high_pass.b1 = -2.0;
    k.high_pass.b2 = 1.0;
    k.high_pass.a1 = 2.0 * (K * K - 1.0) / a0;
    k.high_pass.a2 = (1.0 - K / Q + K * K) / a0;
  }
  return k;
}

struct LaneSection {
  V2 b0, b1, b2, a1, a2;
  explicit LaneSection(const Section& s)
      : b0(simd2::broadcast(s.b0)),
        b1(simd2::broadcast(s.b1)),
        b2(simd2::broadcast(s.b2)),
        a1(simd2::broadcast(s.a1)),
        a2(simd2::broadcast(s.a2)) {}
};

// Two channels' filter states, energy accumulators and statistics, one per lane.
struct Lanes {
  LaneSection shelf;
  V2 hp_a1, hp_a2;  // the high pass's numerator is 1, -2, 1
  V2 s1 = simd2::broadcast(0), s2 = simd2::broadcast(0), t1 = simd2::broadcast(0),
     t2 = simd2::broadcast(0);
  V2 peak = simd2::broadcast(0), sum = simd2::broadcast(0), sum_sq = simd2::broadcast(0);
  V2 clipped = simd2::broadcast(0);  // whole counts, exact in a double
  explicit Lanes(const KWeighting& k)
      : shelf(k.shelf),
        hp_a1(simd2::broadcast(k.high_pass.a1)),
        hp_a2(simd2::broadcast(k.high_pass.a2)) {}
};

// Filters count samples of each active lane (an idle lane is fed zeros, which keep a zero filter
// state at zero and add nothing) and returns the sums of their squares added onto acc.
template <bool kLane0, bool kLane1>
V2 run_step(Lanes& L, const float* x0, const float* x1, int64_t count, V2 acc) {
  const V2 clip_level = simd2::broadcast(kClipLevel);
  const V2 zero = simd2::broadcast(0), one = simd2::broadcast(1);
  V2 s1 = L.s1, s2 = L.s2, t1 = L.t1, t2 = L.t2;
  V2 peak = L.peak, sum = L.sum, sum_sq = L.sum_sq;
  V2 clipped = L.clipped;
  const LaneSection& sh = L.shelf;
  const V2 a1 = L.hp_a1, a2 = L.hp_a2;
  for (int64_t i = 0; i < count; ++i) {
    const V2 x = simd2::set(kLane0 ? static_cast<double>(x0[i]) : 0.0,
                            kLane1 ? static_cast<double>(x1[i]) : 0.0);
    const V2 mag = simd2::abs(x);
    peak = simd2::select(mag > peak, mag, peak);  // a NaN never raises the peak
    clipped += simd2::select(mag >= clip_level, one, zero);
    sum += x;
    sum_sq += x * x;
    const V2 y = sh.b0 * x + s1;
    s1 = sh.b1 * x - sh.a1 * y + s2;
    s2 = sh.b2 * x - sh.a2 * y;
    // 1 * y and -2 * y are exact, so this is the general section with b = 1, -2, 1.
    const V2 z = y + t1;
    t1 = -2.0 * y - a1 * z + t2;
    t2 = y - a2 * z;
    acc += z * z;
  }
  L.s1 = s1, L.s2 = s2, L.t1 = t1, L.t2 = t2;
  L.peak = peak, L.sum = sum, L.sum_sq = sum_sq, L.clipped = clipped;
  return acc;
}

struct Stats {
  float peak = 0.0f;
  int64_t clipped = 0;
  double sum = 0.0;
  double sum_sq = 0.0;
  int64_t count = 0;
};

void add_stats(Stats& st, const float* x, int64_t n) {
  float peak = st.peak;
  int64_t clipped = st.clipped;
  double sum = st.sum, sum_sq = st.sum_sq;
  for (int64_t i = 0; i < n; ++i) {
    const float mag = std::fabs(x[i]);
    if (mag > peak) peak = mag;
    if (mag >= kClipLevel) ++clipped;
    const double v = static_cast<double>(x[i]);
    sum += v;
    sum_sq += v * v;
  }
  st.peak = peak, st.clipped = clipped, st.sum = sum, st.sum_sq = sum_sq;
  st.count += n;
}

// Adds the K-weighted squares of channels a and b (b may be null) to the step energies E, one per
// step of `step` samples, and, when stats is given, leaves there the statistics of the filtered
// samples of each.
void filter_pair(const KWeighting& k, const float* a, const float* b, int64_t step, int64_t steps,
                 std::vector<double>& E, Stats* stats) {
  Lanes L(k);
  for (int64_t s = 0; s <= steps; ++s) {
    const bool on0 = s < steps;
    const bool on1 = b && s >= 1;
    const float* x0 = a + s * step;
    const float* x1 = on1 ? b + (s - 1) * step : nullptr;
    V2 acc = simd2::set(on0 ? E[s] : 0.0, on1 ? E[s - 1] : 0.0);
    if (on0 && on1) acc = run_step<true, true>(L, x0, x1, step, acc);
    else if (on0) acc = run_step<true, false>(L, x0, x1, step, acc);
    else if (on1) acc = run_step<false, true>(L, x0, x1, step, acc);
    if (on0) E[s] = simd2::lane0(acc);
    if (on1) E[s - 1] = simd2::lane1(acc);
  }
  if (!stats) return;
  for (int lane = 0; lane < (b ? 2 : 1); ++lane) {
    Stats& st = stats[lane];
    st.peak = static_cast<float>(simd2::lane(L.peak, lane));
    st.clipped = static_cast<int64_t>(simd2::lane(L.clipped, lane));
    st.sum = simd2::lane(L.sum, lane);
    st.sum_sq = simd2::lane(L.sum_sq, lane);
    st.count = steps * step;
  }
}

// Channels read in place: a pointer to the first sample of each and its length.
struct Planar {
  std::vector<const float*> data;
  std::vector<int64_t> sizes;
};

Planar planar(const Channels& channels) {
  Planar p;
  for (const auto& ch : channels) {
    p.data.push_back(ch.data());
    p.sizes.push_back(static_cast<int64_t>(ch.size()));
  }
  return p;
}

// The step length when the audio can be measured, else 0.
int64_t step_length(const Planar& audio, int rate) {
  if (audio.data.empty() || rate < kMinRate) return 0;
  const int64_t step = rate / 10;
  const int64_t n = audio.sizes[0];
  if (n < 4 * step) return 0;
  // A shorter channel would be read past its end; such audio is not measurable.
  for (int64_t size : audio.sizes)
    if (size < n) return 0;
  return step;
}

// Step energies of all channels; stats (two slots) receives the first two channels' statistics
// over the filtered samples.
std::vector<double> step_energies(const Planar& audio, int rate, int64_t step, Stats* stats) {
  const int64_t steps = audio.sizes[0] / step;
  const KWeighting k = k_weighting(rate);
  std::vector<double> E(static_cast<size_t>(steps), 0.0);
  for (size_t c = 0; c < audio.data.size(); c += 2) {
    const float* a = audio.data[c];
    const float* b = c + 1 < audio.data.size() ? audio.data[c + 1] : nullptr;
    filter_pair(k, a, b, step, steps, E, c == 0 ? stats : nullptr);
  }
  return E;
}

float gated_loudness(const std::vector<double>& E, int64_t step) {
  const size_t steps = E.size();
  std::vector<double> z(steps - 3);
  const double scale = 4.0 * static_cast<double>(step);
  for (size_t j = 0; j + 3 < steps; ++j) z[j] = (E[j] + E[j + 1] + E[j + 2] + E[j + 3]) / scale;
  auto loudness = [](double e) { return 10.0 * std::log10(e) - 0.691; };

  double sum = 0.0;
  int64_t count = 0;
  for (double e : z)
    if (e > 0.0 && loudness(e) > -70.0) sum += e, ++count;
  if (count == 0) return kFloorDb;
  const double gate = loudness(sum / static_cast<double>(count)) - 10.0;

  sum = 0.0;
  count = 0;
  for (double e : z) {
    if (e <= 0.0) continue;
    const double l = loudness(e);
    if (l > -70.0 && l > gate) sum += e, ++count;
  }
  if (count == 0) return kFloorDb;
  return static_cast<float>(loudness(sum / static_cast<double>(count)));
}

float level_db(double v) {
  const float f = static_cast<float>(v);
  return f <= kSilentLevel ? kFloorDb : 20.0f * std::log10(f);
}

// The measurement of ops::measure over channels read in place.
Measurement measure_planar(const Planar& audio, int rate) {
  Measurement m;
  m.channels = static_cast<int>(std::min<size_t>(audio.data.size(), 2));
  Stats stats[2];
  const int64_t step = step_length(audio, rate);
  if (step > 0) m.lufs = gated_loudness(step_energies(audio, rate, step, stats), step);
  for (int c = 0; c < m.channels; ++c) {
    Stats& st = stats[c];
    // What the loudness pass did not cover: the partial last step, or all of it.
    add_stats(st, audio.data[c] + st.count, audio.sizes[c] - st.count);
    if (st.count == 0) continue;
    const double n = static_cast<double>(st.count);
    m.peak_db[c] = level_db(st.peak);
    m.rms_db[c] = level_db(std::sqrt(st.sum_sq / n));
    m.dc[c] = static_cast<float>(st.sum / n);
    m.clipped[c] = st.clipped;
  }
  return m;
}

}  // namespace

float integrated_lufs(const Channels& channels, int rate) {
  const Planar audio = planar(channels);
  const int64_t step = step_length(audio, rate);
  if (step == 0) return kFloorDb;
  return gated_loudness(step_energies(audio, rate, step, nullptr), step);
}

Measurement measure(const Channels& channels, int rate) { return measure_planar(planar(channels), rate); }

Measurement measure(const Channels& channels, int64_t start, int64_t count, int mask, int rate) {
  const int64_t length = channels.empty() ? 0 : static_cast<int64_t>(channels[0].size());
  start = std::clamp<int64_t>(start, 0, length);
  count = std::clamp<int64_t>(count, 0, length - start);
  Planar audio;
  for (size_t c = 0; c < channels.size() && c < 31; ++c) {
    if (!(mask & (1 << c))) continue;
    audio.data.push_back(channels[c].data() + start);
    audio.sizes.push_back(count);
  }
  return measure_planar(audio, rate);
}

float normalize_loudness(Channels& channels, int rate, float target_lufs) {
  const float loudness = integrated_lufs(channels, rate);
  if (loudness <= kFloorDb) return std::numeric_limits<float>::quiet_NaN();
  const float diff = target_lufs - loudness;
  gain(channels, diff);
  return diff;
}

}  // namespace ops
