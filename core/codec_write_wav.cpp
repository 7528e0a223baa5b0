// The WAV and RF64 writer: 16/24-bit PCM or 32-bit float, markers as cue points with labels.
// The sizes in the header are brought up to date after every block, so that a failed or
// cancelled save leaves a valid file of the blocks written so far.
#include <sys/types.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "core/byte_order.h"
#include "core/codec.h"
#include "core/codec_write_internal.h"
#include "core/wav_header.h"

namespace codec {

namespace {

// The size fields of a header once `written` sample bytes follow it: the RIFF size and the data
// size, at offsets 4 and header end - 4, or both 64-bit in "ds64" at offset 20 for RF64.
struct SizeField {
  uint64_t offset;
  size_t length;
  uint8_t bytes[16];
};

int size_fields(const WavHeader& h, uint64_t written, SizeField out[2]) {
  const uint64_t riff = wav_riff_size(h.bytes.size(), written);
  if (h.rf64) {
    out[0].offset = 20;
    out[0].length = 16;
    byte_order::put_le64_at(out[0].bytes, riff);
    byte_order::put_le64_at(out[0].bytes + 8, written);
    return 1;
  }
  out[0].offset = 4;
  out[0].length = 4;
  byte_order::put_le32_at(out[0].bytes, riff);
  out[1].offset = h.bytes.size() - 4;
  out[1].length = 4;
  byte_order::put_le32_at(out[1].bytes, written);
  return 2;
}

// Brings the size fields on disk up to date, adds the pad byte when the sample bytes are odd,
// and returns the write position to the end of the samples.
bool update_sizes(FILE* file, const WavHeader& h, uint64_t written) {
  SizeField fields[2];
  const int count = size_fields(h, written, fields);
  for (int i = 0; i < count; ++i)
    if (fseeko(file, static_cast<off_t>(fields[i].offset), SEEK_SET) != 0 ||
        std::fwrite(fields[i].bytes, 1, fields[i].length, file) != fields[i].length)
      return false;
  const off_t end = static_cast<off_t>(h.bytes.size() + written);
  if (written & 1) {
    const uint8_t pad = 0;
    if (fseeko(file, end, SEEK_SET) != 0 || std::fwrite(&pad, 1, 1, file) != 1) return false;
  }
  return fseeko(file, end, SEEK_SET) == 0;
}

}  // namespace

namespace {

// The header as it goes out first: sized for no samples, so the file is valid from the start.
std::string header_for_no_samples(const WavHeader& h) {
  std::string start = h.bytes;
  SizeField fields[2];
  const int field_count = size_fields(h, 0, fields);
  for (int i = 0; i < field_count; ++i)
    std::memcpy(start.data() + fields[i].offset, fields[i].bytes, fields[i].length);
  return start;
}

// One block's samples as file bytes: little-endian float, or quantised 16/24-bit PCM.
struct BlockEncoder {
  const Audio& audio;
  const ExportOptions& options;
  int bits;
  bool is_float;
  std::vector<uint8_t> bytes;
  std::vector<int32_t> values;
  Dither dither;

  BlockEncoder(const Audio& a, const ExportOptions& o, int b, bool f)
      : audio(a), options(o), bits(b), is_float(f) {
    const size_t block_values = static_cast<size_t>(kBlockFrames) * audio.channels.size();
    bytes.resize(block_values * 4);
    values.resize(is_float ? 0 : block_values);
  }

  // Frames [pos, pos + n) in bytes; count values.
  void encode(int64_t pos, int64_t n, size_t count) {
    if (is_float) {
      float* out = reinterpret_cast<float*>(bytes.data());
      interleave_block(audio.channels, pos, n, out);
      if constexpr (std::endian::native != std::endian::little) {
        for (size_t i = 0; i < count; ++i)
          byte_order::put_le32_at(bytes.data() + 4 * i, std::bit_cast<uint32_t>(out[i]));
      }
      return;
    }
    const double scale = bits == 16 ? 32768.0 : 8388608.0;
    quantize_block(audio.channels, pos, n, scale, options.dither, &dither, values.data());
    uint8_t* p = bytes.data();
    if (bits == 16) {
      for (size_t i = 0; i < count; ++i, p += 2) {
        const uint32_t v = static_cast<uint32_t>(values[i]);
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
      }
    } else {
      for (size_t i = 0; i < count; ++i, p += 3) {
        const uint32_t v = static_cast<uint32_t>(values[i]);
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v >> 16);
      }
    }
  }
};

}  // namespace

Status save_wav(const std::string& path, const Audio& audio, const ExportOptions& options,
                std::string* error, const Progress& progress) {
  const bool is_float = options.bits == 32;
  const int bits = is_float ? 32 : options.bits == 16 ? 16 : 24;
  const size_t bytes_per_sample = static_cast<size_t>(bits / 8);
  const int channels = static_cast<int>(audio.channels.size());
  const int64_t frames = static_cast<int64_t>(audio.channels[0].size());
  const uint64_t data_bytes =
      static_cast<uint64_t>(frames) * static_cast<uint64_t>(channels) * bytes_per_sample;

  // The container is chosen for the complete file.
  const WavHeader h = wav_header(channels, audio.rate, bits, is_float, audio.markers, data_bytes);
  const std::string start = header_for_no_samples(h);
  BlockEncoder encoder(audio, options, bits, is_float);
  // One float channel on a little-endian machine is written straight from the audio.
  const bool direct = is_float && channels == 1 && std::endian::native == std::endian::little;

  io::FileGuard file(std::fopen(path.c_str(), "w+b"));
  if (!file) {
    *error = fail("err.write", "fopen");
    return failed;
  }
  if (std::fwrite(start.data(), 1, start.size(), file.get()) != start.size()) {
    *error = fail("err.write", "dr_wav");
    return failed;
  }

  uint64_t written = 0;
  for (int64_t pos = 0; pos < frames; pos += kBlockFrames) {
    const int64_t n = std::min(frames - pos, kBlockFrames);
    const size_t count = static_cast<size_t>(n) * static_cast<size_t>(channels);
    const size_t length = count * bytes_per_sample;
    const void* data = encoder.bytes.data();
    if (direct)
      data = audio.channels[0].data() + pos;
    else
      encoder.encode(pos, n, count);
    if (std::fwrite(data, 1, length, file.get()) != length ||
        !update_sizes(file.get(), h, written + length)) {
      *error = fail("err.write", "drwav_write_pcm_frames");
      return failed;
    }
    written += length;
    if (!report_progress(progress, pos + n, frames)) return cancelled;
  }
  if (!close_file(file.release())) {
    *error = fail("err.write", "drwav_uninit");
    return failed;
  }
  return ok;
}

}  // namespace codec
