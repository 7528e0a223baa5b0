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

Status save_aiff(const std::string& path, const Audio& audio, const ExportOptions& options,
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
  byte_order::put_be32_at(header + 4, static_cast<uint32_t>(46 + data_bytes + (data_bytes & 1)));
  std::memcpy(header + 8, "AIFFCOMM", 8);
  byte_order::put_be32_at(header + 16, 18);
  byte_order::put_be16_at(header + 20, static_cast<uint16_t>(channels));
  byte_order::put_be32_at(header + 22, static_cast<uint32_t>(frames));
  byte_order::put_be16_at(header + 26, static_cast<uint16_t>(bytes_per_sample * 8));
  aiff_rate(audio.rate, header + 28);
  std::memcpy(header + 38, "SSND", 4);
  byte_order::put_be32_at(header + 42, static_cast<uint32_t>(data_bytes + 8));
  // offset and block size stay 0

  io::FileGuard file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    *error = fail("err.write", "fopen");
    return failed;
  }
  if (std::fwrite(header, 1, sizeof header, file.get()) != sizeof header) {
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
    if (std::fwrite(bytes.data(), 1, length, file.get()) != length) {
      *error = fail("err.write", "fwrite");
      return failed;
    }
    if (!report_progress(progress, pos + n, frames)) {
      return cancelled;
    }
  }
  if (data_bytes & 1) {
    const uint8_t pad = 0;
    if (std::fwrite(&pad, 1, 1, file.get()) != 1) {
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

}  // namespace codec
