#include "effects/tube_tone.h"

#include <algorithm>
#include <cmath>

#include "core/dsp.h"
#include "effects/tube_triode.h"

namespace tube {
namespace {

constexpr double kMaxFraction = 0.42;  // no tone frequency above this fraction of the rate

void store(Biquad& f, const dsp::BiquadCoeffs& c) {
  f.b0 = c.b0;
  f.b1 = c.b1;
  f.b2 = c.b2;
  f.a1 = c.a1;
  f.a2 = c.a2;
}

void peaking(Biquad& f, double freq, double gain_db, double q2, double rate) {
  store(f, dsp::peaking(freq, gain_db, q2, rate));
}

// Shelf with slope 0.8: (1 / S - 1) = 0.25.
void shelf(Biquad& f, bool high, double freq, double gain_db, double rate) {
  store(f, dsp::shelf(high, freq, gain_db, 0.25, rate));
}

}  // namespace

void design_tone(Biquad& f, ToneBand band, double position, double rate) {
  double k = knob_position(static_cast<float>(position));
  double bipolar = 2 * k - 1;
  double top = kMaxFraction * rate;
  switch (band) {
    case ToneBand::bass:
      shelf(f, false, std::min(120.0, top), bipolar * 12, rate);
      break;
    case ToneBand::mid:
      peaking(f, std::min(800.0, top), bipolar * 12, 1.4, rate);
      break;
    case ToneBand::treble:
      shelf(f, true, std::min(3200.0, top), bipolar * 12, rate);
      break;
    default:  // presence
      peaking(f, std::min(6000.0, top), bipolar * 9, 1.2, rate);
      break;
  }
}

void design_sidechain(Biquad& f, double rate) {
  store(f, dsp::highpass(376.99111843077515 / rate, 1.414));
}

}  // namespace tube
