// test_signals: the deterministic test signals and measuring functions of the self-test, shared
// with the unit tests and benchmarks. Stereo buffers at the rate given; pure functions, any thread.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "core/codec.h"

namespace test_signals {

// Adds sin(2*pi*f*i/rate) (double, rounded to float) times amp to every channel.
void add_tone(Channels& buffer, int rate, double freq_hz, float amp);
// A buffer of channels x frames holding only that tone.
Channels tone(int channels, size_t frames, int rate, double freq_hz, float amp);
// Amplitude of freq_hz in x from start to the end (phase from the absolute index).
double goertzel_amp(const std::vector<float>& x, int rate, double freq_hz, size_t start);
// Mean amplitude of freq_hz over 4096-sample windows from sample 4096 on; 0 for short input.
double local_amp(const std::vector<float>& x, int rate, double freq_hz);

// One 32-bit output times 2^-32 as a float, kept below 1.
float uniform(std::mt19937& rng);

struct Pattern {
  const char* name;
  float bpm;
  const char* kick;
  const char* snare;
  const char* hat;
  float alt_bpm;  // 0: none
};
const std::vector<Pattern>& patterns();

// 30 s of noise clicks at the tempo over a quiet 220 Hz tone, 44100 Hz stereo.
Channels click_track(double bpm);
// 30 s of one drum pattern at 44100 Hz; noise comes from rng, which carries over between rows.
Channels drum_pattern(const Pattern& pattern, std::mt19937& rng);
// 20 s of 55 Hz kicks every half second over a 220 Hz tone, 44100 Hz stereo.
Channels kick_track();

}  // namespace test_signals
