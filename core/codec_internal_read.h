// Shared pieces of the file readers behind codec::load (internal to core/codec_read*.cpp and their
// tests): the read context libsndfile sees a WAV-family file through, the progress rule, and the
// bound on how much a reader may reserve before the samples arrive.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/codec.h"
#include "core/file_guard.h"

namespace codec {

// Frames decoded per block by the WAV, AIFF and MP3 readers.
constexpr int kBlockFrames = 16384;
// Accepted sample rates, inclusive.
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 768000;
// Frames per byte of file that a reader of a compressed format reserves at most before decoding:
// a lying header must not reserve memory that the file cannot fill. Files denser than this
// (long silence) still load; their channels just grow as blocks arrive.
constexpr int64_t kReserveFramesPerByte = 64;

// The byte size of the file at path, or 0 when it cannot be read.
int64_t file_bytes(const std::string& path);

// claimed, but at most limit; 0 when either is below 1.
inline int64_t bounded_frames(int64_t claimed, int64_t limit) {
  if (claimed < 1 || limit < 1) return 0;
  return claimed < limit ? claimed : limit;
}

// The length of the ID3v2 tag (with its footer) that head begins with; 0 without a tag.
int64_t id3_length(const uint8_t* head, size_t size);

// Where the first MPEG audio frame header below byte 4096 of data starts, or -1 (see mp3_sync).
int64_t mp3_frame_offset(const uint8_t* data, size_t size);

// The result of a reader that decoded `frames` frames: ok, or "err.empty" / "no data" for none.
Status finish_read(int64_t frames, std::string* error);

// Reports done / expected (clamped to 0..1, 0 when expected < 1); false asks the reader to stop.
bool report_progress(const Progress& progress, int64_t done, int64_t expected);

// The WAV reader's view of its file, through which libsndfile reads. For the RIFF family and
// Wave64 the view is a clean header made here (fmt chunk as found, data chunk) followed by the
// file's sample bytes, so that libsndfile never parses the file's own chunk list: its parser hangs
// on some damaged chunks, does not know BW64 and misreads Wave64 float. For AIFF the view is the
// file itself (head empty, data_offset 0). Positions are positions in the view.
struct WavFile {
  FILE* file = nullptr;
  int64_t size = 0;         // of the view
  std::string head;         // the view's first bytes, before the file's bytes
  int64_t data_offset = 0;  // where in the file the bytes after `head` start
  int64_t pos = 0;          // the view's current position
  int64_t file_pos = -1;    // the stream's position, when known
};

sf_count_t wav_length(void* user);
// Positions to base + offset (base 0, the current position, or size); refuses (-1) a target
// outside 0..size. Returns the new position.
sf_count_t wav_seek(sf_count_t offset, int origin, void* user);
sf_count_t wav_read(void* buffer, sf_count_t bytes, void* user);
sf_count_t wav_write(const void* buffer, sf_count_t bytes, void* user);
sf_count_t wav_tell(void* user);

// ---- The readers behind codec::load ----

// Each has the contract of codec::load and expects outputs already reset by it; codec::load adds
// the rate check, the non-finite sample repair and the bit-rate estimate afterwards.

// WAV, RF64, BW64, Wave64 and AIFF/AIFF-C, with markers from WAV cue points and labels.
Status load_wav(const std::string& path, Audio* audio, SourceInfo* info, std::string* error,
                const Progress& progress);
// FLAC, native or in an Ogg container (told apart by the file's first bytes).
Status load_flac(const std::string& path, Audio* audio, SourceInfo* info, std::string* error,
                 const Progress& progress);
Status load_vorbis(const std::string& path, Audio* audio, SourceInfo* info, std::string* error,
                   const Progress& progress);
// Always 48000 Hz; more than two channels are mixed to stereo by the decoder library.
Status load_opus(const std::string& path, Audio* audio, SourceInfo* info, std::string* error,
                 const Progress& progress);
Status load_mp3(const std::string& path, Audio* audio, SourceInfo* info, std::string* error,
                const Progress& progress);

}  // namespace codec
