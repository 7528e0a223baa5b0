// The format table, recognition by content and by extension.
#include <gtest/gtest.h>

#include <cstring>

#include "core/codec.h"

namespace {

using codec::Format;
using namespace std::string_literals;

// Pads with zeros at the end and never cuts: text longer than pad_to stays whole. Text with
// embedded zeros must come as an "s" literal, because a plain literal turns into a string that
// stops at its first zero.
std::vector<uint8_t> bytes(const std::string& text, size_t pad_to = 0) {
  std::vector<uint8_t> b(text.begin(), text.end());
  if (b.size() < pad_to) b.resize(pad_to, 0);
  return b;
}

// An Ogg page header with the given segment table length and first packet.
std::vector<uint8_t> ogg(uint8_t segments, const std::string& packet, size_t pad_to) {
  std::vector<uint8_t> b = bytes("OggS", 27);
  // Byte 26 closes the fixed 27-byte header and holds the table length, so the packet starts at 27
  // + segments: offset 28 for one segment.
  b[26] = segments;
  // The table is filled with ones, so its entries don't add up to the real packet length; the
  // cases below expect recognition all the same.
  b.resize(27 + segments, 1);
  b.insert(b.end(), packet.begin(), packet.end());
  if (b.size() < pad_to) b.resize(pad_to, 0);
  return b;
}

const std::string kFrame = "\xFF\xFB\x90\x64";  // MPEG-1 layer III, 128 kbit/s, 44.1 kHz

Format sniff(const std::vector<uint8_t>& b) { return codec::sniff(b.data(), b.size()); }

TEST(Formats, TableAndInfo) {
  // Kept as a reference, since the address checks below would fail on a copy.
  const std::vector<codec::FormatInfo>& rows = codec::formats();
  // ASSERT ends the test here on a wrong size, before the loop can index past the table.
  ASSERT_EQ(rows.size(), 6u);
  const char* names[] = {"WAV", "AIFF", "FLAC", "Ogg Vorbis", "Opus", "MP3"};
  const char* exts[] = {"wav", "aiff", "flac", "ogg", "opus", "mp3"};
  for (int i = 0; i < 6; ++i) {
    // Ties row order to the enum values: row 0 is value 1, row 5 is value 6.
    EXPECT_EQ(static_cast<int>(rows[i].format), i + 1);
    EXPECT_STREQ(rows[i].name, names[i]);
    EXPECT_STREQ(rows[i].ext, exts[i]);
    EXPECT_EQ(codec::info(rows[i].format), &rows[i]);
  }
  EXPECT_STREQ(rows[0].globs, "*.wav;*.wave;*.rf64;*.w64;*.bwf");
  EXPECT_STREQ(rows[3].globs, "*.ogg;*.oga");
  EXPECT_EQ(codec::info(Format::none), nullptr);
  EXPECT_EQ(codec::info(static_cast<Format>(7)), nullptr);
  EXPECT_EQ(codec::info(static_cast<Format>(-1)), nullptr);
  EXPECT_EQ(&codec::formats(), &rows);
}

TEST(Formats, SniffByContent) {
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    Format format;
  };
  // The frame lies complete in the buffer but starts at 4096, one past the last offset searched.
  std::vector<uint8_t> late_frame(4096 + 8, 0);
  std::memcpy(late_frame.data() + 4096, kFrame.data(), 4);
  // 4099 bytes, so the header ends with the buffer. The limit is on where a frame starts, not
  // where it ends.
  std::vector<uint8_t> last_frame(4095 + 4, 0);
  std::memcpy(last_frame.data() + 4095, kFrame.data(), 4);
  // Rows also fix which test wins. An unknown RIFF type still gets the frame search, but a full
  // Ogg page with an unknown packet or a leading ID3 tag ends as none despite the frame inside.
  // The bad headers each spoil one field of kFrame: 0xEB the version bits, 0xF9 the layer, 0xF0
  // the bit rate, 0x9C the sample rate. "\x7F" stands apart from "FLAC" because the hex escape
  // would otherwise swallow the F.
  const std::vector<Case> cases = {
      {"RIFF WAVE", bytes("RIFF\x24\0\0\0WAVEfmt "s, 64), Format::wav},
      {"12 bytes RIFF WAVE", bytes("RIFFxxxxWAVE"), Format::wav},
      {"11 bytes RIFF WAV", bytes("RIFFxxxxWAV"), Format::none},
      {"RIFX", bytes("RIFXxxxxWAVE"), Format::wav},
      {"RF64", bytes("RF64xxxxWAVE"), Format::wav},
      {"BW64", bytes("BW64xxxxWAVE"), Format::wav},
      {"AVI", bytes("RIFFxxxxAVI LIST", 64), Format::none},
      {"AVI then a frame", bytes("RIFFxxxxAVI " + kFrame, 64), Format::mp3},
      {"Wave64", bytes("riff.\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00"s, 40), Format::wav},
      {"16 bytes riff", bytes("riffxxxxxxxxxxxx"), Format::wav},
      {"15 bytes riff", bytes("riffxxxxxxxxxxx"), Format::none},
      {"AIFF", bytes("FORMxxxxAIFFCOMM", 64), Format::aiff},
      {"AIFC", bytes("FORMxxxxAIFCFVER", 64), Format::aiff},
      {"FORM of another type", bytes("FORMxxxx8SVXVHDR", 64), Format::none},
      {"FLAC", bytes("fLaC\0\0\0\x22"s, 64), Format::flac},
      {"short FLAC", bytes("fLaC"), Format::flac},
      {"Opus", ogg(1, "OpusHead\x01\x02", 64), Format::opus},
      {"Vorbis", ogg(1, "\x01vorbis\0\0\0\0"s, 64), Format::vorbis},
      {"Ogg FLAC", ogg(1, "\x7F" "FLAC\x01\x00"s, 64), Format::flac},
      {"Ogg Speex", ogg(1, "Speex   ", 64), Format::none},
      {"Ogg with a frame inside", ogg(1, kFrame + kFrame, 64), Format::none},
      {"Ogg segment table past the end", ogg(40, "", 0), Format::none},
      {"Ogg packet exactly at the end", ogg(2, "OpusHead", 37), Format::opus},
      {"short Ogg goes to the MP3 test", bytes("OggS" + kFrame, 30), Format::mp3},
      {"ID3 tag", bytes("ID3\x04\0\0\0\0\0\0"s + kFrame, 64), Format::none},
      {"ID3 alone", bytes("ID3"), Format::none},
      {"frame at 0", bytes(kFrame, 64), Format::mp3},
      {"frame alone", bytes(kFrame), Format::mp3},
      {"frame in 3 bytes", bytes(kFrame.substr(0, 3)), Format::none},
      {"frame at 4095", last_frame, Format::mp3},
      {"frame at 4096", late_frame, Format::none},
      {"reserved version", bytes("\xFF\xEB\x90\x64", 64), Format::none},
      {"reserved layer", bytes("\xFF\xF9\x90\x64", 64), Format::none},
      {"bad bit rate", bytes("\xFF\xFB\xF0\x64", 64), Format::none},
      {"reserved rate", bytes("\xFF\xFB\x9C\x64", 64), Format::none},
      {"MPEG 2.5 layer II", bytes("\xFF\xE4\x80\x00"s, 64), Format::mp3},
      {"noise", bytes("hello world, no audio here", 64), Format::none},
      {"empty", {}, Format::none},
      {"one byte", bytes("\xFF"), Format::none},
  };
  for (const Case& c : cases) EXPECT_EQ(sniff(c.data), c.format) << c.what;
  // An empty vector may or may not give a null pointer, so null with length 0 is checked
  // explicitly.
  EXPECT_EQ(codec::sniff(nullptr, 0), Format::none);
}

