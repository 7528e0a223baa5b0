#include "effects/tube_tone.h"

#include <algorithm>
#include <cmath>

#include "effects/tube_triode.h"

namespace tube {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMaxFraction = 0.42;  // no tone frequency above this fraction of the rate

void store(Biquad& f, double b0, double b1, double b2, double a0, double a1, double a2) {
  f.b0 = b0 / a0;
  f.b1 = b1 / a0;
  f.b2 = b2 / a0;
  f.a1 = a1 / a0;
  f.a2 = a2 / a0;
}

void peaking(Biquad& f, double freq, double gain_db, double q2, double rate) {
  double A = std::pow(10.0, gain_db / 40.0);
  double w0 = 2 * kPi * freq / rate;
  double alpha = std::sin(w0) / q2;
  double c = std::cos(w0);
  store(f, 1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A);
}

// Shelf with slope 0.8: (1 / S - 1) = 0.25.
void shelf(Biquad& f, bool high, double freq, double gain_db, double rate) {
  double A = std::pow(10.0, gain_db / 40.0);
  double w0 = 2 * kPi * freq / rate;
  double alpha = (std::sin(w0) / 2) * std::sqrt((A + 1 / A) * 0.25 + 2);
  double c = std::cos(w0);
  double r = 2 * std::sqrt(A) * alpha;
  if (!high)
    store(f, A * ((A + 1) - (A - 1) * c + r), 2 * A * ((A - 1) - (A + 1) * c),
          A * ((A + 1) - (A - 1) * c - r), (A + 1) + (A - 1) * c + r, -2 * ((A - 1) + (A + 1) * c),
          (A + 1) + (A - 1) * c - r);
  else
    store(f, A * ((A + 1) + (A - 1) * c + r), -2 * A * ((A - 1) + (A + 1) * c),
          A * ((A + 1) + (A - 1) * c - r), (A + 1) - (A - 1) * c + r, 2 * ((A - 1) - (A + 1) * c),
          (A + 1) - (A - 1) * c - r);
}

}  // namespace

void design_tone(Biquad& f, ToneBand band, double position, double rate) {
  double k = knob_position(static_cast<float>(position));
  double bipolar = 2 * k - 1;
  double top = kMaxFraction * rate;
  switch (band) {
    case kToneBass:
      shelf(f, false, std::min(120.0, top), bipolar * 12, rate);
      break;
    case kToneMid:
      peaking(f, std::min(800.0, top), bipolar * 12, 1.4, rate);
      break;
    case kToneTreble:
      shelf(f, true, std::min(3200.0, top), bipolar * 12, rate);
      break;
    default:
      peaking(f, std::min(6000.0, top), bipolar * 9, 1.2, rate);
      break;
  }
}

void design_sidechain(Biquad& f, double rate) {
  double w0 = 376.99111843077515 / rate;
  double alpha = std::sin(w0) / 1.414;
  double c = std::cos(w0);
  double a0 = 1 + alpha;
  f.b0 = f.b2 = (1 + c) / 2 / a0;
  f.b1 = -(1 + c) / a0;
  f.a1 = -2 * c / a0;
  f.a2 = (1 - alpha) / a0;
}

}  // namespace tube
