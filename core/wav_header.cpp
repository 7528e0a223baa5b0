// The WAV and RF64 header: the chunks in front of the samples, with their sizes, for the codec's
// writer and the recording spool's conversion.
#include "core/wav_header.h"

#include <vector>

#include "core/byte_order.h"

namespace codec {
namespace {

constexpr uint64_t kRiffDataLimit = 0xFFFF0000u;  // more sample bytes than this: RF64
constexpr uint64_t kU32Max = 0xFFFFFFFFu;
constexpr uint64_t kFormatChunkBytes = 24;  // "fmt ", size 16, the 16-byte body
constexpr uint64_t kDs64ChunkBytes = 36;    // "ds64", size 28, the 28-byte body

struct Cue {
  uint32_t id;
  uint32_t offset;
  const std::string* name;
};

// Markers that a 32-bit cue point can hold, with ids = index + 1 (left-out markers leave gaps).
std::vector<Cue> cues_of(const std::vector<Marker>& markers) {
  std::vector<Cue> cues;
  for (size_t i = 0; i < markers.size(); ++i) {
    const uint64_t position = static_cast<uint64_t>(markers[i].position);
    if (position > kU32Max) continue;  // beyond 32 bits, or negative
    cues.push_back(
        {static_cast<uint32_t>(i + 1), static_cast<uint32_t>(position), &markers[i].name});
  }
  return cues;
}

uint64_t label_size(const Cue& cue) { return 4 + cue.name->size() + 1; }

}  // namespace

uint64_t wav_riff_size(uint64_t header_bytes, uint64_t data_bytes) {
  return header_bytes - 8 + data_bytes + (data_bytes & 1);
}

bool wav_needs_rf64(uint64_t data_bytes, uint64_t marker_chunk_bytes) {
  if (data_bytes > kRiffDataLimit) return true;
  const uint64_t riff =
      4 + kFormatChunkBytes + marker_chunk_bytes + 8 + data_bytes + (data_bytes & 1);
  return riff > kU32Max;
}

WavHeader wav_header(int channels, int rate, int bits, bool is_float,
                     const std::vector<Marker>& markers, uint64_t data_bytes) {
  return wav_header(channels, rate, bits, is_float, markers, data_bytes, WavForm{});
}

WavHeader wav_header(int channels, int rate, int bits, bool is_float,
                     const std::vector<Marker>& markers, uint64_t data_bytes, const WavForm& form) {
  const std::vector<Cue> cues = cues_of(markers);
  uint64_t cue_bytes = cues.empty() ? 0 : 12 + 24 * static_cast<uint64_t>(cues.size());
  uint64_t labels_body = 0;
  for (const Cue& cue : cues)
    if (!cue.name->empty()) labels_body += 8 + label_size(cue) + (label_size(cue) & 1);
  const uint64_t list_bytes = labels_body ? 12 + labels_body : 0;

  WavHeader h;
  h.marker_chunk_bytes = cue_bytes + list_bytes;
  h.rf64 = form.rf64 == WavForm::Rf64::by_size ? wav_needs_rf64(data_bytes, h.marker_chunk_bytes)
                                               : form.rf64 == WavForm::Rf64::always;
  const uint64_t header_bytes =
      12 + (h.rf64 ? kDs64ChunkBytes : 0) + kFormatChunkBytes + h.marker_chunk_bytes + 8;
  const uint64_t riff = wav_riff_size(header_bytes, data_bytes);

  std::string& s = h.bytes;
  s.reserve(static_cast<size_t>(header_bytes));
  if (h.rf64) {
    s += "RF64";
    byte_order::put_le32(&s, kU32Max);
    s += "WAVE";
    s += "ds64";
    byte_order::put_le32(&s, 28);
    byte_order::put_le64(&s, riff);
    byte_order::put_le64(&s, data_bytes);
    byte_order::put_le64(&s, form.sample_count);
    byte_order::put_le32(&s, 0);  // table length
  } else {
    s += "RIFF";
    byte_order::put_le32(&s, riff);
    s += "WAVE";
  }
  const uint64_t block_align = static_cast<uint64_t>(channels) * static_cast<uint64_t>(bits / 8);
  s += "fmt ";
  byte_order::put_le32(&s, 16);
  byte_order::put_le16(&s, is_float ? 3 : 1);
  byte_order::put_le16(&s, static_cast<uint32_t>(channels));
  byte_order::put_le32(&s, static_cast<uint64_t>(rate));
  byte_order::put_le32(&s, static_cast<uint64_t>(rate) * block_align);
  byte_order::put_le16(&s, static_cast<uint32_t>(block_align));
  byte_order::put_le16(&s, static_cast<uint32_t>(bits));
  if (!cues.empty()) {
    s += "cue ";
    byte_order::put_le32(&s, cue_bytes - 8);
    byte_order::put_le32(&s, cues.size());
    for (const Cue& cue : cues) {
      byte_order::put_le32(&s, cue.id);
      byte_order::put_le32(&s, 0);  // play order position
      s += "data";
      byte_order::put_le32(&s, 0);  // chunk start
      byte_order::put_le32(&s, 0);  // block start
      byte_order::put_le32(&s, cue.offset);
    }
  }
  if (list_bytes) {
    s += "LIST";
    byte_order::put_le32(&s, list_bytes - 8);
    s += "adtl";
    for (const Cue& cue : cues) {
      if (cue.name->empty()) continue;
      const uint64_t size = label_size(cue);
      s += "labl";
      byte_order::put_le32(&s, size);
      byte_order::put_le32(&s, cue.id);
      s += *cue.name;
      s.push_back('\0');
      if (size & 1) s.push_back('\0');
    }
  }
  s += "data";
  byte_order::put_le32(&s, h.rf64 ? kU32Max : data_bytes);
  return h;
}

}  // namespace codec
