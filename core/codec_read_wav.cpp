// WAV, RF64, BW64, Wave64 and AIFF reading through libsndfile. The RIFF-family and Wave64 chunk
// lists are walked here: for the channel mask, for every cue point with its label, and to hand
// libsndfile a clean header in front of the sample bytes instead of the file's own chunks.
#include <algorithm>
#include <climits>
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
  const int64_t base = origin == SEEK_CUR ? w->pos : origin == SEEK_END ? w->size : 0;
  if ((offset > 0 && base > INT64_MAX - offset) || (offset < 0 && base < INT64_MIN - offset))
    return -1;
  const int64_t target = base + offset;
  if (target < 0 || target > w->size) return -1;
  w->pos = target;
  return target;
}

sf_count_t wav_read(void* buffer, sf_count_t bytes, void* user) {
  WavFile* w = static_cast<WavFile*>(user);
  char* out = static_cast<char*>(buffer);
  sf_count_t done = 0;
  const int64_t head = static_cast<int64_t>(w->head.size());
  while (done < bytes && w->pos < w->size) {
    const int64_t want = std::min<int64_t>(bytes - done, w->size - w->pos);
    if (w->pos < head) {
      const int64_t n = std::min(want, head - w->pos);
      std::memcpy(out + done, w->head.data() + w->pos, static_cast<size_t>(n));
      done += n;
      w->pos += n;
      continue;
    }
    const int64_t at = w->data_offset + (w->pos - head);
    if (w->file_pos != at && fseeko(w->file, at, SEEK_SET) != 0) {
      w->file_pos = -1;
      break;
    }
    const size_t n = std::fread(out + done, 1, static_cast<size_t>(want), w->file);
    w->file_pos = at + static_cast<int64_t>(n);
    done += static_cast<sf_count_t>(n);
    w->pos += static_cast<int64_t>(n);
    if (n == 0) break;
  }
  return done;
}

sf_count_t wav_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t wav_tell(void* user) { return static_cast<WavFile*>(user)->pos; }

