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

// Resampling by the inverse ratio: the pitch follows the tempo. The rate pair is kept within
// the resampler's int range, to a tenth of a hertz when thousandths do not fit.
bool change_by_resampling(Channels& channels, int rate, double ratio, const Progress& progress) {
  int64_t from = std::llround(rate * 1000.0 / ratio), to = static_cast<int64_t>(rate) * 1000;
  if (from >= (1LL << 31) || to >= (1LL << 31)) {
    from = std::llround(rate * 10.0 / ratio);
    to = static_cast<int64_t>(rate) * 10;
  }
  if (from >= (1LL << 31) || to >= (1LL << 31) || from < 1) return false;
  return resample(channels, static_cast<int>(from), static_cast<int>(to), progress);
}

// The fixed figures of one pitch-keeping stretch.
struct Plan {
  int64_t n = 0;        // input frames
  int w_len = 0;        // segment length, even
  int hop = 0;          // output distance of segments, half a segment
  int64_t radius = 0;   // how far the search may move a segment from its nominal place
  int64_t out_len = 0;  // output frames
  int64_t nseg = 0;     // the last segment's index at most
  double h_in = 0;      // nominal input distance of segments
};

// False when the channels differ in length or are shorter than two segments.
bool plan_for(const Channels& channels, int rate, double ratio, Plan* plan) {
  Plan p;
  p.n = static_cast<int64_t>(channels[0].size());
  for (const auto& ch : channels)
    if (static_cast<int64_t>(ch.size()) != p.n) return false;
  p.w_len = (static_cast<int>(rate * 0.046) + 1) & ~1;
  p.hop = p.w_len / 2;
  if (p.w_len < 2 || p.n < 2LL * p.w_len) return false;
  p.radius = static_cast<int64_t>(rate * 0.011);
  p.out_len = std::llround(static_cast<double>(p.n) * ratio);
  p.nseg = p.out_len / p.hop;
  p.h_in = p.hop / ratio;
  *plan = p;
  return true;
}

// The mean of the channels, which the similarity search looks at.
std::vector<float> mono_of(const Channels& channels, int64_t n) {
  const size_t count = channels.size();
  std::vector<float> mono(static_cast<size_t>(n), 0.0f);
  for (const auto& ch : channels)
    for (int64_t i = 0; i < n; ++i) mono[i] += ch[i] / static_cast<float>(count);
  return mono;
}

// Adds the windowed input segment from s to every output channel at at, and the window to wsum.
void add_segment(const Channels& channels, int64_t s, int64_t at, const std::vector<float>& window,
                 Channels& out, std::vector<float>& wsum) {
  const int w_len = static_cast<int>(window.size());
  for (size_t c = 0; c < channels.size(); ++c) {
    const float* x = channels[c].data() + s;
    float* y = out[c].data() + at;
    for (int i = 0; i < w_len; ++i) y[i] += window[i] * x[i];
  }
  for (int i = 0; i < w_len; ++i) wsum[at + i] += window[i];
}

// Where in lo..hi a segment best continues the one that started at s: every third place first,
// then each place next to the best of those.
int64_t best_continuation(const std::vector<float>& mono, int64_t lo, int64_t hi, int64_t reference,
                          int hop) {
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
  int64_t next = coarse;
  for (int64_t c = std::max(lo, coarse - 3); c <= std::min(hi, coarse + 3); ++c) {
    const double v = similarity(mono, c, reference, hop, 1);
    if (v > best) {
      best = v;
      next = c;
    }
  }
  return next;
}

// Where the segment after segment k (placed from s) starts: its nominal place, moved within the
// search radius to where it best continues the audio that follows s + hop.
int64_t next_start(const Plan& p, const std::vector<float>& mono, int64_t k, int64_t s) {
  const int64_t nominal = std::llround(static_cast<double>(k + 1) * p.h_in);
  const int64_t reference = s + p.hop;
  int64_t next = nominal;
  const int64_t lo = std::max<int64_t>(0, nominal - p.radius);
  const int64_t hi = std::min<int64_t>(p.n - p.w_len - 1, nominal + p.radius);
  if (reference + p.hop <= p.n && lo <= hi)
    next = best_continuation(mono, lo, hi, reference, p.hop);
  return std::clamp<int64_t>(next, 0, p.n - p.w_len);
}

// Divides the overlapped sum by the summed windows and cuts each channel to the output length.
void normalize(Channels& out, const std::vector<float>& wsum, int64_t out_len) {
  for (std::vector<float>& y : out) {
    for (int64_t i = 0; i < out_len; ++i) y[i] = wsum[i] > 0.001f ? y[i] / wsum[i] : 0.0f;
    y.resize(static_cast<size_t>(out_len));
  }
}

bool change_keeping_pitch(Channels& channels, int rate, double ratio, const Progress& progress) {
  Plan p;
  if (!plan_for(channels, rate, ratio, &p)) return false;
  const std::vector<float> window = dsp::hann(p.w_len, p.w_len);
  const std::vector<float> mono = mono_of(channels, p.n);
  Channels out(channels.size(), std::vector<float>(static_cast<size_t>(p.out_len + p.w_len), 0.0f));
  std::vector<float> wsum(static_cast<size_t>(p.out_len + p.w_len), 0.0f);
  int64_t start = 0;
  for (int64_t k = 0;; ++k) {
    const int64_t at = k * p.hop;
    const int64_t s = std::clamp<int64_t>(start, 0, p.n - p.w_len);
    add_segment(channels, s, at, window, out, wsum);
    if (k % 64 == 0 && progress &&
        !progress(static_cast<double>(k) / static_cast<double>(p.nseg + 1)))
      return false;
    if (k == p.nseg || (k + 1) * p.hop >= p.out_len) break;
    start = next_start(p, mono, k, s);
  }
  normalize(out, wsum, p.out_len);
  channels = std::move(out);
  return true;
}

}  // namespace

bool change_tempo(Channels& channels, int rate, double ratio, bool keep_pitch,
                  const Progress& progress) {
  if (channels.empty() || ratio <= 0 || std::fabs(ratio - 1) < 1e-6) return true;
  if (!keep_pitch) return change_by_resampling(channels, rate, ratio, progress);
  return change_keeping_pitch(channels, rate, ratio, progress);
}

}  // namespace ops
