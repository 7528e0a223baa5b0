// codec: the audio file codecs' shared vocabulary, the format table, content sniffing, and the
// load/save entry points. Audio is planar 32-bit float; positions and lengths are signed 64-bit
// frame counts. Every function may be called from any thread; load/save touch only their arguments.
// Results: codec::Status (0 ok, 1 cancelled by the progress callback, 2 failed with an error text
// "key|detail" built by codec::fail, the key a translation key such as "err.format").
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using Channels = std::vector<std::vector<float>>;
// Receives the done fraction 0..1; returning false asks for a cancel. May be empty.
using Progress = std::function<bool(double)>;

namespace codec {

// The settings store the export format by these numbers.
enum class Format : int { none = 0, wav = 1, aiff = 2, flac = 3, vorbis = 4, opus = 5, mp3 = 6 };

struct Marker {
  int64_t position = 0;  // frame index
  std::string name;      // UTF-8, may be empty
};

struct Audio {
  int rate = 48000;
  Channels channels;
  std::vector<Marker> markers;  // in position order
};

struct SourceInfo {
  Format format = Format::none;
  int bits = 0;  // 0 for lossy formats
  bool is_float = false;
  int channels = 0;  // of the file; the audio itself is at most stereo
  int kbps = 0;      // lossy formats only
  // How complete the read was: the length the file's header or stream information announced
  // (0 when it names none), the frames decoded, and whether the decoder stopped at or skipped
  // over damaged data. A damaged file still loads what could be read.
  int64_t frames_announced = 0;
  int64_t frames_read = 0;
  bool damaged = false;
};

// True when a loaded file gave fewer frames than it announced, or its decoder met damage.
inline bool ends_early(const SourceInfo& info) {
  return info.damaged || info.frames_announced > info.frames_read;
}

struct FormatInfo {
  Format format;
  const char* name;
  const char* ext;    // without the dot
  const char* globs;  // ";"-separated file-chooser patterns
};

struct ExportOptions {
  Format format = Format::wav;
  int bits = 24;  // 16 or 24 integer, 32 float
  int flac_level = 5;
  float quality = 6.0f;  // Ogg Vorbis, -1..10
  int kbps = 192;        // Opus and MP3
  bool mp3_vbr = true;
  bool dither = true;
};

// The result of load and save (and of every reader and writer behind them); the error text says
// why a call failed. The numbers are part of the codecs' contract, hence a plain int enum.
enum Status : int { ok = 0, cancelled = 1, failed = 2 };

// The format table, in id order; built once, never changed.
const std::vector<FormatInfo>& formats();
// The row of format, or null for Format::none and ids outside the table.
const FormatInfo* info(Format format);
// The format recognised from a file's first bytes (up to 4096 are looked at).
Format sniff(const uint8_t* data, size_t size);
// True when an MPEG audio frame header starts below byte 4096 of data.
bool mp3_sync(const uint8_t* data, size_t size);
// The format named by a path's extension (case-insensitive), or none.
Format from_extension(const std::string& path);
// True when the MP3 encoder library could be loaded (the first call loads it).
bool mp3_encoder_available();
std::string mp3_encoder_version();
// One line naming every codec library in use and its run-time version.
std::string library_versions();

// key + "|" + detail: the error text of every codec failure.
std::string fail(const std::string& key, const std::string& detail);

// Decodes any supported file, recognised by content. On cancel/failure audio is left empty.
// audio, info and error must point at objects: every outcome fills them.
Status load(const std::string& path, Audio* audio, SourceInfo* info, std::string* error,
            const Progress& progress = {});
// Writes audio in options.format straight to path (a failed or cancelled save leaves a partial file).
Status save(const std::string& path, const Audio& audio, const ExportOptions& options,
            std::string* error, const Progress& progress = {});

}  // namespace codec
