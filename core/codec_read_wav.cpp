// WAV, RF64, BW64, Wave64 and AIFF reading through libsndfile. The RIFF-family header is also
// walked here, for what libsndfile does not give (or gives wrongly): the channel mask, every cue
// point with its label, and the sample type of an extensible Wave64 header.
#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/codec.h"
#include "core/codec_internal_read.h"
#include "core/codec_sink.h"

namespace codec {

sf_count_t wav_length(void* user) { return static_cast<WavFile*>(user)->size; }

sf_count_t wav_seek(sf_count_t offset, int origin, void* user) {
  WavFile* w = static_cast<WavFile*>(user);
  int64_t base = 0;
  if (origin == SEEK_CUR) base = ftello(w->file);
  else if (origin == SEEK_END) base = w->size;
  if (base < 0) return -1;
  if ((offset > 0 && base > INT64_MAX - offset) || (offset < 0 && base < INT64_MIN - offset))
    return -1;
  const int64_t target = base + offset;
  if (target < 0 || target > w->size) return -1;
  return fseeko(w->file, target, SEEK_SET) == 0 ? target : -1;
}

sf_count_t wav_read(void* buffer, sf_count_t bytes, void* user) {
  WavFile* w = static_cast<WavFile*>(user);
  if (bytes <= 0) return 0;
  const int64_t at = w->bw64 ? ftello(w->file) : -1;
  const size_t n = std::fread(buffer, 1, static_cast<size_t>(bytes), w->file);
  if (at >= 0 && at < 4) {
    static const char kRf64[4] = {'R', 'F', '6', '4'};
    for (int64_t i = at; i < 4 && i - at < static_cast<int64_t>(n); ++i)
      static_cast<char*>(buffer)[i - at] = kRf64[i];
  }
  return static_cast<sf_count_t>(n);
}

sf_count_t wav_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t wav_tell(void* user) {
  const int64_t at = ftello(static_cast<WavFile*>(user)->file);
  return at < 0 ? -1 : at;
}

namespace {

constexpr uint16_t kTagExtensible = 0xFFFE;
constexpr uint16_t kTagFloat = 3;
constexpr size_t kLongestName = 256;
constexpr size_t kMostMarkers = 10000;
constexpr int kMostRawChannels = 1024;  // libsndfile's own limit

enum class Kind { other, riff, rifx, rf64, w64 };

struct CuePoint {
  uint32_t id;
  uint32_t offset;  // in frames
};

struct Layout {
  Kind kind = Kind::other;
  bool has_fmt = false;
  uint16_t tag = 0;  // extensible headers translated to their sub-format
  int channels = 0;
  int64_t rate = 0;
  int bits = 0;
  uint32_t mask = 0;
  int64_t data_offset = -1;
  int64_t data_bytes = 0;
  std::vector<CuePoint> cues;
  std::unordered_map<uint32_t, std::string> labels;  // the last label of each cue id
};

uint16_t u16(const uint8_t* p, bool big) {
  return big ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}
uint32_t u32(const uint8_t* p, bool big) {
  return big ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]
             : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}
uint64_t u64le(const uint8_t* p) { return uint64_t{u32(p + 4, false)} << 32 | u32(p, false); }

bool read_at(FILE* f, int64_t at, void* buffer, size_t bytes) {
  return fseeko(f, at, SEEK_SET) == 0 && std::fread(buffer, 1, bytes, f) == bytes;
}

// A chunk's body, at most what the file holds after it.
std::vector<uint8_t> read_body(FILE* f, int64_t at, uint64_t bytes, int64_t size) {
  const uint64_t room = at < size ? static_cast<uint64_t>(size - at) : 0;
  std::vector<uint8_t> body(static_cast<size_t>(std::min(bytes, room)));
  if (!body.empty() && !read_at(f, at, body.data(), body.size())) body.clear();
  return body;
}

void parse_fmt(const std::vector<uint8_t>& b, bool big, Layout* out) {
  if (b.size() < 16 || out->has_fmt) return;
  out->has_fmt = true;
  out->tag = u16(&b[0], big);
  out->channels = u16(&b[2], big);
  out->rate = u32(&b[4], big);
  out->bits = u16(&b[14], big);
  if (out->tag == kTagExtensible && b.size() >= 40) {
    out->mask = u32(&b[20], big);
    out->tag = u16(&b[24], big);  // first bytes of the sub-format GUID
  }
}

void parse_cue(const std::vector<uint8_t>& b, bool big, Layout* out) {
  if (b.size() < 4) return;
  const size_t count = std::min<size_t>(u32(&b[0], big), (b.size() - 4) / 24);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = &b[4 + i * 24];
    out->cues.push_back({u32(p, big), u32(p + 20, big)});
  }
}