TEST(Formats, FromExtension) {
  struct Case {
    const char* path;
    Format format;
  };
  // Only what follows the last dot of the last path component counts, in any letter case:
  // "/music.d/track" has no extension and "/x.wav/" no file name. Unlike std::filesystem, a bare
  // ".wav" does count. Trailing spaces are not trimmed. "ogg" means Vorbis here, while sniffing
  // can find Opus or FLAC in the same container.
  const Case cases[] = {
      {"a.wav", Format::wav},          {"a.WAVE", Format::wav},       {"x.Wave", Format::wav},
      {"a.rf64", Format::wav},         {"a.w64", Format::wav},        {"a.bwf", Format::wav},
      {"a.aif", Format::aiff},         {"a.AIFF", Format::aiff},      {"a.aifc", Format::aiff},
      {"a.flac", Format::flac},        {"a.ogg", Format::vorbis},     {"a.oga", Format::vorbis},
      {"a.opus", Format::opus},        {"SONG.MP3", Format::mp3},     {"/x/y.z/a.mp3", Format::mp3},
      {"a.tar.gz", Format::none},      {"noext", Format::none},       {"", Format::none},
      {"a.", Format::none},            {".wav", Format::wav},         {"a.wav ", Format::none},
      {"/music.d/track", Format::none}, {"/x.wav/", Format::none},    {"/x.mp3/../y", Format::none},
      {"a.mp3.bak", Format::none},     {"a.m4a", Format::none},
  };
  for (const Case& c : cases) EXPECT_EQ(codec::from_extension(c.path), c.format) << c.path;
}

TEST(Formats, ErrorTextJoinsKeyAndDetail) {
  EXPECT_EQ(codec::fail("err.no_lame", "libmp3lame.so.0"), "err.no_lame|libmp3lame.so.0");
}

}  // namespace