namespace {

constexpr uint16_t kTagExtensible = 0xFFFE;
constexpr size_t kLongestName = 256;
constexpr size_t kMostMarkers = 10000;
constexpr size_t kLongestFmt = 4096;

enum class Kind { other, riff, rifx, rf64, w64 };

struct CuePoint {
  uint32_t id;
  uint32_t offset;  // in frames
};

struct Layout {
  Kind kind = Kind::other;
  std::string fmt;   // the fmt chunk's body as found
  int bits = 0;      // bits per sample of the fmt chunk
  uint32_t mask = 0;  // channel mask of an extensible fmt chunk
  int64_t data_offset = -1;
  int64_t data_bytes = 0;     // what the file holds of the data chunk
  // What the chunk header says it holds. Writers streaming to a pipe cannot come back to fill in
  // the size and leave the largest value there; that names no length.
  uint64_t claimed_bytes = 0;
  int64_t aiff_frames = 0;     // the frame count of an AIFF COMM chunk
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

void put(std::string* s, uint64_t v, int bytes, bool big) {
  for (int i = 0; i < bytes; ++i)
    *s += static_cast<char>((v >> (8 * (big ? bytes - 1 - i : i))) & 0xFF);
}

bool read_at(FILE* f, int64_t at, void* buffer, size_t bytes) {
  return fseeko(f, at, SEEK_SET) == 0 && std::fread(buffer, 1, bytes, f) == bytes;
}

// A chunk's body, at most `bytes` and at most what the file holds after it.
std::vector<uint8_t> read_body(FILE* f, int64_t at, uint64_t bytes, int64_t size) {
  const uint64_t room = at < size ? static_cast<uint64_t>(size - at) : 0;
  std::vector<uint8_t> body(static_cast<size_t>(std::min(bytes, room)));
  if (!body.empty() && !read_at(f, at, body.data(), body.size())) body.clear();
  return body;
}

bool looks_like_id(FILE* f, int64_t at) {
  uint8_t id[4];
  if (!read_at(f, at, id, sizeof id)) return false;
  for (uint8_t c : id)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

void parse_fmt(const std::vector<uint8_t>& b, bool big, Layout* out) {
  if (b.size() < 16 || !out->fmt.empty()) return;
  out->fmt.assign(b.begin(), b.end());
  out->bits = u16(&b[14], big);
  if (u16(&b[0], big) == kTagExtensible && b.size() >= 40) out->mask = u32(&b[20], big);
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
  }
}

void scan_riff(FILE* f, int64_t size, Layout* out) {
  const bool big = out->kind == Kind::rifx;
  uint8_t riff[4];
  const uint32_t riff_bytes = read_at(f, 4, riff, 4) ? u32(riff, big) : 0;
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
      parse_fmt(read_body(f, body, std::min<uint64_t>(bytes, kLongestFmt), size), big, out);
    } else if (std::memcmp(h, "data", 4) == 0) {
      if (out->kind == Kind::rf64 && bytes == 0xFFFFFFFF && have_ds64) bytes = ds64_data;
      // A file whose writer never came back to fill in the sizes.
      if (bytes == 0 && riff_bytes == 8) bytes = static_cast<uint64_t>(size - body);
      if (out->data_offset < 0) {
        out->data_offset = body;
        out->data_bytes = static_cast<int64_t>(std::min<uint64_t>(bytes, size - body));
        out->claimed_bytes = bytes == 0xFFFFFFFF ? static_cast<uint64_t>(out->data_bytes) : bytes;
      }
    } else if (std::memcmp(h, "cue ", 4) == 0) {
      parse_cue(read_body(f, body, bytes, size), big, out);
    } else if (std::memcmp(h, "LIST", 4) == 0) {
      parse_list(read_body(f, body, bytes, size), big, out);
    }
    if (bytes > static_cast<uint64_t>(size - body)) break;  // runs past the end
    pos = body + static_cast<int64_t>(bytes);
    // Chunks start at even offsets; some writers leave out the pad byte after an odd size.
    if ((bytes & 1) && (looks_like_id(f, pos + 1) || !looks_like_id(f, pos))) ++pos;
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
    if (bytes < 24) break;
    const bool known = std::memcmp(h + 4, kSuffix, sizeof kSuffix) == 0;
    const uint64_t room = static_cast<uint64_t>(size - pos - 24);
    if (known && std::memcmp(h, "fmt ", 4) == 0) {
      parse_fmt(read_body(f, pos + 24, std::min<uint64_t>(bytes - 24, kLongestFmt), size), false, out);
    } else if (known && std::memcmp(h, "data", 4) == 0 && out->data_offset < 0) {
      out->data_offset = pos + 24;
      out->data_bytes = static_cast<int64_t>(std::min(bytes - 24, room));
      out->claimed_bytes = bytes >= INT64_MAX ? static_cast<uint64_t>(out->data_bytes) : bytes - 24;
    }
    if (bytes - 24 > room) break;
    pos += static_cast<int64_t>((bytes + 7) & ~uint64_t{7});
  }
}

// AIFF and AIFF-C: only the frame count that the COMM chunk announces; libsndfile reads the rest.
void scan_aiff(FILE* f, int64_t size, Layout* out) {
  int64_t pos = 12;
  while (pos >= 0 && pos <= size - 8) {
    uint8_t h[14];
    if (!read_at(f, pos, h, 8)) break;
    const uint32_t bytes = u32(h + 4, true);
    if (std::memcmp(h, "COMM", 4) == 0) {
      if (bytes >= 6 && read_at(f, pos + 8, h + 8, 6)) out->aiff_frames = u32(h + 10, true);
      return;
    }
    pos += 8 + static_cast<int64_t>(bytes) + (bytes & 1);
  }
}

