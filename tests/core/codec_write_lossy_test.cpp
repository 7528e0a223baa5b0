// The Ogg Vorbis, Opus and MP3 writers: encoder settings, and files checked by ogginfo, opusinfo,
// mpg123 and ffmpeg.
#include <numbers>

#include "core/codec_write_internal.h"
#include "tests/core/codec_write_util.h"

namespace {

using wtest::quote;
using wtest::run;
using wtest::slurp;

codec::ExportOptions lossy(codec::Format format, int kbps = 192, bool vbr = true) {
  codec::ExportOptions o;
  o.format = format;
  o.kbps = kbps;
  o.mp3_vbr = vbr;
  return o;
}

TEST(CodecLossySettings, QualityAndBitRateMaps) {
  struct Q {
    float in, out;
  } qs[] = {{6, 0.6f}, {-2, -0.1f}, {-1, -0.1f}, {10, 1.0f}, {15, 1.0f}, {0, 0.0f}};
  for (const Q& q : qs) EXPECT_FLOAT_EQ(codec::vorbis_base_quality(q.in), q.out) << q.in;
  EXPECT_EQ(codec::opus_bitrate(0), 6000);
  EXPECT_EQ(codec::opus_bitrate(192), 192000);
  EXPECT_EQ(codec::opus_bitrate(1000), 510000);
  struct M {
    int kbps;
    bool vbr;
    int mode, value;
  } ms[] = {{192, true, 4, 2},  {245, true, 4, 0},  {500, true, 4, 0},   {244, true, 4, 1},
            {224, true, 4, 2},  {189, true, 4, 3},  {165, true, 4, 4},   {130, true, 4, 5},
            {129, true, 4, 6},  {100, true, 4, 7},  {85, true, 4, 8},    {84, true, 4, 9},
            {32, true, 4, 9},   {10, true, 4, 9},   {16, false, 0, 32},  {500, false, 0, 320},
            {200, false, 0, 200}};
  for (const M& m : ms) {
    const codec::Mp3Rate r = codec::mp3_rate(m.kbps, m.vbr);
    EXPECT_EQ(r.vbr_mode, m.mode) << m.kbps;
    EXPECT_EQ(r.value, m.value) << m.kbps;
  }
}

// Signal-to-noise ratio in dB of a decoded interleaved stream against the input.
double snr_db(const std::vector<float>& ref, const std::vector<float>& got) {
  double s = 0, n = 0;
  const size_t count = std::min(ref.size(), got.size());
  for (size_t i = 0; i < count; ++i) {
    s += static_cast<double>(ref[i]) * ref[i];
    const double d = static_cast<double>(ref[i]) - got[i];
    n += d * d;
  }
  return 10 * std::log10(s / std::max(n, 1e-30));
}

codec::Audio tone(int channels, int64_t frames, int rate) {
  codec::Audio a;
  a.rate = rate;
  for (int c = 0; c < channels; ++c) {
    std::vector<float> ch(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i)
      ch[static_cast<size_t>(i)] = static_cast<float>(
          0.5 * std::sin(2 * std::numbers::pi * (440.0 + 110 * c) * static_cast<double>(i) / rate));
    a.channels.push_back(std::move(ch));
  }
  return a;
}

class CodecLossy : public wtest::TempDirTest {
 protected:
  std::vector<float> decode_f32(const std::string& file, int rate) {
    const wtest::Run d = run("ffmpeg -v error -y -i " + quote(file) + " -ar " + std::to_string(rate) +
                             " -f f32le -c:a pcm_f32le " + quote(path("raw")));
    EXPECT_EQ(d.status, 0) << d.out;
    return wtest::parse_floats(slurp(path("raw")));
  }
};

TEST_F(CodecLossy, VorbisPagesCarryTheFixedSerialAndEndTheStream) {
  for (int channels = 1; channels <= 2; ++channels) {
    SCOPED_TRACE(channels);
    const codec::Audio a = tone(channels, 44100 * 2 + 123, 44100);
    const std::string file = path("t.ogg");
    std::string error;
    ASSERT_EQ(codec::save(file, a, lossy(codec::Format::vorbis), &error), codec::ok) << error;
    const wtest::Run info = run("ogginfo " + quote(file));
    EXPECT_EQ(info.status, 0) << info.out;
    EXPECT_EQ(info.out.find("WARNING"), std::string::npos) << info.out;
    const std::string bytes = slurp(file);
    int pages = 0;
    size_t last = 0;
    for (size_t at = bytes.find("OggS"); at != std::string::npos; at = bytes.find("OggS", at + 4)) {
      EXPECT_EQ(wtest::le32(bytes, at + 14), 0x5A51584Bu);
      last = at;
      ++pages;
    }
    EXPECT_GE(pages, 3);
    EXPECT_EQ(static_cast<uint8_t>(bytes[last + 5]) & 4, 4) << "last page ends the stream";
    // sox decodes through libvorbisfile, which ends the stream at its last granule position
    const wtest::Run d = run("sox " + quote(file) + " -t f32 " + quote(path("raw")));
    ASSERT_EQ(d.status, 0) << d.out;
    const std::vector<float> got = wtest::parse_floats(slurp(path("raw")));
    EXPECT_EQ(got.size(), wtest::interleaved(a).size());
    EXPECT_GT(snr_db(wtest::interleaved(a), got), 20.0);
  }
  // Zero frames: the headers and an empty end packet (ogginfo remarks on its granule position 0).
  std::string error;
  ASSERT_EQ(codec::save(path("z.ogg"), tone(2, 0, 48000), lossy(codec::Format::vorbis), &error), codec::ok);
  const wtest::Run z = run("sox " + quote(path("z.ogg")) + " -n stat");
  EXPECT_EQ(z.status, 0) << z.out;
  EXPECT_NE(z.out.find("Samples read:                 0"), std::string::npos) << z.out;
}

TEST_F(CodecLossy, OpusAtItsBitRateFromAnyInputRate) {
  for (int rate : {48000, 44100}) {
    SCOPED_TRACE(rate);
    const codec::Audio a = tone(2, rate * 3, rate);
    const std::string file = path("t.opus");
    std::string error;
    ASSERT_EQ(codec::save(file, a, lossy(codec::Format::opus, 128), &error), codec::ok) << error;
    const wtest::Run info = run("opusinfo " + quote(file));
    EXPECT_EQ(info.status, 0) << info.out;
    EXPECT_NE(info.out.find("Original sample rate: " + std::to_string(rate) + " Hz"), std::string::npos)
        << info.out;
    const size_t avg = info.out.find("Average bitrate: ");
    ASSERT_NE(avg, std::string::npos) << info.out;
    const double kbps = std::stod(info.out.substr(avg + 17));
    EXPECT_NEAR(kbps, 128, 20) << info.out;
    const std::vector<float> got = decode_f32(file, rate);
    EXPECT_EQ(got.size(), wtest::interleaved(a).size());
    if (rate == 48000) {
      EXPECT_GT(snr_db(wtest::interleaved(a), got), 15.0);
    }
  }
  std::string error;
  ASSERT_EQ(codec::save(path("z.opus"), tone(1, 0, 48000), lossy(codec::Format::opus), &error), codec::ok);
  EXPECT_EQ(run("opusinfo " + quote(path("z.opus"))).status, 0);
}

// The Xing/Info frame at the start, as rewritten after the flush: its frame count is filled in.
uint32_t tag_frames(const std::string& mp3, std::string* kind) {
  for (const char* k : {"Xing", "Info"}) {
    const size_t at = mp3.find(k);
    if (at == std::string::npos || at > 64) continue;
    *kind = k;
    return (wtest::be32(mp3, at + 4) & 1) ? wtest::be32(mp3, at + 8) : 0;
  }
  return 0;
}

TEST_F(CodecLossy, Mp3FilesWithTheTagFrameWrittenOverTheStart) {
  if (!codec::mp3_encoder_available()) GTEST_SKIP() << "LAME is not installed";
  struct Case {
    int channels, kbps;
    bool vbr;
    const char* kind;
  } cases[] = {{2, 192, true, "Xing"}, {1, 192, true, "Xing"}, {2, 128, false, "Info"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " " + std::to_string(c.kbps));
    const codec::Audio a = tone(c.channels, 44100 * 2, 44100);
    const std::string file = path("t.mp3");
    std::string error;
    ASSERT_EQ(codec::save(file, a, lossy(codec::Format::mp3, c.kbps, c.vbr), &error), codec::ok) << error;
    const wtest::Run t = run("mpg123 -t -q " + quote(file));
    EXPECT_EQ(t.status, 0) << t.out;
    std::string kind;
    EXPECT_GT(tag_frames(slurp(file), &kind), 70u);  // ~77 frames of 1152 in two seconds
    EXPECT_EQ(kind, c.kind);
    const wtest::Run probe = run("ffprobe -v error -show_entries stream=channels,bit_rate -of csv=p=0 " + quote(file));
    if (c.vbr) {
      EXPECT_EQ(probe.out.substr(0, 2), std::to_string(c.channels) + ",");
    } else {
      EXPECT_EQ(probe.out, std::to_string(c.channels) + ",128000\n");
    }
    // gapless: the decoder trims LAME's delay and padding by the tag, leaving the input length
    const std::vector<float> got = decode_f32(file, 44100);
    EXPECT_EQ(got.size(), wtest::interleaved(a).size());
    EXPECT_GT(snr_db(wtest::interleaved(a), got), 15.0);
  }
  std::string error;
  ASSERT_EQ(codec::save(path("z.mp3"), tone(2, 0, 44100), lossy(codec::Format::mp3), &error), codec::ok);
  EXPECT_GT(std::filesystem::file_size(path("z.mp3")), 0u);
}

}  // namespace
