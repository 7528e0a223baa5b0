// Test-signal generator of ops: tones and reproducible noise.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/ops.h"

namespace ops {

namespace {

constexpr uint32_t kSeed = 0x12345678u;

// xorshift32; every call of ops::generate starts from the same seed.
struct Random {
  uint32_t x = kSeed;
  float next() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return static_cast<float>(x) * 4.656612873077393e-10f - 1.0f;
  }
};

struct Pink {
  float b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
  float next(float u) {
    b0 = 0.99886f * b0 + 0.0555179f * u;
    b1 = 0.99332f * b1 + 0.0750759f * u;
    b2 = 0.969f * b2 + 0.153852f * u;
    b3 = 0.8665f * b3 + 0.3104856f * u;
    b4 = 0.55f * b4 + 0.5329522f * u;
    b5 = -0.7616f * b5 - 0.016898f * u;
    const float v = (b0 + b1 + b2 + b3 + b4 + b5 + b6 + 0.5362f * u) * 0.11f;
    b6 = 0.115926f * u;
    return v;
  }
};

struct Brown {
  float s = 0;
  float next(float u) {
    s = (s + 0.02f * u) * 0.998f;
    return 3.5f * s;
  }
};

float tone(Wave wave, double phase) {
  switch (wave) {
    case Wave::sine: return static_cast<float>(std::sin(2.0 * std::numbers::pi * phase));
    case Wave::square: return phase < 0.5 ? 1.0f : -1.0f;
    case Wave::saw: return static_cast<float>(2.0 * phase - 1.0);
    default: return static_cast<float>(phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase);
  }
}

float scaled(Wave wave, float v, float g) {
  if (wave == Wave::square) return v * g;
  if (v < -1.0f) return -g;
  if (v > 1.0f) return g;
  return v * g;
}

void fill_tone(std::vector<float>& out, Wave wave, double step, float g) {
  double phase = 0.0;
  for (float& s : out) {
    s = scaled(wave, tone(wave, phase), g);
    const double next = phase + step;
    phase = next - std::floor(next);
  }
}

template <class Shape>
void fill_noise(std::vector<float>& out, Random& rnd, float g, Shape shape) {
  for (float& s : out) s = scaled(Wave::white, shape(rnd.next()), g);
}

}  // namespace

Channels generate(Wave wave, int channels, int rate, int64_t frames, float freq_hz, float level_db) {
  const size_t count = static_cast<size_t>(std::max<int64_t>(frames, 0));
  Channels out(static_cast<size_t>(std::clamp(channels, 1, 2)), std::vector<float>(count, 0.0f));
  const float g = db_to_gain(level_db);
  switch (wave) {
    case Wave::sine:
    case Wave::square:
    case Wave::saw:
    case Wave::triangle: {
      const double step = static_cast<double>(freq_hz) / static_cast<double>(rate);
      if (rate <= 0 || !std::isfinite(step)) break;  // no meaningful tone: stay silent
      fill_tone(out[0], wave, step, g);
      for (size_t c = 1; c < out.size(); ++c) out[c] = out[0];
      break;
    }
    case Wave::white:
    case Wave::pink:
    case Wave::brown: {
      // One random sequence across the channels, so stereo noise is not mono; the filters
      // restart with each channel.
      Random rnd;
      for (auto& ch : out) {
        if (wave == Wave::white) fill_noise(ch, rnd, g, [](float u) { return u; });
        else if (wave == Wave::pink) fill_noise(ch, rnd, g, [p = Pink{}](float u) mutable { return p.next(u); });
        else fill_noise(ch, rnd, g, [b = Brown{}](float u) mutable { return b.next(u); });
      }
      break;
    }
    default:
      break;
  }
  return out;
}

}  // namespace ops
