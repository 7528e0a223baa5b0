// Tempo change: pitch-keeping overlap-add of 46 ms Hann segments placed where they best continue
// the previous one, or plain resampling when the pitch may follow.
#include <algorithm>
#include <cmath>

#include "core/dsp.h"
#include "core/ops_tempo.h"

namespace ops {
namespace {

double similarity(const std::vector<float>& mono, int64_t s, int64_t p, int hop, int step) {
  double dot = 0, energy = 0;
  for (int i = 0; i < hop; i += step) {
    const double a = mono[s + i];
    dot += a * mono[p + i];
    energy += a * a;
  }
  return energy > 1e-12 ? dot / std::sqrt(energy) : 0;
}

}  // namespace

bool change_tempo(Channels& channels, int rate, double ratio, bool keep_pitch,
                  const Progress& progress) {
  if (channels.empty() || ratio <= 0 || std::fabs(ratio - 1) < 1e-6) return true;
  if (!keep_pitch) {
    int64_t from = std::llround(rate * 1000.0 / ratio), to = static_cast<int64_t>(rate) * 1000;
    if (from >= (1LL << 31) || to >= (1LL << 31)) {
      from = std::llround(rate * 10.0 / ratio);
      to = static_cast<int64_t>(rate) * 10;
    }
    if (from >= (1LL << 31) || to >= (1LL << 31) || from < 1) return false;
    return resample(channels, static_cast<int>(from), static_cast<int>(to), progress);
  }

  const int64_t n = static_cast<int64_t>(channels[0].size());
  for (const auto& ch : channels)
    if (static_cast<int64_t>(ch.size()) != n) return false;
  const int w_len = (static_cast<int>(rate * 0.046) + 1) & ~1;
  const int hop = w_len / 2;
  if (w_len < 2 || n < 2LL * w_len) return false;
  const std::vector<float> window = dsp::hann(w_len, w_len);
  const int64_t radius = static_cast<int64_t>(rate * 0.011);
  const int64_t out_len = std::llround(static_cast<double>(n) * ratio);
  const size_t count = channels.size();
  std::vector<float> mono(static_cast<size_t>(n), 0.0f);
  for (const auto& ch : channels)
    for (int64_t i = 0; i < n; ++i) mono[i] += ch[i] / static_cast<float>(count);
  Channels out(count, std::vector<float>(static_cast<size_t>(out_len + w_len), 0.0f));
  std::vector<float> wsum(static_cast<size_t>(out_len + w_len), 0.0f);
  const int64_t nseg = out_len / hop;
  const double h_in = hop / ratio;

  int64_t start = 0;
  for (int64_t k = 0;; ++k) {
    const int64_t at = k * hop;
    const int64_t s = std::clamp<int64_t>(start, 0, n - w_len);
    for (size_t c = 0; c < count; ++c) {
      const float* x = channels[c].data() + s;
      float* y = out[c].data() + at;
      for (int i = 0; i < w_len; ++i) y[i] += window[i] * x[i];
    }
    for (int i = 0; i < w_len; ++i) wsum[at + i] += window[i];
    if (k % 64 == 0 && progress &&
        !progress(static_cast<double>(k) / static_cast<double>(nseg + 1)))
      return false;
    if (k == nseg || (k + 1) * hop >= out_len) break;

    const int64_t nominal = std::llround(static_cast<double>(k + 1) * h_in);
    const int64_t reference = s + hop;
    int64_t next = nominal;
    const int64_t lo = std::max<int64_t>(0, nominal - radius);
    const int64_t hi = std::min<int64_t>(n - w_len - 1, nominal + radius);
    if (reference + hop <= n && lo <= hi) {
      double best = -1e300;
      int64_t coarse = lo;
      for (int64_t c = lo; c <= hi; c += 3) {
        const double v = similarity(mono, c, reference, hop, 3);
        if (v > best) {
          best = v;
          coarse = c;
        }
      }
      best = -1e300;
      next = coarse;
      for (int64_t c = std::max(lo, coarse - 3); c <= std::min(hi, coarse + 3); ++c) {
        const double v = similarity(mono, c, reference, hop, 1);
        if (v > best) {
          best = v;
          next = c;
        }
      }
    }
    start = std::clamp<int64_t>(next, 0, n - w_len);
  }

  for (size_t c = 0; c < count; ++c) {
    std::vector<float>& y = out[c];
    for (int64_t i = 0; i < out_len; ++i) y[i] = wsum[i] > 0.001f ? y[i] / wsum[i] : 0.0f;
    y.resize(static_cast<size_t>(out_len));
  }
  channels = std::move(out);
  return true;
}

}  // namespace ops
