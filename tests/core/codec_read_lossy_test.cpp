// Ogg Vorbis, Opus and MP3 files made by oggenc, opusenc, ffmpeg and lame, compared with the
// decodes of sox (Vorbis, the same library underneath) and ffmpeg (Opus through libopus, MP3).
#include <gtest/gtest.h>

#include <cmath>

#include "core/codec.h"
#include "tests/core/codec_read_util.h"

using namespace readtest;

namespace {

// The sources are generated once for the suite and reused: tests name them relatively in their
// commands and find the encoded results through at().
class LossyFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!have("sox")) return;
    // Half a second at 44100 Hz is 22050 frames, the length the tests expect back. The two sides
    // carry different tones, so swapped channels would show up in the comparison.
    sh("sox -n -b 16 -r 44100 -c 2 l2.wav synth 0.5 sine 440 sine 660 vol 0.5");
    sh("sox -n -b 16 -r 44100 -c 1 l1.wav synth 0.5 sine 440 vol 0.5");
    // A shorter source at half the rate: 0.3 s at 22050 Hz gives 6615 frames, which the
    // chained-stream test adds up.
    sh("sox -n -b 16 -r 22050 -c 2 l2_22k.wav synth 0.3 sine 300 vol 0.5");
    // 5.1 with a tone in the front-left channel only.
    sh("sox -n -b 16 -r 48000 -c 6 l6.wav synth 0.5 sine 440 sine 0 sine 0 sine 0 sine 0 sine 0 "
       "remix 1v0.5 2v0 3v0 4v0 5v0 6v0");
  }
};

// The rate is an average over the whole file, container bytes included: 8000 bytes for 0.5 s give
// 8000 * 8 / 0.5 / 1000 = 128. Duration comes from the decoded frames, so a wrong length also
// shows here.
void expect_kbps(const Loaded& r, const std::string& path) {
  const double seconds = static_cast<double>(r.frames()) / r.audio.rate;
  const double bytes = static_cast<double>(read_file(path).size());
  EXPECT_EQ(r.info.kbps, static_cast<int>(std::lround(bytes * 8.0 / seconds / 1000.0)));
  EXPECT_GT(r.info.kbps, 0);
}

TEST_F(LossyFiles, VorbisMatchesVorbisfileThroughSox) {
  NEED_TOOL("oggenc");
  ASSERT_TRUE(sh("oggenc -Q l2.wav -o v2.ogg && oggenc -Q l1.wav -o v1.ogg"));
  for (const char* name : {"v2.ogg", "v1.ogg"}) {
    SCOPED_TRACE(name);
    const Loaded r = load(at(name));
    ASSERT_EQ(r.status, codec::ok) << r.error;
    EXPECT_EQ(r.info.format, codec::Format::vorbis);
    // A lossy stream has no sample width to report, hence 0 bits and no float flag.
    EXPECT_EQ(r.info.bits, 0);
    EXPECT_FALSE(r.info.is_float);
    EXPECT_EQ(r.audio.rate, 44100);
    EXPECT_EQ(r.frames(), 22050u);
    // Mono and stereo are passed through unmixed, so the source's channel count and the number of
    // decoded vectors agree.
    EXPECT_EQ(r.info.channels, static_cast<int>(r.audio.channels.size()));
    EXPECT_LT(max_difference(r.audio, reference(at(name), "sox")), 1e-4);
    expect_kbps(r, at(name));
    EXPECT_TRUE(r.audio.markers.empty());
  }
}

