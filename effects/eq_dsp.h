// eq: the ten-band graphic equaliser, its preset table and the curve drawn in the dialog.
//
// A Processor is a plain value owned by its caller and used by one thread at a time. It filters
// interleaved float blocks in place with double-precision peaking filters, applies the preamp and a
// soft limiter at the output, allocates nothing, takes no lock and leaves the thread's
// floating-point mode alone. A block whose output is not finite is replaced by silence and the
// filters restart from rest, so that clean audio after it comes out clean. Gains are in dB, rates
// in Hz. The preset table is built once and never changed; every function here is safe to call
// from any thread.
#pragma once

#include <array>
#include <string>

namespace eq {

// Band centres in Hz, index 0 to 9.
inline constexpr std::array<double, 10> kFreq = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

struct Curve {
  std::array<float, 10> band{};  // gain of each band in dB
  float preamp = 0;              // gain after the bands in dB
};

struct Preset {
  const char* key;  // text key tail; the UI prefixes "eq."
  Curve curve;
};

// Slider caption of band 0..9, "" otherwise.
const char* band_label(int index);
// The curve of "preset_standard": the default of the settings and of every new effect block.
Curve standard_curve();
// The curve of preset row 0..10; any other index gives a flat curve.
Curve preset_curve(int index);
// The eleven presets in display order; stores 11 into *count when count is not null.
const Preset* presets(int* count);
// True when the preamps and all bands differ by less than 0.05 dB each.
bool same(const Curve& a, const Curve& b);
// Index of the first preset within 0.05 dB of the curve in every value, -1 when none.
int match_preset(const Curve& curve);
// Index of the preset with exactly this key, -1 when none.
int find_preset(const std::string& key);
// Magnitude response in dB at freq for drawing; the rate is used as given.
float response_db(const Curve& curve, float rate, float freq);
// Output limiter: unchanged up to 0.891, then a tanh knee that approaches 1.
float soft_limit(float x);

struct Processor {
  struct Band {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    bool active = false;
  };
  static constexpr int kMaxChannels = 8;

  std::array<Band, 10> bands{};
  double z1[kMaxChannels][10] = {};
  double z2[kMaxChannels][10] = {};
  float rate = 48000;
  int channels = 2;
  float preamp_gain = 1;
  Curve curve{};

  // Takes any finite rate from 1000 Hz up (48000 otherwise) and 1..8 channels; clears the state.
  void set_format(float rate, int channels);
  // Keeps the filter state, so a curve change during playback does not click.
  void set_curve(const Curve& curve);
  void reset();
  // Filters `frames` interleaved frames of `channels` samples in place; nothing for frames < 1.
  // A non-finite output silences the whole block and resets the state.
  void process(float* data, int frames);
  void recompute();
};

}  // namespace eq
