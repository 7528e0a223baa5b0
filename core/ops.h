// ops: editing and analysis operations on planar float audio (Channels, one vector per channel).
// Plain functions: no state between calls, no locks, no threads unless a section says so; they run
// on the caller's thread over the caller's buffers. Levels in dB are floats relative to full scale
// 1.0 with -144 dB as the floor (a gain of exactly 0). Running out of memory is not caught here: it
// reaches the caller as std::bad_alloc.
#pragma once

#include <cstdint>

#include "core/codec.h"

namespace ops {

// ---------------------------------------------------------------------------------------------
// Sample operations (in place; channel lengths never change; any length, zero included)
// ---------------------------------------------------------------------------------------------

// Gain shape of a fade; stored in the settings as an int. Unknown values fade linearly.
enum class FadeShape : int { linear = 0, logarithmic = 1, cosine = 2 };

// 0 for a level at or below -144 dB, else 10^(level/20); NaN stays NaN.
float db_to_gain(float level_db);
// -144 for a gain at or below 1e-7 (zero and negative gains included), else 20*log10(gain).
float gain_to_db(float gain);

// Multiplies every sample by db_to_gain(level_db).
void gain(Channels& channels, float level_db);
void silence(Channels& channels);
void reverse(Channels& channels);
// Flips the sign bit of every sample (0 becomes -0); twice restores the samples bit for bit.
void invert(Channels& channels);
// Subtracts each channel's mean (summed in double) from its samples.
void remove_dc(Channels& channels);
// A ramp over the whole length of each channel: a fade-in turns the first sample into exactly 0
// and keeps the last, a fade-out the reverse. Channels shorter than two samples stay unchanged.
void fade(Channels& channels, bool fade_in, FadeShape shape);
// Scales so that the peak magnitude reaches target_db: one gain for all channels (linked) or
// each channel by its own (independent). Silent audio (peak <= 1e-7) is left alone. Returns the
// applied gain in dB: 0 when linked audio was silent, the largest channel gain when independent
// (-144 when no channel was scaled).
float normalize_peak(Channels& channels, float target_db, bool independent);

// ---------------------------------------------------------------------------------------------
// Level and loudness measurement (read-only unless named normalize_*)
// ---------------------------------------------------------------------------------------------

struct Measurement {
  float peak_db[2] = {-144.0f, -144.0f};  // largest magnitude per channel, dBFS
  float rms_db[2] = {-144.0f, -144.0f};   // root mean square per channel, dBFS
  float dc[2] = {0.0f, 0.0f};             // mean sample value per channel
  int64_t clipped[2] = {0, 0};            // samples with magnitude >= 0.9999
  float lufs = -144.0f;                   // integrated loudness of all channels
  int channels = 0;                       // channels measured: the channel count, at most 2
};

// Integrated loudness (BS.1770 K-weighting, 400 ms blocks on a 100 ms hop, absolute and relative
// gates) in LUFS. -144 when it cannot be measured: no channels, rate below 8000 Hz, less than
// 400 ms of audio, a channel shorter than the first, or no block passing the gates.
float integrated_lufs(const Channels& channels, int rate);
// Peak, RMS, DC and clip count of the first two channels and the loudness of all channels, in
// one pass over the audio.
Measurement measure(const Channels& channels, int rate);
// The same, bit for bit, over frames [start, start + count) of the channels named by mask (bit i
// channel i; clamped to the channels' length), read in place without a copy of the range.
Measurement measure(const Channels& channels, int64_t start, int64_t count, int mask, int rate);
// Applies the gain (unlimited: samples may pass full scale) that brings the integrated loudness to
// target_lufs and returns it in dB; a quiet NaN, with the audio untouched, when the loudness
// cannot be measured.
float normalize_loudness(Channels& channels, int rate, float target_lufs);

// ---------------------------------------------------------------------------------------------
// Test-signal generator
// ---------------------------------------------------------------------------------------------

// Generator waveform; stored in the settings as an int. Unknown values give silence.
enum class Wave : int { sine = 0, square = 1, saw = 2, triangle = 3, white = 4, pink = 5, brown = 6 };

// clamp(channels, 1, 2) channels of max(frames, 0) samples at level_db (<= -144: silence). Tones
// start at phase 0 and give identical channels; noise comes from a fixed seed, so equal arguments
// give bit-identical audio, and the second channel continues the first one's random sequence.
// A tone whose phase step freq_hz / rate is not finite (rate <= 0 included) is silent.
Channels generate(Wave wave, int channels, int rate, int64_t frames, float freq_hz, float level_db);

}  // namespace ops

// Tempo and beat detection, resampling and tempo change.
#include "core/ops_tempo.h"