TEST_F(LossyFiles, Vorbis51IsMixedInVorbisChannelOrder) {
  NEED_TOOL("oggenc");
  ASSERT_TRUE(sh("oggenc -Q l6.wav -o v6.ogg"));
  const Loaded r = load(at("v6.ogg"));
  ASSERT_EQ(r.status, codec::ok) << r.error;
  // The info keeps the channel count of the source, while the audio itself is already mixed down
  // to stereo.
  EXPECT_EQ(r.info.channels, 6);
  ASSERT_EQ(r.audio.channels.size(), 2u);
  // Vorbis order: front left, centre, front right, rear left, rear right, LFE.
  const std::vector<float> six = reference(at("v6.ogg"), "sox");
  // About 1/sqrt(2), or -3 dB, for the centre and the rear channels. The LFE at index 5 goes into
  // neither side.
  const float k = 0.70710677f;
  std::vector<float> mixed;
  for (size_t i = 0; i + 6 <= six.size(); i += 6) {
    const float* c = &six[i];
    mixed.push_back(c[0] + c[1] * k + c[3] * k);
    mixed.push_back(c[2] + c[1] * k + c[4] * k);
  }
  EXPECT_LT(max_difference(r.audio, mixed), 1e-4);
  // Summed magnitudes show which side holds the tone. Had it landed in the centre slot, both sides
  // would be equally loud and the ratio would be near 1.
  double left = 0, right = 0;
  for (size_t i = 0; i < r.frames(); ++i) {
    left += std::fabs(r.audio.channels[0][i]);
    right += std::fabs(r.audio.channels[1][i]);
  }
  EXPECT_GT(left, 20 * right);  // oggenc put the front-left tone where the order expects it
}

TEST_F(LossyFiles, ChainedVorbisKeepsTheFirstStreamsShape) {
  NEED_TOOL("oggenc");
  // Links of a chain need serial numbers of their own. The first link's audio fits in one page.
  ASSERT_TRUE(sh("oggenc -Q --serial 1 l2.wav -o c2.ogg && oggenc -Q --serial 2 l1.wav -o c1.ogg && "
                 "oggenc -Q --serial 3 l2_22k.wav -o c22.ogg && "
                 "cat c2.ogg c1.ogg > other-channels.ogg && cat c2.ogg c22.ogg > other-rate.ogg"));
  const Loaded a = load(at("other-channels.ogg"));
  ASSERT_EQ(a.status, codec::ok) << a.error;
  EXPECT_EQ(a.info.channels, 2);
  EXPECT_EQ(a.frames(), 22050u);  // the mono link is left out
  const Loaded b = load(at("other-rate.ogg"));
  ASSERT_EQ(b.status, codec::ok) << b.error;
  EXPECT_EQ(b.audio.rate, 44100);
  // Appended without resampling: 22050 + 6615 = 28665 frames. Converted to 44100 Hz the second
  // link would have added 13230.
  EXPECT_EQ(b.frames(), 22050u + 6615u);  // appended as it is
}

TEST_F(LossyFiles, OpusIs48kHzAndMatchesLibopusThroughFfmpeg) {
  NEED_TOOL("opusenc");
  NEED_TOOL("ffmpeg");
  ASSERT_TRUE(sh("opusenc --quiet l2.wav o2.opus && opusenc --quiet l1.wav o1.opus && opusenc --quiet l6.wav o6.opus"));
  for (const char* name : {"o2.opus", "o1.opus", "o6.opus"}) {
    SCOPED_TRACE(name);
    const Loaded r = load(at(name));
    ASSERT_EQ(r.status, codec::ok) << r.error;
    EXPECT_EQ(r.info.format, codec::Format::opus);
    EXPECT_EQ(r.audio.rate, 48000);
    // Half a second at 48 kHz, whatever the source rate was. The exact count means that the
    // encoder's lead-in and the padding at the end are both cut away.
    EXPECT_EQ(r.frames(), 24000u);
    expect_kbps(r, at(name));
    const std::vector<float> ref = reference(at(name), "ffmpeg", "-c:a libopus");
    // The ffmpeg reference keeps six interleaved channels while load has mixed them to two, so for
    // this file just the length and the left/right balance are compared.
    if (std::string(name) == "o6.opus") {
      EXPECT_EQ(r.info.channels, 6);
      ASSERT_EQ(r.audio.channels.size(), 2u);
      EXPECT_EQ(ref.size(), 6 * r.frames());
      double left = 0, right = 0;
      for (size_t i = 0; i < r.frames(); ++i) {
        left += std::fabs(r.audio.channels[0][i]);
        right += std::fabs(r.audio.channels[1][i]);
      }
      EXPECT_GT(left, 20 * right);
    } else {
      // The digit in the file name is the channel count: "o2.opus" gives '2' - '0' = 2. New files
      // in the list must keep that pattern.
      EXPECT_EQ(r.info.channels, name[1] - '0');
      EXPECT_EQ(r.audio.channels.size(), static_cast<size_t>(name[1] - '0'));
      EXPECT_LT(max_difference(r.audio, ref), 1e-3);
    }
  }
}

