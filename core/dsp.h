// dsp: the small signal-processing helpers the codecs, operations and effects share: the Bessel
// window function, the Hann window, the cookbook peaking and shelving biquads, the soft clipping
// knee, dB conversions, one-pole parameter glides, the per-thread denormal switch, and the block
// outline every effect engine shares (pieces of a process call, the non-finite output guard).
// Pure functions (fpmode excepted: it changes the calling thread's floating-point mode), any
// thread. Several results are promised bit-exact, so each helper keeps the exact order of
// operations its callers were tuned with; change none of them without the bit-exact tests.
// Units: frequencies and rates in Hz, gains linear, levels in dB, times in seconds.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
#include <pmmintrin.h>
#include <xmmintrin.h>
#endif

namespace dsp {

// How the Bessel series is accumulated: both sum ((x/2)^m / m!)^2, but they round differently, and
// each filter table keeps the order it was designed with.
enum class I0Series {
  square_steps,    // the running term is multiplied by (x / 2m)^2
  squared_powers,  // the running (x/2)^m / m! is multiplied by x / 2m and squared into the sum
};

// Modified Bessel function of the first kind, order 0, by its first terms + 1 series terms.
inline double bessel_i0(double x, int terms, I0Series series = I0Series::square_steps) {
  double sum = 1, t = 1;
  for (int m = 1; m <= terms; ++m) {
    const double q = x / (2.0 * m);
    if (series == I0Series::square_steps) {
      t *= q * q;
      sum += t;
    } else {
      t *= q;
      sum += t * t;
    }
  }
  return sum;
}

// 0.5 - 0.5 cos(2 pi i / period) for i in [0, n): period n - 1 is the symmetric window, n the
// periodic one of overlapped frames.
inline std::vector<float> hann(int n, int period) {
  std::vector<float> w(static_cast<size_t>(n > 0 ? n : 0));
  for (int i = 0; i < n; ++i)
    w[static_cast<size_t>(i)] =
        static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / period));
  return w;
}

// Biquad coefficients normalised by a0 (y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2).
struct BiquadCoeffs {
  double b0, b1, b2, a1, a2;
};

inline BiquadCoeffs normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
  return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// Peaking filter of the audio-EQ cookbook; two_q is 2 Q (alpha = sin(w0) / two_q).
inline BiquadCoeffs peaking(double freq, double gain_db, double two_q, double rate) {
  const double A = std::pow(10.0, gain_db / 40.0);
  const double w0 = 2.0 * std::numbers::pi * freq / rate;
  const double alpha = std::sin(w0) / two_q;
  const double c = std::cos(w0);
  return normalised(1.0 + alpha * A, -2.0 * c, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * c,
                    1.0 - alpha / A);
}

// Second-order high-pass of the audio-EQ cookbook at w0 = 2 pi f / rate; two_q is 2 Q.
inline BiquadCoeffs highpass(double w0, double two_q) {
  const double alpha = std::sin(w0) / two_q;
  const double c = std::cos(w0);
  return normalised((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

// Shelving filter of the audio-EQ cookbook; slope_term is (1 / S - 1) of the shelf slope S.
inline BiquadCoeffs shelf(bool high, double freq, double gain_db, double slope_term, double rate) {
  const double A = std::pow(10.0, gain_db / 40.0);
  const double w0 = 2 * std::numbers::pi * freq / rate;
  const double alpha = (std::sin(w0) / 2) * std::sqrt((A + 1 / A) * slope_term + 2);
  const double c = std::cos(w0);
  const double r = 2 * std::sqrt(A) * alpha;
  if (!high)
    return normalised(A * ((A + 1) - (A - 1) * c + r), 2 * A * ((A - 1) - (A + 1) * c),
                      A * ((A + 1) - (A - 1) * c - r), (A + 1) + (A - 1) * c + r,
                      -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - r);
  return normalised(A * ((A + 1) + (A - 1) * c + r), -2 * A * ((A - 1) + (A + 1) * c),
                    A * ((A + 1) + (A - 1) * c - r), (A + 1) - (A - 1) * c + r,
                    2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - r);
}

// Identity up to knee, then a tanh curve of the given width that approaches knee + width.
inline float soft_knee(float x, float knee, float width) {
  const float ax = std::fabs(x);
  if (ax <= knee) return x;
  return std::copysign(knee + width * std::tanh((ax - knee) / width), x);
}

// Identity up to 0.9, then a tanh knee that never reaches 0.98.
inline float soft_clip(float x) { return soft_knee(x, 0.9f, 0.08f); }

// 10^(db / 20) and 20 log10(gain), in the precision of the argument.
template <class T>
T db_to_gain(T db) {
  return std::pow(T(10), db / T(20));
}
template <class T>
T gain_to_db(T gain) {
  return T(20) * std::log10(gain);
}

// One step of a one-pole glide of value towards target.
template <class T>
void glide(T& value, T target, T factor) {
  value += (target - value) * factor;
}
// The glide factor of a step of frames at rate that closes 1 - 1/e of the way in seconds.
template <class T>
T glide_factor(T frames, T seconds, T rate) {
  return T(1) - std::exp(-frames / (seconds * rate));
}

}  // namespace dsp

namespace fpmode {

// Switches the calling thread's floating-point unit to flush denormal results and operands to
// zero. The effect racks call it at the top of every process call: the switch is per thread and
// is deliberately left on (the processing thread only runs DSP).
inline void flush_denormals() {
#if defined(__SSE__) || defined(__x86_64__)
  _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
  _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
#elif defined(__aarch64__)
  unsigned long fpcr;
  __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
  __asm__ volatile("msr fpcr, %0" : : "r"(fpcr | (1ul << 24)));  // FZ bit
#endif
}

}  // namespace fpmode

namespace dsp {

// The effect engines' output guard: when one of the n samples is not finite, all n become silence
// and the result is true, so that the caller restarts its signal state; finite blocks are left as
// they are.
inline bool silence_if_not_finite(float* data, size_t n) {
  if (std::all_of(data, data + n, [](float v) { return std::isfinite(v); })) return false;
  std::fill(data, data + n, 0.0f);
  return true;
}

// The effect racks' process outline: denormals flushed on the calling thread, then block(data, n)
// over frames interleaved stereo frames in pieces of at most chunk frames, counted from the start
// of the call.
template <class Block>
void process_in_chunks(float* data, int frames, int chunk, Block&& block) {
  fpmode::flush_denormals();
  for (int at = 0; at < frames; at += chunk)
    block(data + 2 * static_cast<size_t>(at), std::min(chunk, frames - at));
}

}  // namespace dsp
