// Test signals for the limiter and effects rack tests: interleaved stereo float buffers.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace racktest {

using Frames = std::vector<float>;  // interleaved stereo

// Reproducible uniform noise in -amp..amp (xorshift), independent per channel.
inline Frames noise(int frames, float amp, uint32_t seed = 12345) {
  Frames v(size_t(frames) * 2);
  uint32_t s = seed;
  for (float& x : v) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    x = amp * float(double(s) / 2147483647.5 - 1.0);
  }
  return v;
}

// The same sine on both channels; phase in radians.
inline Frames sine(int frames, double hz, double rate, float amp, double phase = 0) {
  Frames v(size_t(frames) * 2);
  for (int i = 0; i < frames; ++i)
    v[2 * size_t(i)] = v[2 * size_t(i) + 1] =
        amp * float(std::sin(2 * std::numbers::pi * hz * i / rate + phase));
  return v;
}

inline float peak(const Frames& v, size_t from = 0, size_t to = SIZE_MAX) {
  float p = 0;
  for (size_t i = from; i < v.size() && i < to; ++i) p = std::max(p, std::fabs(v[i]));
  return p;
}

inline bool all_finite(const Frames& v) {
  for (float x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

// Runs `proc(data, frames)` over the buffer in blocks of `block` frames.
template <class P>
void run_blocks(P&& proc, Frames& v, int block) {
  const int frames = int(v.size() / 2);
  for (int at = 0; at < frames; at += block)
    proc(v.data() + 2 * size_t(at), std::min(block, frames - at));
}

inline double db(double x) { return 20 * std::log10(x); }

}  // namespace racktest