void parse_list(const std::vector<uint8_t>& b, bool big, Layout* out) {
  if (b.size() < 4 || std::memcmp(b.data(), "adtl", 4) != 0) return;
  size_t pos = 4;
  while (pos + 8 <= b.size()) {
    const uint32_t bytes = u32(&b[pos + 4], big);
    const size_t body = pos + 8;
    const size_t end = body + std::min<size_t>(bytes, b.size() - body);
    if (std::memcmp(&b[pos], "labl", 4) == 0 && end - body > 4) {
      const char* text = reinterpret_cast<const char*>(&b[body + 4]);
      const size_t length = strnlen(text, end - body - 4);
      if (length > 0)
        out->labels[u32(&b[body], big)].assign(text, std::min(length, kLongestName));
    }
    pos = body + static_cast<size_t>(bytes) + (bytes & 1);
    if (pos < body) break;  // wrapped
  }
}

void scan_riff(FILE* f, int64_t size, Layout* out) {
  const bool big = out->kind == Kind::rifx;
  uint64_t ds64_data = 0;
  bool have_ds64 = false;
  int64_t pos = 12;
  while (pos >= 0 && pos <= size - 8) {
    uint8_t h[8];
    if (!read_at(f, pos, h, sizeof h)) break;
    uint64_t bytes = u32(h + 4, big);
    const int64_t body = pos + 8;
    if (std::memcmp(h, "ds64", 4) == 0 && out->kind == Kind::rf64) {
      const std::vector<uint8_t> b = read_body(f, body, bytes, size);
      if (b.size() >= 16) {
        ds64_data = u64le(&b[8]);
        have_ds64 = true;
      }
    } else if (std::memcmp(h, "fmt ", 4) == 0) {
      parse_fmt(read_body(f, body, std::min<uint64_t>(bytes, 40), size), big, out);
    } else if (std::memcmp(h, "data", 4) == 0) {
      if (out->kind == Kind::rf64 && bytes == 0xFFFFFFFF && have_ds64) bytes = ds64_data;
    } else if (std::memcmp(h, "cue ", 4) == 0) {
      parse_cue(read_body(f, body, bytes, size), big, out);
    } else if (std::memcmp(h, "LIST", 4) == 0) {
      parse_list(read_body(f, body, bytes, size), big, out);
    }
    if (bytes > static_cast<uint64_t>(size - body)) break;  // runs past the end
    pos = body + static_cast<int64_t>(bytes) + static_cast<int64_t>(bytes & 1);
  }
}

