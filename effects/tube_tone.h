// Tone stack and compressor pieces of the tube rack: the biquad record, the four tone filter
// designs, the side-chain high-pass and the compressor's static curve.
//
// Internal to the rack (and its tests). Frequencies in Hz, levels in dB. Designs recompute
// coefficients only; filter histories are the caller's.
#pragma once

namespace tube {

// Second-order filter in direct form I with normalised coefficients.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

  double run(double x) {
    double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
  void clear() { x1 = x2 = y1 = y2 = 0; }
};

enum class ToneBand { bass, mid, treble, presence };
constexpr int kToneBands = 4;

// Coefficients of one tone band for a smoothed knob position (history kept).
void design_tone(Biquad& f, ToneBand band, double position, double rate);
// The compressor side chain's 60 Hz high-pass (history kept).
void design_sidechain(Biquad& f, double rate);

// Output level of the static compressor curve for level d (dB) with threshold t, ratio r, knee w.
inline double static_curve_db(double d, double t, double r, double w) {
  double e = d - t;
  if (2 * e < -w) return d;
  if (w > 0 && 2 * (e < 0 ? -e : e) <= w) return d + (1 / r - 1) * (e + w / 2) * (e + w / 2) / (2 * w);
  return t + e / r;
}

}  // namespace tube
