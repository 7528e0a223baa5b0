// codec::save: argument checks and dispatch to the writers, the integer conversion with dither
// shared by the WAV, AIFF and FLAC writers, and the AIFF writer.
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

int close_encoded(FILE* file, bool cancel, bool good, const char* detail, std::string* error) {
  const bool closed = close_file(file);
  if (cancel) return cancelled;
  if (!good || !closed) {
    *error = fail("err.write", detail);
    return failed;
  }
  return ok;
}

// ---- AIFF ----

void aiff_rate(int rate, uint8_t out[10]) {
  int e = 0;
  const double m = std::frexp(static_cast<double>(rate), &e);  // rate = m * 2^e, 0.5 <= m < 1
  const uint16_t exponent = static_cast<uint16_t>((e + 16382) & 0x7FFF);
  const uint64_t mantissa = static_cast<uint64_t>(std::ldexp(m, 64));
  out[0] = static_cast<uint8_t>(exponent >> 8);
  out[1] = static_cast<uint8_t>(exponent);
  for (int i = 0; i < 8; ++i) out[2 + i] = static_cast<uint8_t>(mantissa >> (56 - 8 * i));
}

namespace {

void put_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

void put_be16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

}  // namespace

int save_aiff(const std::string& path, const Audio& audio, const ExportOptions& options,
              std::string* error, const Progress& progress) {
  const int bytes_per_sample = options.bits == 16 ? 2 : 3;
  const double scale = bytes_per_sample == 2 ? 32768.0 : 8388608.0;
  const int channels = static_cast<int>(audio.channels.size());
  const int64_t frames = static_cast<int64_t>(audio.channels[0].size());
  const uint64_t data_bytes = static_cast<uint64_t>(channels) * static_cast<uint64_t>(frames) *
                              static_cast<uint64_t>(bytes_per_sample);
  if (data_bytes + 64 > 0xFFFFFFF0u) {
    *error = fail("err.too_big", "AIFF > 4 GiB");
    return failed;
  }

  const size_t block_values = static_cast<size_t>(kBlockFrames) * static_cast<size_t>(channels);
  std::vector<int32_t> values(block_values);
  std::vector<uint8_t> bytes(block_values * static_cast<size_t>(bytes_per_sample));

  uint8_t header[54] = {};
  std::memcpy(header, "FORM", 4);
  put_be32(header + 4, static_cast<uint32_t>(46 + data_bytes + (data_bytes & 1)));
  std::memcpy(header + 8, "AIFFCOMM", 8);
  put_be32(header + 16, 18);
  put_be16(header + 20, static_cast<uint16_t>(channels));
  put_be32(header + 22, static_cast<uint32_t>(frames));
  put_be16(header + 26, static_cast<uint16_t>(bytes_per_sample * 8));
  aiff_rate(audio.rate, header + 28);
  std::memcpy(header + 38, "SSND", 4);
  put_be32(header + 42, static_cast<uint32_t>(data_bytes + 8));
  // offset and block size stay 0

  FileGuard file(std::fopen(path.c_str(), "wb"));
  if (!file.file) {
    *error = fail("err.write", "fopen");
    return failed;
  }
  if (std::fwrite(header, 1, sizeof header, file.file) != sizeof header) {
    std::fclose(file.release());
    *error = fail("err.write", "fwrite");
    return failed;
  }

  Dither dither;
  for (int64_t pos = 0; pos < frames; pos += kBlockFrames) {
    const int64_t n = std::min(frames - pos, kBlockFrames);
    quantize_block(audio.channels, pos, n, scale, options.dither, &dither, values.data());
    const size_t count = static_cast<size_t>(n) * static_cast<size_t>(channels);
    uint8_t* p = bytes.data();
    if (bytes_per_sample == 2) {
      for (size_t i = 0; i < count; ++i, p += 2) {
        const uint32_t v = static_cast<uint32_t>(values[i]);
        p[0] = static_cast<uint8_t>(v >> 8);
        p[1] = static_cast<uint8_t>(v);
      }
    } else {
      for (size_t i = 0; i < count; ++i, p += 3) {
        const uint32_t v = static_cast<uint32_t>(values[i]);
        p[0] = static_cast<uint8_t>(v >> 16);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v);
      }
    }
    const size_t length = static_cast<size_t>(p - bytes.data());
    if (std::fwrite(bytes.data(), 1, length, file.file) != length) {
      std::fclose(file.release());
      *error = fail("err.write", "fwrite");
      return failed;
    }
    if (!report_progress(progress, pos + n, frames)) {
      std::fclose(file.release());
      return cancelled;
    }
  }
  if (data_bytes & 1) {
    const uint8_t pad = 0;
    if (std::fwrite(&pad, 1, 1, file.file) != 1) {
      std::fclose(file.release());
      *error = fail("err.write", "fwrite");
      return failed;
    }
  }
  if (!close_file(file.release())) {
    *error = fail("err.write", "fwrite");
    return failed;
  }
  return ok;
}

// ---- Entry ----

int save(const std::string& path, const Audio& audio, const ExportOptions& options,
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
  int (*writer)(const std::string&, const Audio&, const ExportOptions&, std::string*,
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
    const int status = writer(path, audio, options, error, progress);
    if (status != failed) error->clear();
    return status;
  } catch (const std::bad_alloc&) {
    *error = fail("err.memory", "bad_alloc");
    return failed;
  }
}

}  // namespace codec
