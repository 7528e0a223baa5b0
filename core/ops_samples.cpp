// In-place sample operations of ops: gain, silence, reversal, inversion, DC removal, fades and
// peak normalising.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/dsp.h"
#include "core/ops.h"

namespace ops {

namespace {

constexpr float kFloorDb = -144.0f;
constexpr float kSilentGain = 1e-7f;

// Fades are computed a block at a time: the gain at each block's first sample comes straight from
// the shape's formula, the ones after it from that anchor and a table of per-offset factors (angle
// addition for the cosine, a product for the exponential). That keeps the gains within a few
// units in the last place of the formula while avoiding a libm call per sample, so a fade runs at
// about memory speed.
constexpr int kFadeBlock = 1024;

struct FadeTables {
  double cos_step[kFadeBlock];  // cos(pi * k / d)
  double sin_step[kFadeBlock];  // sin(pi * k / d)
  double exp_step[kFadeBlock];  // 10^(+-3 k / d)
};

double position(int64_t i, double d, bool fade_in) {
  const double t = static_cast<double>(i) / d;
  return fade_in ? t : 1.0 - t;
}

void fill_tables(FadeTables& tab, double d, bool fade_in, FadeShape shape) {
  for (int k = 0; k < kFadeBlock; ++k) {
    const double step = static_cast<double>(k) / d;
    if (shape == FadeShape::cosine) {
      tab.cos_step[k] = std::cos(std::numbers::pi * step);
      tab.sin_step[k] = std::sin(std::numbers::pi * step);
    } else if (shape == FadeShape::logarithmic) {
      tab.exp_step[k] = std::pow(10.0, fade_in ? 3.0 * step : -3.0 * step);
    }
  }
}

// Gains of samples [i0, i0 + count) of a fade over d + 1 samples.
void block_gains(double* g, int64_t i0, int count, double d, bool fade_in, FadeShape shape,
                 const FadeTables& tab) {
  switch (shape) {
    case FadeShape::cosine: {
      const double theta = std::numbers::pi * position(i0, d, fade_in);
      const double c = std::cos(theta);
      // Walking forward in i moves the angle up for a fade-in and down for a fade-out.
      const double s = fade_in ? std::sin(theta) : -std::sin(theta);
      g[0] = 0.5 - 0.5 * c;
      for (int k = 1; k < count; ++k) g[k] = 0.5 - 0.5 * (c * tab.cos_step[k] - s * tab.sin_step[k]);
      break;
    }
    case FadeShape::logarithmic: {
      const double anchor = std::pow(10.0, 3.0 * (position(i0, d, fade_in) - 1.0));
      for (int k = 0; k < count; ++k) g[k] = anchor * tab.exp_step[k];
      // The first 5 % of the ramp is faded in linearly so that it reaches true silence; t is
      // monotonic, so only blocks with an end below 0.05 need it per sample.
      const double t_min = std::min(position(i0, d, fade_in), position(i0 + count - 1, d, fade_in));
      if (20.0 * t_min < 1.0) {
        for (int k = 0; k < count; ++k) {
          const double t = position(i0 + k, d, fade_in);
          if (t <= 0.0) g[k] = 0.0;
          else if (20.0 * t < 1.0) g[k] *= 20.0 * t;
        }
      }
      break;
    }
    default: {
      // i0 + k is exact in double below 2^53; an int offset keeps the loops vectorisable.
      const double base = static_cast<double>(i0);
      if (fade_in) {
        for (int k = 0; k < count; ++k) g[k] = (base + static_cast<double>(k)) / d;
      } else {
        for (int k = 0; k < count; ++k) g[k] = 1.0 - (base + static_cast<double>(k)) / d;
      }
      break;
    }
  }
}

void fade_channel(std::vector<float>& x, bool fade_in, FadeShape shape, FadeTables& tab,
                  double& tab_d) {
  const int64_t n = static_cast<int64_t>(x.size());
  if (n < 2) return;
  const double d = static_cast<double>(n - 1);
  if (shape != FadeShape::linear && d != tab_d) {
    fill_tables(tab, d, fade_in, shape);
    tab_d = d;
  }
  double g[kFadeBlock];
  float* p = x.data();
  for (int64_t i0 = 0; i0 < n; i0 += kFadeBlock) {
    const int count = static_cast<int>(std::min<int64_t>(kFadeBlock, n - i0));
    block_gains(g, i0, count, d, fade_in, shape, tab);
    // The ends are exact by the formula; pin them so that no rounding of the table path shows.
    if (i0 == 0) g[0] = fade_in ? 0.0 : 1.0;
    if (i0 + count == n) g[count - 1] = fade_in ? 1.0 : 0.0;
    float* q = p + i0;
    for (int k = 0; k < count; ++k) q[k] = static_cast<float>(static_cast<double>(q[k]) * g[k]);
  }
}

float peak_of(const std::vector<float>& x) {
  float p = 0.0f;
  for (float v : x) {
    const float a = std::fabs(v);
    if (a > p) p = a;  // a NaN never raises the peak
  }
  return p;
}

void scale(std::vector<float>& x, float g) {
  for (float& v : x) v *= g;
}

}  // namespace

float db_to_gain(float level_db) {
  if (level_db <= kFloorDb) return 0.0f;
  return dsp::db_to_gain(level_db);
}

float gain_to_db(float gain) {
  if (gain <= kSilentGain) return kFloorDb;
  return dsp::gain_to_db(gain);
}

void gain(Channels& channels, float level_db) {
  const float g = db_to_gain(level_db);
  for (auto& ch : channels) scale(ch, g);
}

void silence(Channels& channels) {
  for (auto& ch : channels) std::fill(ch.begin(), ch.end(), 0.0f);
}

void reverse(Channels& channels) {
  for (auto& ch : channels) std::reverse(ch.begin(), ch.end());
}

void invert(Channels& channels) {
  for (auto& ch : channels)
    for (float& v : ch) v = -v;
}

void remove_dc(Channels& channels) {
  for (auto& ch : channels) {
    if (ch.empty()) continue;
    double sum = 0.0;
    for (float v : ch) sum += static_cast<double>(v);
    const float mean = static_cast<float>(sum / static_cast<double>(ch.size()));
    for (float& v : ch) v -= mean;
  }
}

void fade(Channels& channels, bool fade_in, FadeShape shape) {
  if (shape != FadeShape::logarithmic && shape != FadeShape::cosine) shape = FadeShape::linear;
  FadeTables tab;
  double tab_d = -1.0;
  for (auto& ch : channels) fade_channel(ch, fade_in, shape, tab, tab_d);
}

float normalize_peak(Channels& channels, float target_db, bool independent) {
  const float target = db_to_gain(target_db);
  if (!independent) {
    float p = 0.0f;
    for (const auto& ch : channels) p = std::max(p, peak_of(ch));
    if (p <= kSilentGain) return 0.0f;
    const float g = target / p;
    for (auto& ch : channels) scale(ch, g);
    return gain_to_db(g);
  }
  float result = kFloorDb;
  for (auto& ch : channels) {
    const float p = peak_of(ch);
    if (p <= kSilentGain) continue;
    const float g = target / p;
    scale(ch, g);
    result = std::max(result, gain_to_db(g));
  }
  return result;
}

}  // namespace ops
