// codec writers, internal: the per-format writers that codec::save dispatches to after its
// checks, and the small pieces they share. Each writer runs on the caller's thread, owns its file
// and encoder for the length of the call and releases them on every way out (also when an
// allocation throws, which codec::save turns into "err.memory").
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/codec.h"

namespace codec {

// Frames converted and handed on per step.
constexpr int64_t kBlockFrames = 16384;

int save_wav(const std::string& path, const Audio& audio, const ExportOptions& options,
             std::string* error, const Progress& progress);
int save_aiff(const std::string& path, const Audio& audio, const ExportOptions& options,
              std::string* error, const Progress& progress);
int save_flac(const std::string& path, const Audio& audio, const ExportOptions& options,
              std::string* error, const Progress& progress);
int save_vorbis(const std::string& path, const Audio& audio, const ExportOptions& options,
                std::string* error, const Progress& progress);
int save_opus(const std::string& path, const Audio& audio, const ExportOptions& options,
              std::string* error, const Progress& progress);
int save_mp3(const std::string& path, const Audio& audio, const ExportOptions& options,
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
int close_encoded(FILE* file, bool cancel, bool good, const char* detail, std::string* error);

// Closes a file still open when a writer leaves by an exception.
struct FileGuard {
  FILE* file = nullptr;
  FileGuard() = default;
  explicit FileGuard(FILE* f) : file(f) {}
  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;
  ~FileGuard() {
    if (file) std::fclose(file);
  }
  FILE* release() {
    FILE* f = file;
    file = nullptr;
    return f;
  }
};

// --- Container and encoder settings, as pure functions of the inputs ---

// Plain RIFF or RF64: RF64 when the sample bytes pass 0xFFFF0000 or the whole RIFF size
// ("WAVE", format, marker chunks, data chunk and pad byte) would not fit in 32 bits.
bool wav_needs_rf64(uint64_t data_bytes, uint64_t marker_chunk_bytes);

// The bytes from the start of the file to the first sample: the RIFF (or RF64 with "ds64")
// header, the 16-byte format chunk, the "cue " and "LIST"/"adtl" chunks of the markers that fit
// in 32 bits, and the data chunk header, with the sizes of data_bytes samples already filled in.
struct WavHeader {
  std::string bytes;
  bool rf64 = false;
  uint64_t marker_chunk_bytes = 0;  // "cue " plus "LIST"
};
WavHeader wav_header(int channels, int rate, int bits, bool is_float,
                     const std::vector<Marker>& markers, uint64_t data_bytes);

// The 80-bit IEEE extended sample rate of an AIFF "COMM" chunk.
void aiff_rate(int rate, uint8_t out[10]);

// Vorbis base quality from the export quality: -1..10 maps to -0.1..1.0, clamped.
float vorbis_base_quality(float quality);
// Opus bit rate in bit/s from kbit/s, clamped to 6..510 kbit/s.
int opus_bitrate(int kbps);
// MP3 rate control: variable (mode 4, value = quality level 0..9) or constant (mode 0, value =
// kbit/s 32..320).
struct Mp3Rate {
  int vbr_mode;
  int value;
};
Mp3Rate mp3_rate(int kbps, bool vbr);

}  // namespace codec
