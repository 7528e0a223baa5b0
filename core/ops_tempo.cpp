// Tempo and beat detection: spectral flux in 24 log bands, detrended onset function,
// autocorrelation, a harmonic comb under a tempo prior, half-tempo test, period refinement,
// beat phase, bass-drum onsets refined on a 150 Hz envelope, and grid alignment to the kicks.
#include "core/ops_tempo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/dsp.h"
#include "core/fft.h"

namespace ops {
namespace {

constexpr int kFrame = 1024;
constexpr int kBands = 24;

struct Comb {
  const std::vector<double>& acf;
  int maxlag;

  double a(double lag) const {
    if (lag < 1) return 0;
    const int i = static_cast<int>(lag);
    const double weight = 1.0 - 0.15 * std::fabs(lag - i - 0.5);
    return weight * std::max(acf[i], acf[i + 1]);
  }

  double score(double lag) const {
    const double m = maxlag;
    if (lag >= m) return 0;
    if (2 * lag >= m) return a(lag);
    if (3 * lag >= m) return (a(lag) + a(2 * lag) / 2) / 1.5;
    if (4 * lag >= m) return (a(lag) + a(2 * lag) / 2 + a(3 * lag) / 3) / 1.8333333333333333;
    return (a(lag) + a(2 * lag) / 2 + a(3 * lag) / 3 + a(4 * lag) / 4) / 2.083333333333333;
  }
};

// Onset flux of every frame, over all bands and over the bass bands. False when cancelled.
bool spectral_flux(const Channels& channels, int rate, int hop, int frames, std::vector<double>& flux,
                   std::vector<double>& low, const Progress& progress) {
  const std::vector<float> window = dsp::hann(kFrame, kFrame - 1);
  int edge[kBands + 1];
  for (int z = 0; z <= kBands; ++z) {
    const int e = static_cast<int>(std::pow(266.6666666666667, z / 24.0) * 30 * 1024 / rate);
    edge[z] = std::clamp(e, 1, 512);
  }
  int low_bands = 2;
  for (int z = 1; z <= kBands; ++z)
    if (static_cast<double>(edge[z]) * rate / 1024 <= 150) low_bands = std::max(low_bands, z);

  const size_t count = channels.size();
  float re[kFrame], im[kFrame];
  double previous[kBands] = {};
  flux.assign(frames, 0.0);
  low.assign(frames, 0.0);
  for (int f = 0; f < frames; ++f) {
    const size_t at = static_cast<size_t>(f) * hop;
    for (int i = 0; i < kFrame; ++i) {
      float sum = 0;
      for (const auto& ch : channels) sum += ch[at + i];
      re[i] = sum / static_cast<float>(count) * window[i];
      im[i] = 0;
    }
    fft::transform(re, im, kFrame, false);
    for (int z = 0; z < kBands; ++z) {
      const int lo = edge[z], hi = edge[z + 1];
      double energy = 0;
      if (hi <= lo + 1) {
        energy = static_cast<double>(re[lo]) * re[lo] + static_cast<double>(im[lo]) * im[lo];
      } else {
        for (int k = lo; k < hi; ++k)
          energy += static_cast<double>(re[k]) * re[k] + static_cast<double>(im[k]) * im[k];
      }
      const double level = std::log(1 + 1000 * energy);
      if (f > 0) {
        const double rise = std::max(level - previous[z], 0.0);
        flux[f] += rise;
        if (z < low_bands) low[f] += rise;
      }
      previous[z] = level;
    }
    if (f % 256 == 0 && progress && !progress(0.8 * f / frames)) return false;
  }
  return true;
}

// 150 Hz low pass followed by a 2 ms envelope follower, one value per sample.
std::vector<float> bass_envelope(const Channels& channels, int rate, size_t n) {
  std::vector<float> env(n);
  const double a_lp = 1 - std::exp(-942.4777960769379 / rate);
  const double a_env = 1 - std::exp(-1 / (0.002 * rate));
  double lp = 0, follower = 0;
  const double count = static_cast<double>(channels.size());
  for (size_t s = 0; s < n; ++s) {
    double mono = 0;
    for (const auto& ch : channels) mono += ch[s];
    mono /= count;
    lp += (mono - lp) * a_lp;
    follower += (std::fabs(lp) - follower) * a_env;
    env[s] = static_cast<float>(follower);
  }
  return env;
}

// Onset function: flux above its moving average over about one second.
std::vector<double> onset_function(const std::vector<double>& flux, int frames) {
  std::vector<double> odf(frames, 0.0);
  double window_sum = 0;
  for (int i = 0; i < frames; ++i) {
    window_sum += flux[i];
    if (i >= 100) window_sum -= flux[i - 100];
    const int count = std::min(i + 1, 100);
    const int j = std::max(i, 50) - 50;
    odf[j] = std::max(0.0, flux[j] - window_sum / count);
  }
  return odf;
}

// Normalised autocorrelation of the onset function for lags 1..maxlag (two spare zeros).
std::vector<double> autocorrelation(const std::vector<double>& odf, int frames, int maxlag,
                                    double energy) {
  std::vector<double> acf(maxlag + 2, 0.0);
  for (int lag = 1; lag <= maxlag; ++lag) {
    double sum = 0;
    for (int i = 0; i < frames - lag; ++i) sum += odf[i] * odf[i + lag];
    acf[lag] = sum / energy * frames / (frames - lag);
  }
  return acf;
}

// The best comb score over 60..200 BPM in quarter steps, weighted by a prior around 120 BPM.
struct TempoPick {
  double best = 0;       // its weighted score
  double best_t = 0;     // its tempo, BPM
  double score_sum = 0;  // of all 561 candidates
};
TempoPick pick_tempo(const Comb& comb, double fpm) {
  TempoPick pick;
  for (int k = 0; k <= 560; ++k) {
    const double t = 60 + 0.25 * k;
    const double prior = std::log2(t / 120);
    const double s = comb.score(fpm / t) * std::exp(-0.5 * prior * prior / 1.2100000000000002);
    pick.score_sum += s;
    if (s > pick.best) {
      pick.best = s;
      pick.best_t = t;
    }
  }
  return pick;
}

// Fast results are often twice the felt tempo: the period of half the tempo when every other
// beat is weak, else period.
double halve_when_alternating(const std::vector<double>& odf, int frames, const Comb& comb,
                              double fpm, double best_t, double period) {
  double best_total = -1, strong = 0, weak = 0;
  const int offsets = std::max(1, static_cast<int>(period));
  for (int o = 0; o < offsets; ++o) {
    double sums[2] = {0, 0};
    int parity = 0;
    for (double x = o; x + 1 < frames; x += period, parity ^= 1) {
      const int i = static_cast<int>(x);
      sums[parity] += std::max(odf[i], odf[i + 1]);
    }
    if (sums[0] + sums[1] > best_total) {
      best_total = sums[0] + sums[1];
      strong = std::max(sums[0], sums[1]);
      weak = std::min(sums[0], sums[1]);
    }
  }
  const double ratio = strong > 0 ? weak / strong : 1;
  const double at_double = comb.score(2 * period), at_period = comb.score(period);
  if (std::getenv("ORVL_BPM_DEBUG"))
    std::fprintf(stderr, "bpm %.1f Wechsel schwach/stark %.3f, halbes Tempo Kamm %.3f gegen %.3f\n",
                 best_t, ratio, at_double, at_period);
  if (ratio < 0.72 && at_double >= 0.6 * at_period) return fpm / (best_t / 2);
  return period;
}

// Least-squares slope through the autocorrelation peaks at multiples of the period.
double refine_period(const std::vector<double>& acf, int maxlag, double period) {
  double sk = 0, sy = 0, sky = 0, skk = 0;
  int points = 0;
  for (int k = 1; k <= 8; ++k) {
    const double x = k * period;
    const int lo = std::max(1, static_cast<int>(std::floor(x - 2)));
    const int hi = std::min(maxlag - 1, static_cast<int>(std::ceil(x + 2)));
    if (lo + 1 >= hi) break;
    int m = lo;
    for (int i = lo + 1; i <= hi; ++i)
      if (acf[i] > acf[m]) m = i;
    if (m == 1 || m >= maxlag - 1) break;
    const double a = acf[m - 1], b = acf[m], c = acf[m + 1];
    const double d = a - 2 * b + c;
    double delta = std::fabs(d) > 1e-12 ? (a - c) * 0.5 / d : 0;
    delta = std::clamp(delta, -0.5, 0.5);
    const double y = m + delta;
    sk += k;
    sy += y;
    sky += k * y;
    skk += static_cast<double>(k) * k;
    ++points;
  }
  if (points >= 3) {
    const double slope = (points * sky - sy * sk) / (points * skk - sk * sk);
    if (slope > 0 && std::fabs(slope - period) < 0.1 * period) return slope;
  }
  return period;
}

// Beat phase: the offset whose grid collects the most onset strength and bass.
int beat_offset(const std::vector<double>& odf, const std::vector<double>& low, int frames,
                double period) {
  int best_offset = 0;
  double best_sum = -1;
  const int offsets = std::max(1, static_cast<int>(period));
  for (int o = 0; o < offsets; ++o) {
    double sum = 0;
    for (double x = o; x < frames; x += period) {
      const int i = static_cast<int>(x);
      sum += odf[i] + (i + 1 < frames ? 0.5 * odf[i + 1] : 0.0) + low[i];
    }
    if (sum > best_sum) {
      best_sum = sum;
      best_offset = o;
    }
  }
  return best_offset;
}

struct Candidate {
  int frame;
  double value;
};

// Bass-drum candidates: local maxima of the bass flux well above their surroundings, the weak
// ones (below a third of the median) dropped.
std::vector<Candidate> kick_candidates(const std::vector<double>& low, int frames, double period) {
  std::vector<Candidate> candidates;
  double maxlow = 0;
  for (double v : low) maxlow = std::max(maxlow, v);
  const int gap = 0.45 * period > 8 ? static_cast<int>(0.45 * period) : 8;
  int reference = -1;
  for (int i = 1; i + 1 < frames; ++i) {
    const double v = low[i];
    if (v < low[i - 1] || v < low[i + 1] || v < 0.12 * maxlow) continue;
    const int from = std::max(i, 50) - 50, to = std::min(i + 50, frames);
    double sum = 0;
    for (int j = from; j < to; ++j) sum += low[j];
    if (v < 2 * sum / (to - from)) continue;
    if (!candidates.empty() && i - reference < gap) {
      if (v > candidates.back().value) candidates.back() = {i, v};
    } else {
      candidates.push_back({i, v});
    }
    reference = i;
  }
  if (candidates.empty()) return candidates;
  std::vector<double> values;
  for (const Candidate& c : candidates) values.push_back(c.value);
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  const double threshold = values[values.size() / 2] / 3;
  std::erase_if(candidates, [&](const Candidate& c) { return c.value < threshold; });
  return candidates;
}

// The sample where each candidate's bass envelope starts its steepest rise.
std::vector<int64_t> kick_onsets(const Channels& channels, int rate, int64_t n, int hop,
                                 const std::vector<Candidate>& candidates) {
  std::vector<int64_t> kicks;
  const std::vector<float> env = bass_envelope(channels, rate, static_cast<size_t>(n));
  const int64_t d = rate / 1000;
  for (const Candidate& cand : candidates) {
    const int64_t c = static_cast<int64_t>(hop) * cand.frame + 512;
    const int64_t lo = std::max<int64_t>(c - static_cast<int64_t>(0.05 * rate), d);
    const int64_t hi = std::min<int64_t>(c + static_cast<int64_t>(0.06 * rate), n - 1);
    float best_rise = -1;
    int64_t p = c;
    for (int64_t s = lo; s <= hi; ++s) {
      const float rise = env[s] - env[s - d];
      if (rise > best_rise) {
        best_rise = rise;
        p = s;
      }
    }
    int64_t onset = p;
    if (p > lo) {
      const float base = env[lo - 1];
      const float top = env[std::min(p + d, n - 1)];
      const float threshold_env = base + 0.1f * (top - base);
      int64_t j = p;
      while (j > lo && env[j] > threshold_env) --j;
      onset = j;
    }
    kicks.push_back(onset);
  }
  return kicks;
}

// Moves the grid onto the bass drum where the two agree.
void align_to_kicks(Tempo& result, double period, int hop) {
  if (result.kicks.empty() || result.beats.empty()) return;
  double sum = 0;
  int counted = 0;
  const double limit = 0.25 * period * hop;
  for (int64_t kick : result.kicks) {
    auto it = std::lower_bound(result.beats.begin(), result.beats.end(), kick);
    int64_t nearest = it == result.beats.end() ? result.beats.back() : *it;
    if (it != result.beats.begin() && std::llabs(kick - *(it - 1)) <= std::llabs(kick - nearest))
      nearest = *(it - 1);
    if (std::fabs(static_cast<double>(kick - nearest)) < limit) {
      sum += static_cast<double>(kick - nearest);
      ++counted;
    }
  }
  if (counted > 0) {
    const int64_t shift = std::llround(sum / counted);
    for (int64_t& b : result.beats) b += shift;
  }
}

}  // namespace

Tempo detect_bpm(const Channels& channels, int rate, const Progress& progress) {
  Tempo result;
  if (channels.empty() || rate < 8000) return result;
  const int hop = rate / 100;
  const int64_t n = static_cast<int64_t>(channels[0].size());
  for (const auto& ch : channels)
    if (static_cast<int64_t>(ch.size()) != n) return result;  // never read past a shorter channel
  if (n < 400LL * hop + kFrame) return result;
  const double fps = static_cast<double>(rate) / hop;
  const double fpm = 60 * fps;
  const int frames = static_cast<int>((n - kFrame) / hop);

  std::vector<double> flux, low;
  if (!spectral_flux(channels, rate, hop, frames, flux, low, progress)) return Tempo{};
  const std::vector<double> odf = onset_function(flux, frames);

  const int maxlag0 = static_cast<int>(std::ceil(8 * fps)) + 2;
  if (frames <= 2 * maxlag0 && frames <= static_cast<int>(4 * fps)) return result;
  const int maxlag = std::min(maxlag0, frames - 1);
  double energy = 0;
  for (double v : odf) energy += v * v;
  if (!(energy > 0)) return result;
  const std::vector<double> acf = autocorrelation(odf, frames, maxlag, energy);
  if (progress) progress(0.9);
  const Comb comb{acf, maxlag};

  const TempoPick pick = pick_tempo(comb, fpm);
  if (!(pick.best > 0) || !(pick.best_t > 0)) return result;
  double period = fpm / pick.best_t;
  if (pick.best_t >= 135) period = halve_when_alternating(odf, frames, comb, fpm, pick.best_t, period);
  period = refine_period(acf, maxlag, period);
  result.bpm = static_cast<float>(fpm / period);

  for (double t = beat_offset(odf, low, frames, period); t < frames; t += period)
    result.beats.push_back(static_cast<int64_t>(hop * t + 512));
  const std::vector<Candidate> candidates = kick_candidates(low, frames, period);
  if (!candidates.empty()) result.kicks = kick_onsets(channels, rate, n, hop, candidates);
  align_to_kicks(result, period, hop);
  // The alignment can push the first or last beat outside the audio.
  for (int64_t& b : result.beats) b = std::clamp<int64_t>(b, 0, n - 1);
  for (int64_t& k : result.kicks) k = std::clamp<int64_t>(k, 0, n - 1);

  const float half = 0.5f * result.bpm;
  result.alt_bpm = half >= 60 ? half : (2 * result.bpm <= 200 ? 2 * result.bpm : 0.0f);
  const double conf = (pick.best - pick.score_sum / 561) / (pick.best + 1e-12);
  result.confidence = conf < 0 ? 0.0f : conf > 1 ? 1.0f : static_cast<float>(conf);
  if (progress) progress(1.0);
  return result;
}

}  // namespace ops
