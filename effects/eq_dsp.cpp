/*
 * Runs audio through ten peaking filters in series, a gain and a soft limiter, and calculates the
 * response of the filters and gain for display. Both paths start from a Curve: recompute turns it
 * into the coefficients that process uses, and response_db derives its own from the same formula.
 * set_format clears the filter memories, which belong to the old format, while set_curve leaves
 * them running. The preset functions search one constant table, comparing curves with a tolerance.
 */
#include "effects/eq_dsp.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "core/dsp.h"

namespace eq {
namespace {

// Bandwidth Q = 1.41; the divisor is kept as the float it was tuned with.
constexpr double kTwoQ = static_cast<double>(2.82f);
constexpr float kKnee = 0.891f;
// The lowest rate the file reader accepts: every file is filtered as its curve is drawn.
constexpr float kMinRate = 1000.0f;
constexpr double kMatchTolerance = 0.05;

using Coeffs = dsp::BiquadCoeffs;

// Leaves out bands too close to half the sample rate. At 22050 Hz the limit is 9922 Hz, so 8 kHz
// stays and 16 kHz goes. Drawing and filtering share this test so that they agree.
bool band_fits(double freq, double rate) { return 0.45 * rate > freq; }

Coeffs peaking(double freq, double gain_db, double rate) {
  return dsp::peaking(freq, gain_db, kTwoQ, rate);
}

// Built on first use, which C++ makes thread-safe. Row order matters: standard_curve takes row 0,
// and callers address presets by index.
const std::array<Preset, 11>& table() {
  static const std::array<Preset, 11> kPresets = {{
      {"preset_standard", {{3, 2.5f, 1.5f, 0.5f, 0, 0, 0.5f, 1.5f, 2, 2.5f}, -2}},
      {"preset_flat", {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0}},
      {"preset_bass", {{7, 6, 5, 3, 1, 0, 0, 0, 0, 0}, -4}},
      {"preset_treble", {{0, 0, 0, 0, 0, 1, 3, 5, 6, 7}, -4}},
      {"preset_vocal", {{-3, -2, -1, 1, 3, 4, 4, 2, 0, -1}, -2}},
      {"preset_rock", {{5, 4, 2, -1, -2, -1, 2, 3, 4, 5}, -3}},
      {"preset_pop", {{-1, 1, 3, 4, 3, 0, -1, -1, 1, 2}, -2}},
      {"preset_jazz", {{3, 2, 1, 2, -1, -1, 0, 1, 2, 3}, -2}},
      {"preset_classical", {{4, 3, 2, 1, -1, -1, 0, 2, 3, 4}, -2}},
      {"preset_electronic", {{6, 5, 1, 0, -2, 1, 0, 2, 4, 5}, -4}},
      {"preset_loudness", {{6, 4, 1, 0, -1, 0, 0, 1, 3, 5}, -4}},
  }};
  return kPresets;
}

// The comparisons are negated so that a NaN counts as a difference.
bool within(const Curve& a, const Curve& b) {
  if (!(std::fabs(a.preamp - b.preamp) < kMatchTolerance)) return false;
  for (int i = 0; i < 10; ++i)
    if (!(std::fabs(a.band[i] - b.band[i]) < kMatchTolerance)) return false;
  return true;
}

}  // namespace

const char* band_label(int index) {
  static const char* const kLabels[10] = {"31", "62", "125", "250", "500",
                                          "1k", "2k", "4k",  "8k",  "16k"};
  return index >= 0 && index < 10 ? kLabels[index] : "";
}

Curve standard_curve() { return table()[0].curve; }

Curve preset_curve(int index) {
  if (index < 0 || index >= static_cast<int>(table().size())) return Curve{};
  return table()[index].curve;
}

const Preset* presets(int* count) {
  if (count) *count = static_cast<int>(table().size());
  return table().data();
}

bool same(const Curve& a, const Curve& b) { return within(a, b); }

int match_preset(const Curve& curve) {
  const auto& t = table();
  for (size_t i = 0; i < t.size(); ++i)
    if (within(t[i].curve, curve)) return static_cast<int>(i);
  return -1;
}

int find_preset(const std::string& key) {
  const auto& t = table();
  for (size_t i = 0; i < t.size(); ++i)
    if (key == t[i].key) return static_cast<int>(i);
  return -1;
}

// Evaluates each filter's transfer function on the unit circle. Filters in series multiply, so
// their dB values add to the preamp; the limiter is not included.
float response_db(const Curve& curve, float rate, float freq) {
  double sum = curve.preamp;
  double r = rate;
  double w = 2.0 * std::numbers::pi * static_cast<double>(freq) / r;
  std::complex<double> z1 = std::polar(1.0, -w);
  std::complex<double> z2 = std::polar(1.0, -2.0 * w);
  for (int i = 0; i < 10; ++i) {
    // Bands under 0.01 dB are skipped as practically flat, and the negated test skips NaN gains
    // too.
    if (!(std::fabs(curve.band[i]) >= 0.01f) || !band_fits(kFreq[i], r)) continue;
    Coeffs c = peaking(kFreq[i], curve.band[i], r);
    std::complex<double> h = (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
    // The lower bound of 1e-9 limits a band to -180 dB and keeps the logarithm finite.
    sum += dsp::gain_to_db(std::max(std::abs(h), 1e-9));
  }
  return static_cast<float>(sum);
}

float soft_limit(float x) { return dsp::soft_knee(x, kKnee, 1.0f - kKnee); }

// The clamp also protects the filter memories, which have room for kMaxChannels. NaN and infinite
// rates fall back to 48000.
void Processor::set_format(float new_rate, int new_channels) {
  rate = std::isfinite(new_rate) && new_rate >= kMinRate ? new_rate : 48000.0f;
  channels = std::clamp(new_channels, 1, kMaxChannels);
  reset();
  recompute();
}

void Processor::set_curve(const Curve& c) {
  curve = c;
  recompute();
}

void Processor::reset() {
  for (int c = 0; c < kMaxChannels; ++c)
    for (int i = 0; i < 10; ++i) z1[c][i] = z2[c][i] = 0.0;
}

// A band at 0 dB stays active, so its memories follow the signal and are current when its gain
// changes. Bands drop out by rate alone, and set_format clears the memories then.
void Processor::recompute() {
  double r = rate;
  for (int i = 0; i < 10; ++i) {
    Band& b = bands[i];
    if (!band_fits(kFreq[i], r)) {
      b.active = false;
      continue;
    }
    Coeffs c = peaking(kFreq[i], curve.band[i], r);
    b.b0 = c.b0;
    b.b1 = c.b1;
    b.b2 = c.b2;
    b.a1 = c.a1;
    b.a2 = c.a2;
    b.active = true;
  }
  preamp_gain = dsp::db_to_gain(curve.preamp);
}

void Processor::process(float* data, int frames) {
  if (frames < 1) return;
  const double gain = preamp_gain;
  for (int f = 0; f < frames; ++f) {
    float* frame = data + static_cast<size_t>(f) * channels;
    for (int c = 0; c < channels; ++c) {
      double x = frame[c];
      for (int i = 0; i < 10; ++i) {
        const Band& b = bands[i];
        if (!b.active) continue;
        // Transposed direct form II with two memories per band and channel. z1 must be updated
        // before z2, because it needs the z2 of the previous sample; the result then feeds the
        // next band.
        double y = b.b0 * x + z1[c][i];
        z1[c][i] = b.b1 * x - b.a1 * y + z2[c][i];
        z2[c][i] = b.b2 * x - b.a2 * y;
        x = y;
      }
      // The preamp comes after the bands, so a negative value makes room for boosts before the
      // limiter.
      frame[c] = soft_limit(static_cast<float>(gain * x));
    }
  }
  // One non-finite sample would stay in the filter memories for good.
  if (dsp::silence_if_not_finite(data, static_cast<size_t>(frames) * static_cast<size_t>(channels)))
    reset();
}

}  // namespace eq
