// codec::load: measures and probes the file, routes it by content to its reader, then applies the
// checks common to every format.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "core/codec.h"
#include "core/codec_internal_read.h"

namespace codec {

namespace {

constexpr size_t kProbeBytes = 4096;

enum class Route { none, wav, flac, vorbis, opus, mp3 };

Route route_of(Format f) {
  switch (f) {
    case Format::wav:
    case Format::aiff: return Route::wav;
    case Format::flac: return Route::flac;
    case Format::vorbis: return Route::vorbis;
    case Format::opus: return Route::opus;
    case Format::mp3: return Route::mp3;
    default: return Route::none;
  }
}

// Recognises the content; behind one ID3v2 tag only FLAC and MP3 are looked for.
Route probe(const std::string& path) {
  io::FileGuard f(std::fopen(path.c_str(), "rb"));
  if (!f) return Route::none;
  uint8_t head[kProbeBytes];
  const size_t n = std::fread(head, 1, sizeof head, f.get());
  const Format format = sniff(head, n);
  if (format != Format::none || n <= 9) return route_of(format);
  const int64_t skip = id3_length(head, n);
  if (skip == 0) return Route::none;
  fseeko(f.get(), skip, SEEK_SET);
  const size_t m = std::fread(head, 1, sizeof head, f.get());
  if (m > 3 && std::memcmp(head, "fLaC", 4) == 0) return Route::flac;
  if (mp3_sync(head, m)) return Route::mp3;
  return Route::none;
}

Status run_reader(Route route, const std::string& path, Audio* audio, SourceInfo* info,
                  std::string* error, const Progress& progress) {
  switch (route) {
    case Route::wav: return load_wav(path, audio, info, error, progress);
    case Route::flac: return load_flac(path, audio, info, error, progress);
    case Route::vorbis: return load_vorbis(path, audio, info, error, progress);
    case Route::opus: return load_opus(path, audio, info, error, progress);
    case Route::mp3: return load_mp3(path, audio, info, error, progress);
    case Route::none: break;
  }
  *error = fail("err.format", "unknown content");
  return failed;
}

// The byte size of a readable regular file, or -1 with the error text set. Opening without
// blocking and asking the descriptor keeps a pipe, a device or a folder from reaching a reader,
// where a pipe would block for ever and a folder would pass for unknown content.
int64_t measure(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = fail("err.read", "not readable");
    return -1;
  }
  struct stat st {};
  const bool stated = ::fstat(fd, &st) == 0;
  ::close(fd);
  if (!stated || st.st_size < 0) {
    *error = fail("err.read", "not readable");
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = fail("err.read", "not a regular file");
    return -1;
  }
  return static_cast<int64_t>(st.st_size);
}

bool is_lossy(Format f) { return f == Format::vorbis || f == Format::opus || f == Format::mp3; }

}  // namespace

int64_t id3_length(const uint8_t* head, size_t size) {
  if (size < 10 || std::memcmp(head, "ID3", 3) != 0) return 0;
  int64_t length = 0;
  for (int i = 6; i < 10; ++i) length = (length << 7) | (head[i] & 0x7F);
  length += 10;
  if (head[5] & 0x10) length += 10;  // footer
  return length;
}

Status finish_read(int64_t frames, std::string* error) {
  if (frames > 0) return ok;
  *error = fail("err.empty", "no data");
  return failed;
}

int64_t file_bytes(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_size < 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

bool report_progress(const Progress& progress, int64_t done, int64_t expected) {
  if (!progress) return true;
  double fraction = 0.0;
  if (expected >= 1) {
    fraction = static_cast<double>(done) / static_cast<double>(expected);
    fraction = fraction < 0.0 ? 0.0 : fraction > 1.0 ? 1.0 : fraction;
  }
  return progress(fraction);
}

Status load(const std::string& path, Audio* audio, SourceInfo* info, std::string* error,
            const Progress& progress) {
  *audio = Audio{};
  *info = SourceInfo{};
  error->clear();

  const int64_t size = measure(path, error);
  if (size < 0) return failed;
  if (size == 0) {
    *error = fail("err.empty", "0 bytes");
    return failed;
  }

  Status result = failed;
  try {
    result = run_reader(probe(path), path, audio, info, error, progress);
  } catch (const std::bad_alloc&) {
    *audio = Audio{};  // the readers released their handles while the exception passed
    *error = fail("err.memory", "bad_alloc");
    return failed;
  }
  if (result != ok) {
    *audio = Audio{};
    return result;
  }
  if (audio->rate < kMinRate || audio->rate > kMaxRate || audio->channels.empty()) {
    *audio = Audio{};
    *error = fail("err.format", "channels/rate");
    return failed;
  }
  // Integer samples scaled and mixed stay finite; only float decoders can give NaN or infinity.
  const bool integer = info->format == Format::mp3 || info->format == Format::flac ||
                       ((info->format == Format::wav || info->format == Format::aiff) && !info->is_float);
  if (!integer)
    for (std::vector<float>& channel : audio->channels)
      for (float& s : channel) s = std::fabs(s) <= FLT_MAX ? s : 0.0f;  // NaN compares false
  const size_t frames = audio->channels[0].size();
  info->frames_read = static_cast<int64_t>(frames);
  if (is_lossy(info->format) && frames > 0) {
    const double seconds = static_cast<double>(frames) / audio->rate;
    const double kbps = static_cast<double>(size) * 8.0 / seconds / 1000.0;
    info->kbps = kbps < INT_MAX ? static_cast<int>(std::lround(kbps)) : INT_MAX;
  }
  return ok;
}

}  // namespace codec