Layout scan(FILE* f, int64_t size) {
  Layout out;
  uint8_t h[16];
  if (size < 16 || !read_at(f, 0, h, sizeof h)) return out;
  if (std::memcmp(h, "FORM", 4) == 0 &&
      (std::memcmp(h + 8, "AIFF", 4) == 0 || std::memcmp(h + 8, "AIFC", 4) == 0)) {
    scan_aiff(f, size, &out);
    return out;
  }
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

// The header libsndfile reads in place of the file's: the fmt chunk and the data chunk's header,
// as RIFF (RIFX for a big-endian file), or as RF64 when the samples pass 4 GB.
std::string clean_head(const Layout& l) {
  const bool big = l.kind == Kind::rifx;
  std::string chunks = "fmt ";
  put(&chunks, l.fmt.size(), 4, big);
  chunks += l.fmt;
  if (l.fmt.size() & 1) chunks += '\0';
  const uint64_t data = static_cast<uint64_t>(l.data_bytes);
  std::string head;
  if (data + chunks.size() + 12 <= 0xFFFFFFFF) {
    head = big ? "RIFX" : "RIFF";
    put(&head, 4 + chunks.size() + 8 + data, 4, big);
    head += "WAVE" + chunks + "data";
    put(&head, data, 4, big);
  } else {
    head = "RF64";
    put(&head, 0xFFFFFFFF, 4, false);
    head += "WAVEds64";
    put(&head, 28, 4, false);
    put(&head, 4 + 36 + chunks.size() + 8 + data, 8, false);
    put(&head, data, 8, false);
    put(&head, 0, 8, false);  // frame count: libsndfile computes it
    put(&head, 0, 4, false);
    head += chunks + "data";
    put(&head, 0xFFFFFFFF, 4, false);
  }
  return head;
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

// The length the header announces. libsndfile only sees the data the file holds, so a data chunk
// that claims more than that scales its frame count up (exact for whole sample frames).
int64_t announced_frames(const Layout& layout, int64_t frames) {
  if (layout.kind == Kind::other) return layout.aiff_frames;
  if (layout.data_bytes < 1 || frames < 1) return 0;
  const unsigned __int128 scaled = static_cast<unsigned __int128>(frames) * layout.claimed_bytes /
                                   static_cast<uint64_t>(layout.data_bytes);
  return scaled > static_cast<unsigned __int128>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(scaled);
}

struct SndCloser {
  void operator()(SNDFILE* s) const { sf_close(s); }
};

}  // namespace

Status load_wav(const std::string& path, Audio* audio, SourceInfo* info, std::string* error,
                const Progress& progress) {
  io::FileGuard f(std::fopen(path.c_str(), "rb"));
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
  Layout layout = scan(f.get(), size);
  WavFile file;
  file.file = f.get();
  file.size = size;
  if (layout.kind != Kind::other) {
    // Without a fmt and a data chunk there is nothing libsndfile could read either.
    if (layout.fmt.empty() || layout.data_offset < 0) {
      *error = fail("err.decode", "libsndfile");
      return failed;
    }
    // libsndfile parses on past a data chunk that is not a whole number of blocks, into the
    // sample bytes themselves (a fuzzed file made it loop for good): hand it whole blocks only.
    if (layout.fmt.size() >= 14) {
      const bool big = layout.kind == Kind::rifx;
      const int64_t block = u16(reinterpret_cast<const uint8_t*>(layout.fmt.data()) + 12, big);
      if (block > 1) layout.data_bytes -= layout.data_bytes % block;
    }
    file.head = clean_head(layout);
    file.data_offset = layout.data_offset;
    file.size = static_cast<int64_t>(file.head.size()) + layout.data_bytes;
  }
  SF_VIRTUAL_IO io{wav_length, wav_seek, wav_read, wav_write, wav_tell};
  SF_INFO sfi{};
  std::unique_ptr<SNDFILE, SndCloser> snd(sf_open_virtual(&io, SFM_READ, &sfi, &file));
  if (!snd) {
    *error = fail("err.decode", "libsndfile");
    return failed;
  }
  if (sfi.channels <= 0 || sfi.samplerate < kMinRate || sfi.samplerate > kMaxRate) {
    *error = fail("err.format", "channels/rate");
    return failed;
  }
  const int sub = sfi.format & SF_FORMAT_SUBMASK;
  info->format = (sfi.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF ? Format::aiff : Format::wav;
  info->bits = layout.kind != Kind::other ? layout.bits : subtype_bits(sfi.format);
  info->is_float = sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
  info->channels = sfi.channels;
  info->frames_announced = announced_frames(layout, sfi.frames);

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
  if (done > 0 && layout.kind != Kind::w64) collect_markers(layout, done, audio);
  return finish_read(done, error);
}

}  // namespace codec