// Wave64: 16-byte chunk ids (the first four bytes name the chunk), 64-bit sizes that include the
// 24-byte chunk header, chunks aligned to 8 bytes.
void scan_w64(FILE* f, int64_t size, Layout* out) {
  static const uint8_t kSuffix[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1,
                                      0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
  int64_t pos = 40;
  while (pos >= 0 && pos <= size - 24) {
    uint8_t h[24];
    if (!read_at(f, pos, h, sizeof h)) break;
    const uint64_t bytes = u64le(h + 16);
    if (bytes < 24 || bytes > static_cast<uint64_t>(size - pos)) {
      if (bytes >= 24 && std::memcmp(h, "data", 4) == 0 && out->data_offset < 0) {
        out->data_offset = pos + 24;  // cut short: what is there
        out->data_bytes = size - pos - 24;
      }
      break;
    }
    const bool known = std::memcmp(h + 4, kSuffix, sizeof kSuffix) == 0;
    if (known && std::memcmp(h, "fmt ", 4) == 0) {
      parse_fmt(read_body(f, pos + 24, std::min<uint64_t>(bytes - 24, 40), size), false, out);
    } else if (known && std::memcmp(h, "data", 4) == 0 && out->data_offset < 0) {
      out->data_offset = pos + 24;
      out->data_bytes = static_cast<int64_t>(bytes - 24);
    }
    pos += static_cast<int64_t>((bytes + 7) & ~uint64_t{7});
  }
}

Layout scan(FILE* f, int64_t size) {
  Layout out;
  uint8_t h[16];
  if (size < 16 || !read_at(f, 0, h, sizeof h)) return out;
  if (std::memcmp(h, "riff", 4) == 0) {
    out.kind = Kind::w64;
    scan_w64(f, size, &out);
    return out;
  }
  if (std::memcmp(h + 8, "WAVE", 4) != 0) return out;
  if (std::memcmp(h, "RIFF", 4) == 0) out.kind = Kind::riff;
  else if (std::memcmp(h, "RIFX", 4) == 0) out.kind = Kind::rifx;
  else if (std::memcmp(h, "RF64", 4) == 0 || std::memcmp(h, "BW64", 4) == 0) out.kind = Kind::rf64;
  else return out;
  scan_riff(f, size, &out);
  return out;
}

// Bits per sample that a libsndfile sub-format stands for (0 where it has none).
int subtype_bits(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_DPCM_8: return 8;
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_DWVW_16:
    case SF_FORMAT_DPCM_16: return 16;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_DWVW_24: return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 32;
    case SF_FORMAT_DOUBLE: return 64;
    case SF_FORMAT_DWVW_12: return 12;
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
    case SF_FORMAT_G721_32: return 4;
    default: return 0;
  }
}

bool rate_ok(int64_t rate) { return rate >= kMinRate && rate <= kMaxRate; }

void collect_markers(const Layout& layout, int64_t frames, Audio* audio) {
  std::vector<Marker>& markers = audio->markers;
  markers.reserve(layout.cues.size());
  for (const CuePoint& cue : layout.cues) {
    Marker m;
    m.position = std::min<int64_t>(cue.offset, frames);
    const auto label = layout.labels.find(cue.id);
    if (label != layout.labels.end()) m.name = label->second;
    markers.push_back(std::move(m));
  }
  std::stable_sort(markers.begin(), markers.end(),
                   [](const Marker& a, const Marker& b) { return a.position < b.position; });
  if (markers.size() > kMostMarkers) markers.resize(kMostMarkers);
}

// libsndfile 1.2.0 takes the samples of an extensible Wave64 float header for integers (32 bit)
// or refuses them (64 bit); the data chunk is plain little-endian IEEE floats, read here.
int read_w64_float(FILE* f, const Layout& layout, Audio* audio, SourceInfo* info,
                   std::string* error, const Progress& progress) {
  if (layout.channels <= 0 || layout.channels > kMostRawChannels || !rate_ok(layout.rate)) {
    *error = fail("err.format", "channels/rate");
    return failed;
  }
  info->format = Format::wav;
  info->bits = layout.bits;
  info->is_float = true;
  info->channels = layout.channels;
  const size_t width = static_cast<size_t>(layout.bits / 8);
  const size_t frame_bytes = width * static_cast<size_t>(layout.channels);
  const int64_t total = layout.data_offset < 0 ? 0 : layout.data_bytes / static_cast<int64_t>(frame_bytes);
  Sink sink;
  sink.audio = audio;
  sink.begin(layout.channels, static_cast<int>(layout.rate), false, total, layout.mask);
  std::vector<uint8_t> raw(frame_bytes * kBlockFrames);
  std::vector<float> block(static_cast<size_t>(layout.channels) * kBlockFrames);
  int64_t done = 0;
  if (total > 0 && fseeko(f, layout.data_offset, SEEK_SET) != 0) done = total;  // nothing to read
  while (done < total) {
    const int64_t want = std::min<int64_t>(kBlockFrames, total - done);
    const size_t got = std::fread(raw.data(), frame_bytes, static_cast<size_t>(want), f);
    if (got == 0) break;
    const size_t samples = got * static_cast<size_t>(layout.channels);
    for (size_t i = 0; i < samples; ++i) {
      if (width == 4) {
        uint32_t u;
        std::memcpy(&u, &raw[i * 4], 4);
        if constexpr (std::endian::native == std::endian::big) u = __builtin_bswap32(u);
        block[i] = std::bit_cast<float>(u);
      } else {
        uint64_t u;
        std::memcpy(&u, &raw[i * 8], 8);
        if constexpr (std::endian::native == std::endian::big) u = __builtin_bswap64(u);
        block[i] = static_cast<float>(std::bit_cast<double>(u));
      }
    }
    sink.push(block.data(), static_cast<int64_t>(got));
    done += static_cast<int64_t>(got);
    if (!report_progress(progress, done, total)) return cancelled;
  }
  if (done == 0) {
    *error = fail("err.empty", "no data");
    return failed;
  }
  return ok;
}

