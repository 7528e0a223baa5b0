// The format table, content sniffing, extension mapping and the codec library line.
#include "core/codec.h"

#include <FLAC/format.h>
#include <mpg123.h>
#include <opus.h>
#include <opusenc.h>
#include <sndfile.h>
#include <vorbis/codec.h>

#include <cstring>

#include "core/codec_internal_read.h"
#include "core/lame_dl.h"

namespace codec {

// Names audio formats from a file's first bytes or its extension, and builds the error and library
// version texts. The sniffer tries container signatures first and searches for an MP3 frame header
// only when none matches, because those few header bits also turn up by chance in other data. An
// ID3 tag yields no format, so codec::load's probe skips the tag and looks again behind it. The
// extension lookup has its own rows, apart from the table's patterns, which list some extensions
// under two formats.
const std::vector<FormatInfo>& formats() {
  static const std::vector<FormatInfo> kTable = {
      {Format::wav, "WAV", "wav", "*.wav;*.wave;*.rf64;*.w64;*.bwf"},
      {Format::aiff, "AIFF", "aiff", "*.aif;*.aiff;*.aifc"},
      {Format::flac, "FLAC", "flac", "*.flac;*.oga"},
      {Format::vorbis, "Ogg Vorbis", "ogg", "*.ogg;*.oga"},
      {Format::opus, "Opus", "opus", "*.opus;*.ogg"},
      {Format::mp3, "MP3", "mp3", "*.mp3"},
  };
  return kTable;
}

// The pointer leads into the static table, so it stays valid between calls; Format::none has no
// row and gives null.
const FormatInfo* info(Format format) {
  for (const FormatInfo& row : formats())
    if (row.format == format) return &row;
  return nullptr;
}

static bool tag_is(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

bool mp3_sync(const uint8_t* data, size_t size) { return mp3_frame_offset(data, size) >= 0; }

// One plausible header is enough. Bytes FF FB 90 pass: version bits 3, layer bits 1, bit rate
// index 9, sample rate index 0. The loop bound keeps all four header bytes inside data, so a
// caller may read up to offset + 3.
int64_t mp3_frame_offset(const uint8_t* data, size_t size) {
  if (size <= 3) return -1;
  for (size_t p = 0; p < 4096 && p + 4 <= size; ++p) {
    const uint8_t b1 = data[p + 1], b2 = data[p + 2];
    if (data[p] != 0xFF || (b1 & 0xE0) != 0xE0) continue;
    if (((b1 >> 3) & 3) == 1) continue;     // reserved version
    if (((b1 >> 1) & 3) == 0) continue;     // reserved layer
    if ((b2 >> 4) == 0xF) continue;         // bad bit rate
    if (((b2 >> 2) & 3) == 3) continue;     // reserved sample rate
    return static_cast<int64_t>(p);
  }
  return -1;
}

static Format sniff_mp3(const uint8_t* data, size_t size) {
  if (size >= 3 && std::memcmp(data, "ID3", 3) == 0) return Format::none;  // reader skips the tag
  return mp3_sync(data, size) ? Format::mp3 : Format::none;
}

Format sniff(const uint8_t* data, size_t size) {
  if (size > 11) {
    if ((tag_is(data, "RIFF") || tag_is(data, "RIFX") || tag_is(data, "RF64") ||
         tag_is(data, "BW64")) &&
        tag_is(data + 8, "WAVE"))
      return Format::wav;
    if (size > 15 && tag_is(data, "riff")) return Format::wav;  // Wave64
    if (tag_is(data, "FORM") && (tag_is(data + 8, "AIFF") || tag_is(data + 8, "AIFC")))
      return Format::aiff;
    if (tag_is(data, "fLaC")) return Format::flac;
    if (size > 35 && tag_is(data, "OggS")) {
      const size_t s = data[26];
      // The first packet follows the 27-byte page header and its s segment lengths, and the
      // longest compare below reads 8 bytes. With s = 1 the packet starts at 28 and 36 bytes are
      // needed.
      if (35 + s > size) return Format::none;
      const uint8_t* packet = data + 27 + s;
      if (std::memcmp(packet, "OpusHead", 8) == 0) return Format::opus;
      if (std::memcmp(packet, "\x01vorbis", 7) == 0) return Format::vorbis;
      // The literal is split because a hex escape would take the F of FLAC as another digit.
      if (std::memcmp(packet, "\x7F" "FLAC", 5) == 0) return Format::flac;
      return Format::none;  // an Ogg page is never taken for MP3
    }
    return sniff_mp3(data, size);
  }
  if (size >= 4 && tag_is(data, "fLaC")) return Format::flac;
  if (size >= 3) return sniff_mp3(data, size);
  return mp3_sync(data, size) ? Format::mp3 : Format::none;
}

// Ambiguous names get one answer: ogg and oga mean Vorbis here, whatever the content. A dot in a
// folder name alone leaves text with a slash, which matches no row.
Format from_extension(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return Format::none;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  struct Row {
    const char* ext;
    Format format;
  };
  static const Row kRows[] = {
      {"wav", Format::wav},   {"wave", Format::wav},     {"rf64", Format::wav},
      {"w64", Format::wav},   {"bwf", Format::wav},      {"aif", Format::aiff},
      {"aiff", Format::aiff}, {"aifc", Format::aiff},    {"flac", Format::flac},
      {"ogg", Format::vorbis}, {"oga", Format::vorbis},  {"opus", Format::opus},
      {"mp3", Format::mp3},
  };
  for (const Row& r : kRows)
    if (ext == r.ext) return r.format;
  return Format::none;
}

bool mp3_encoder_available() { return lame::api() != nullptr; }

std::string mp3_encoder_version() { return lame::version(); }

std::string fail(const std::string& key, const std::string& detail) { return key + "|" + detail; }

std::string library_versions() {
  // libsndfile reports "libsndfile-1.2.0"; print it like the others, name and version.
  std::string sndfile = sf_version_string();
  // Searching from position 0 tests the prefix only; 11 is its length.
  if (sndfile.rfind("libsndfile-", 0) == 0) sndfile = "libsndfile " + sndfile.substr(11);
  std::string line = sndfile + ", libmpg123 " ORVL_MPG123_VERSION;
  line += ", libFLAC ";
  line += FLAC__VERSION_STRING;
  line += ", ";
  // This string and the two Opus ones already carry their library's name, so no label is added.
  line += vorbis_version_string();
  line += ", ";
  line += opus_get_version_string();
  line += ", ";
  line += ope_get_version_string();
  line += ", LAME ";
  const std::string lame = lame::version();
  line += lame.empty() ? "\xE2\x80\x94" : lame;
  return line;
}

}  // namespace codec
