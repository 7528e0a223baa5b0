// codec::save: argument checks and dispatch to the writers, and the integer conversion with
// dither shared by the WAV, AIFF and FLAC writers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "core/codec.h"
#include "core/codec_write_internal.h"

namespace codec {

uint32_t dither_next(Dither* generator) {
  uint32_t s = generator->state;
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  generator->state = s;
  return s;
}

namespace {

constexpr double kMagic = 6755399441055744.0;  // 1.5 * 2^52
constexpr double kExact = 2251799813685248.0;  // 2^51

// Ties-to-even rounding of |x| < 2^51 by the magic-number addition (the default rounding mode
// does the work; the build forbids contraction and fast-math, which would undo it).
inline double round_small(double x) { return (x + kMagic) - kMagic; }

double round_even(double x) { return std::fabs(x) < kExact ? round_small(x) : std::nearbyint(x); }

inline double triangular(Dither* generator) {
  const float u1 = static_cast<float>(dither_next(generator)) * 2.3283064e-10f;
  const float u2 = static_cast<float>(dither_next(generator)) * 2.3283064e-10f;
  return static_cast<double>(u1 - u2);
}

inline int32_t clip(double r, double scale) {
  return static_cast<int32_t>(std::min(std::max(r, -scale), scale - 1.0));
}

// Non-finite and huge samples, off the fast path.
[[gnu::noinline]] int32_t quantize_rare(float sample, double scale, bool dither_on, Dither* generator) {
  // NaN and infinities have no integer value; silence is the harmless stand-in.
  if (!std::isfinite(sample)) return 0;
  const double x = static_cast<double>(sample) * scale;
  double r = round_even(x);
  if (dither_on && r != x) r = round_even(x + triangular(generator));
  return clip(r, scale);
}

inline int32_t quantize_one(float sample, double scale, bool dither_on, Dither* generator) {
  const double x = static_cast<double>(sample) * scale;
  if (!(std::fabs(x) < kExact)) [[unlikely]]
    return quantize_rare(sample, scale, dither_on, generator);
  double r = round_small(x);
  // Integral values (audio read from a file of this depth) neither get noise nor advance the
  // generator, so they are written back bit for bit.
  if (dither_on && r != x) r = round_small(x + triangular(generator));
  return clip(r, scale);
}

}  // namespace

int32_t quantize(float sample, double scale, bool dither_on, Dither* generator) {
  return quantize_one(sample, scale, dither_on, generator);
}

void quantize_block(const Channels& channels, int64_t pos, int64_t n, double scale, bool dither_on,
                    Dither* generator, int32_t* out) {
  if (channels.size() == 1) {
    const float* a = channels[0].data() + pos;
    for (int64_t i = 0; i < n; ++i) out[i] = quantize_one(a[i], scale, dither_on, generator);
    return;
  }
  const float* a = channels[0].data() + pos;
  const float* b = channels[1].data() + pos;
  for (int64_t i = 0; i < n; ++i) {
    out[2 * i] = quantize_one(a[i], scale, dither_on, generator);
    out[2 * i + 1] = quantize_one(b[i], scale, dither_on, generator);
  }
}

void interleave_block(const Channels& channels, int64_t pos, int64_t n, float* out) {
  if (channels.size() == 1) {
    std::memcpy(out, channels[0].data() + pos, static_cast<size_t>(n) * sizeof(float));
    return;
  }
  const float* a = channels[0].data() + pos;
  const float* b = channels[1].data() + pos;
  for (int64_t i = 0; i < n; ++i) {
    out[2 * i] = a[i];
    out[2 * i + 1] = b[i];
  }
}

bool close_file(FILE* file) {
  bool ok = std::fflush(file) == 0;
  if (std::ferror(file)) ok = false;
  if (std::fclose(file) != 0) ok = false;
  return ok;
}

Status close_encoded(FILE* file, bool cancel, bool good, const char* detail, std::string* error) {
  const bool closed = close_file(file);
  if (cancel) return cancelled;
  if (!good || !closed) {
    *error = fail("err.write", detail);
    return failed;
  }
  return ok;
}

// ---- Entry ----

Status save(const std::string& path, const Audio& audio, const ExportOptions& options,
            std::string* error, const Progress& progress) {
  std::string scratch;
  if (!error) error = &scratch;
  error->clear();
  const size_t channels = audio.channels.size();
  if (channels < 1 || channels > 2 || audio.rate < 1000) {
    *error = fail("err.format", "channels/rate");
    return failed;
  }
  // Every writer reads all channels at the indices of the first; a shorter one would be read
  // past its end.
  if (channels == 2 && audio.channels[1].size() != audio.channels[0].size()) {
    *error = fail("err.format", "channel lengths");
    return failed;
  }
  Status (*writer)(const std::string&, const Audio&, const ExportOptions&, std::string*,
                   const Progress&) = nullptr;
  switch (options.format) {
    case Format::wav: writer = save_wav; break;
    case Format::aiff: writer = save_aiff; break;
    case Format::flac: writer = save_flac; break;
    case Format::vorbis: writer = save_vorbis; break;
    case Format::opus: writer = save_opus; break;
    case Format::mp3: writer = save_mp3; break;
    default:
      *error = fail("err.format", "Format");
      return failed;
  }
  try {
    const Status status = writer(path, audio, options, error, progress);
    if (status != failed) error->clear();
    return status;
  } catch (const std::bad_alloc&) {
    *error = fail("err.memory", "bad_alloc");
    return failed;
  }
}

}  // namespace codec