TEST_F(LossyFiles, Mp3WithAndWithoutTagsMatchesFfmpeg) {
  NEED_TOOL("lame");
  NEED_TOOL("ffmpeg");
  ASSERT_TRUE(sh("lame --quiet l2.wav m2.mp3 && lame --quiet -t l2.wav m2-bare.mp3 && "
                 "lame --quiet --id3v2-only --tt Title l2.wav m2-id3.mp3 && lame --quiet l1.wav m1.mp3"));
  for (const char* name : {"m2.mp3", "m2-bare.mp3", "m2-id3.mp3", "m1.mp3"}) {
    SCOPED_TRACE(name);
    const Loaded r = load(at(name));
    ASSERT_EQ(r.status, codec::ok) << r.error;
    EXPECT_EQ(r.info.format, codec::Format::mp3);
    EXPECT_EQ(r.info.channels, name[1] - '0');
    EXPECT_EQ(r.audio.channels.size(), static_cast<size_t>(name[1] - '0'));
    EXPECT_EQ(r.audio.rate, 44100);
    // The LAME tag tells the encoder delay and padding: exactly the source's length.
    if (std::string(name) != "m2-bare.mp3") {
      // The file made with -t carries no such tag, so its length is not checked.
      EXPECT_EQ(r.frames(), 22050u);
    }
    // Wider than for Vorbis and Opus: 2e-3 is about 65 steps of a 16-bit sample.
    EXPECT_LT(max_difference(r.audio, reference(at(name))), 2e-3);
    expect_kbps(r, at(name));
    // Decoded MP3 samples lie on the 16-bit grid: times 32768 each must be a whole number, as 0.5
    // gives 16384.
    for (const std::vector<float>& c : r.audio.channels)
      for (float s : c) ASSERT_EQ(s * 32768.0f, std::nearbyint(s * 32768.0f));
  }
}

TEST(LossyRefusals, DamagedOrEmptyStreams) {
  NEED_TOOL("sox");
  NEED_TOOL("oggenc");
  NEED_TOOL("opusenc");
  NEED_TOOL("lame");
  ASSERT_TRUE(sh("sox -n -b 16 -r 48000 -c 1 r.wav synth 0.2 sine 440 && oggenc -Q r.wav -o r.ogg && "
                 "opusenc --quiet r.wav r.opus && sox -n -b 16 -r 44100 -c 2 nothing.wav trim 0 0 && "
                 "lame --quiet nothing.wav nothing.mp3"));
  // The first Ogg page alone: the identification header without the rest.
  auto first_page = [](const std::string& bytes) {
    // An Ogg page has a 27-byte header whose last byte counts the segment lengths that follow;
    // their sum is the body. One segment of 30 bytes makes a page of 27 + 1 + 30 = 58. The casts
    // matter where char is signed: a length of 255 would otherwise count as -1.
    const size_t segments = static_cast<uint8_t>(bytes[26]);
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += static_cast<uint8_t>(bytes[27 + i]);
    return bytes.substr(0, 27 + segments + body);
  };
  const Loaded vorbis = load(write_file("head.ogg", first_page(read_file(at("r.ogg")))));
  EXPECT_EQ(vorbis.error, "err.decode|vorbisfile");
  const Loaded opus = load(write_file("head.opus", first_page(read_file(at("r.opus")))));
  EXPECT_EQ(opus.status, codec::failed);
  // The detail ends in a negative number from the library, so the text is compared up to the minus
  // sign.
  EXPECT_TRUE(opus.error.starts_with("err.decode|opusfile -")) << opus.error;
  const Loaded mp3 = load(at("nothing.mp3"));
  // A well-formed file without audio counts as empty, not as a decoding failure.
  EXPECT_EQ(mp3.error, "err.empty|no data");
  for (const Loaded* r : {&vorbis, &opus, &mp3}) EXPECT_TRUE(r->audio.channels.empty());
}

}  // namespace