struct SndCloser {
  void operator()(SNDFILE* s) const { sf_close(s); }
};

}  // namespace

int load_wav(const std::string& path, Audio* audio, SourceInfo* info, std::string* error,
             const Progress& progress) {
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    *error = fail("err.read", "fopen");
    return failed;
  }
  int64_t size = -1;
  if (fseeko(f.get(), 0, SEEK_END) != 0 || (size = ftello(f.get())) < 0 ||
      fseeko(f.get(), 0, SEEK_SET) != 0) {
    *error = fail("err.read", "seek");
    return failed;
  }
  const Layout layout = scan(f.get(), size);
  if (layout.kind == Kind::w64 && layout.has_fmt && layout.tag == kTagFloat &&
      (layout.bits == 32 || layout.bits == 64))
    return read_w64_float(f.get(), layout, audio, info, error, progress);

  uint8_t magic[4] = {};
  WavFile file;
  file.file = f.get();
  file.size = size;
  file.bw64 = read_at(f.get(), 0, magic, 4) && std::memcmp(magic, "BW64", 4) == 0;
  if (fseeko(f.get(), 0, SEEK_SET) != 0) {
    *error = fail("err.read", "seek");
    return failed;
  }
  SF_VIRTUAL_IO io{wav_length, wav_seek, wav_read, wav_write, wav_tell};
  SF_INFO sfi{};
  std::unique_ptr<SNDFILE, SndCloser> snd(sf_open_virtual(&io, SFM_READ, &sfi, &file));
  if (!snd) {
    *error = fail("err.decode", "libsndfile");
    return failed;
  }
  if (sfi.channels <= 0 || !rate_ok(sfi.samplerate)) {
    *error = fail("err.format", "channels/rate");
    return failed;
  }
  const bool aiff = (sfi.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF;
  const int sub = sfi.format & SF_FORMAT_SUBMASK;
  info->format = aiff ? Format::aiff : Format::wav;
  info->bits = layout.has_fmt ? layout.bits : subtype_bits(sfi.format);
  info->is_float = sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
  info->channels = sfi.channels;

  // Reserve no more frames than the file can hold.
  const int width = subtype_bits(sfi.format);
  const int64_t limit = width >= 8 ? size / (int64_t{width / 8} * sfi.channels)
                                   : size * kReserveFramesPerByte / sfi.channels;
  Sink sink;
  sink.audio = audio;
  sink.begin(sfi.channels, sfi.samplerate, false, bounded_frames(sfi.frames, limit), layout.mask);
  std::vector<float> block(static_cast<size_t>(sfi.channels) * kBlockFrames);
  int64_t done = 0;
  for (;;) {
    const sf_count_t got = sf_readf_float(snd.get(), block.data(), kBlockFrames);
    if (got <= 0) break;
    sink.push(block.data(), got);
    done += got;
    if (!report_progress(progress, done, sfi.frames)) return cancelled;
  }
  if (done == 0) {
    *error = fail("err.empty", "no data");
    return failed;
  }
  if (layout.kind == Kind::riff || layout.kind == Kind::rifx || layout.kind == Kind::rf64)
    collect_markers(layout, done, audio);
  return ok;
}

}  // namespace codec
