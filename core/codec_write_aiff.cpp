// The AIFF writer: 16- or 24-bit big-endian PCM after a "COMM" chunk, the sizes known up front.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/byte_order.h"
#include "core/codec.h"
#include "core/codec_write_internal.h"

namespace codec {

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

constexpr size_t kHeaderBytes = 54;

// What one AIFF file holds, worked out before anything is written.
struct Layout {
  int channels = 0;
  int64_t frames = 0;
  int bytes_per_sample = 0;  // 2 or 3
  double scale = 0;          // quantizer scale of that size
  uint64_t data_bytes = 0;   // sample bytes, without the pad byte of an odd count
};

Layout layout_of(const Audio& audio, const ExportOptions& options) {
  Layout l;
  l.bytes_per_sample = options.bits == 16 ? 2 : 3;
  l.scale = l.bytes_per_sample == 2 ? 32768.0 : 8388608.0;
  l.channels = static_cast<int>(audio.channels.size());
  l.frames = static_cast<int64_t>(audio.channels[0].size());
  l.data_bytes = static_cast<uint64_t>(l.channels) * static_cast<uint64_t>(l.frames) *
                 static_cast<uint64_t>(l.bytes_per_sample);
  return l;
}

// "FORM", the "COMM" chunk and the head of the "SSND" chunk (offset and block size stay 0).
void build_header(const Layout& l, int rate, uint8_t header[kHeaderBytes]) {
  std::memset(header, 0, kHeaderBytes);
  std::memcpy(header, "FORM", 4);
  byte_order::put_be32_at(header + 4,
                          static_cast<uint32_t>(46 + l.data_bytes + (l.data_bytes & 1)));
  std::memcpy(header + 8, "AIFFCOMM", 8);
  byte_order::put_be32_at(header + 16, 18);
  byte_order::put_be16_at(header + 20, static_cast<uint16_t>(l.channels));
  byte_order::put_be32_at(header + 22, static_cast<uint32_t>(l.frames));
  byte_order::put_be16_at(header + 26, static_cast<uint16_t>(l.bytes_per_sample * 8));
  aiff_rate(rate, header + 28);
  std::memcpy(header + 38, "SSND", 4);
  byte_order::put_be32_at(header + 42, static_cast<uint32_t>(l.data_bytes + 8));
}

// count quantized values as big-endian 16- or 24-bit samples; returns the end of the bytes.
uint8_t* pack_big_endian(const int32_t* values, size_t count, int bytes_per_sample, uint8_t* p) {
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
  return p;
}

// One block's quantized values and their bytes; made before the file is opened, so running out
// of memory leaves no file behind.
struct Buffers {
  std::vector<int32_t> values;
  std::vector<uint8_t> bytes;
  explicit Buffers(const Layout& l)
      : values(static_cast<size_t>(kBlockFrames) * static_cast<size_t>(l.channels)),
        bytes(values.size() * static_cast<size_t>(l.bytes_per_sample)) {}
};

bool write_all(FILE* file, const void* data, size_t length) {
  return std::fwrite(data, 1, length, file) == length;
}

// Quantizes, packs and writes the samples block by block, with progress after each block, then
// the pad byte of an odd count.
Status write_samples(FILE* file, const Audio& audio, const Layout& l, bool dither_on,
                     Buffers& buffers, std::string* error, const Progress& progress) {
  std::vector<int32_t>& values = buffers.values;
  std::vector<uint8_t>& bytes = buffers.bytes;
  Dither dither;
  for (int64_t pos = 0; pos < l.frames; pos += kBlockFrames) {
    const int64_t n = std::min(l.frames - pos, kBlockFrames);
    quantize_block(audio.channels, pos, n, l.scale, dither_on, &dither, values.data());
    const size_t count = static_cast<size_t>(n) * static_cast<size_t>(l.channels);
    const uint8_t* end = pack_big_endian(values.data(), count, l.bytes_per_sample, bytes.data());
    if (!write_all(file, bytes.data(), static_cast<size_t>(end - bytes.data()))) {
      *error = fail("err.write", "fwrite");
      return failed;
    }
    if (!report_progress(progress, pos + n, l.frames)) return cancelled;
  }
  const uint8_t pad = 0;
  if ((l.data_bytes & 1) && !write_all(file, &pad, 1)) {
    *error = fail("err.write", "fwrite");
    return failed;
  }
  return ok;
}

}  // namespace

Status save_aiff(const std::string& path, const Audio& audio, const ExportOptions& options,
                 std::string* error, const Progress& progress) {
  const Layout l = layout_of(audio, options);
  if (l.data_bytes + 64 > 0xFFFFFFF0u) {
    *error = fail("err.too_big", "AIFF > 4 GiB");
    return failed;
  }
  Buffers buffers(l);
  uint8_t header[kHeaderBytes];
  build_header(l, audio.rate, header);
  io::FileGuard file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    *error = fail("err.write", "fopen");
    return failed;
  }
  if (!write_all(file.get(), header, kHeaderBytes)) {
    *error = fail("err.write", "fwrite");
    return failed;
  }
  const Status samples =
      write_samples(file.get(), audio, l, options.dither, buffers, error, progress);
  if (samples != ok) return samples;
  if (!close_file(file.release())) {
    *error = fail("err.write", "fwrite");
    return failed;
  }
  return ok;
}

}  // namespace codec
