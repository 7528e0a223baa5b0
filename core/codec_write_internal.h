// codec writers, internal: the per-format writers that codec::save dispatches to after its
// checks, and the small pieces they share. Each writer runs on the caller's thread, owns its file
// and encoder for the length of the call and releases them on every way out (also when an
// allocation throws, which codec::save turns into "err.memory").
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/codec.h"
#include "core/file_guard.h"
#include "core/wav_header.h"

namespace codec {

// ---- Float samples to 16-bit or 24-bit integers (the WAV, AIFF and FLAC writers) ----

// Triangular dither source, a 32-bit xorshift generator. Every save starts its own at this
// state, so saving the same audio twice with the same options gives identical samples.
struct Dither {
  uint32_t state = 0x9E3779B9u;
};

// Advances the generator one step (shifts 13, 17, 5) and returns the new state.
uint32_t dither_next(Dither* generator);

// One sample at scale 32768.0 (16-bit) or 8388608.0 (24-bit): rounded to nearest, ties to even;
// with dither_on, a scaled value that is not already integral gets triangular noise of under one
// step (two generator outputs) before rounding, so integral values pass unchanged and do not
// advance the generator; clipped to -scale .. scale-1. NaN and infinities give 0.
int32_t quantize(float sample, double scale, bool dither_on, Dither* generator);

// Frames converted and handed on per step.
constexpr int64_t kBlockFrames = 16384;

Status save_wav(const std::string& path, const Audio& audio, const ExportOptions& options,
                std::string* error, const Progress& progress);
Status save_aiff(const std::string& path, const Audio& audio, const ExportOptions& options,
                 std::string* error, const Progress& progress);
Status save_flac(const std::string& path, const Audio& audio, const ExportOptions& options,
                 std::string* error, const Progress& progress);
Status save_vorbis(const std::string& path, const Audio& audio, const ExportOptions& options,
                   std::string* error, const Progress& progress);
Status save_opus(const std::string& path, const Audio& audio, const ExportOptions& options,
                 std::string* error, const Progress& progress);
Status save_mp3(const std::string& path, const Audio& audio, const ExportOptions& options,
                std::string* error, const Progress& progress);

// Reports done / total (clamped to 0..1) when progress is set; false asks for a cancel.
// Defined with the readers: the done fraction clamped to 0..1, true without a callback.
bool report_progress(const Progress& progress, int64_t done, int64_t total);

// Converts frames [pos, pos + n) of channels, frame by frame and channel 0 before channel 1,
// into out (n x channel count values).
void quantize_block(const Channels& channels, int64_t pos, int64_t n, double scale, bool dither_on,
                    Dither* generator, int32_t* out);

// Interleaves frames [pos, pos + n) of channels into out as they are.
void interleave_block(const Channels& channels, int64_t pos, int64_t n, float* out);

// Flushes and closes file; false when the flush, the stream's error flag or the close failed.
// The file is closed in every case.
bool close_file(FILE* file);

// The end of a streaming writer: closes file, then cancelled when the progress callback asked for
// it (whatever the close says), else ok when everything went well and the close succeeded, else
// "err.write" with detail.
Status close_encoded(FILE* file, bool cancel, bool good, const char* detail, std::string* error);

// --- Container and encoder settings, as pure functions of the inputs ---

// The 80-bit IEEE extended sample rate of an AIFF "COMM" chunk.
void aiff_rate(int rate, uint8_t out[10]);

// Vorbis base quality from the export quality: -1..10 maps to -0.1..1.0, clamped.
float vorbis_base_quality(float quality);
// Opus bit rate in bit/s from kbit/s, clamped to 6..510 kbit/s.
int opus_bitrate(int kbps);
// MP3 rate control in the encoder library's own numbers: variable (mode 4, value = quality level
// 0..9) or constant (mode 0, value = kbit/s 32..320).
struct Mp3Rate {
  int vbr_mode;
  int value;
};
Mp3Rate mp3_rate(int kbps, bool vbr);

}  // namespace codec
