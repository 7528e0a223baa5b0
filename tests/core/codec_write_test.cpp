// codec::save: argument checks, the integer conversion and dither, lossless output checked by
// outside decoders, AIFF layout, progress and cancel, and failures on unwritable targets.
#include <unistd.h>

#include <limits>

#include "core/codec_write_internal.h"
#include "tests/core/codec_write_util.h"

namespace {

using wtest::quote;
using wtest::run;
using wtest::slurp;

// Full scale is asymmetric: 1.0 scales to 32768 and must clip to 32767, while -1.0 lands exactly
// on -32768. The 24-bit scale behaves the same way.
constexpr double k16 = 32768.0;
constexpr double k24 = 8388608.0;

// The defaults matter: a test that passes only a format runs the dithered path, and asks for 24
// bits where the format stores integers.
codec::ExportOptions opts(codec::Format format, int bits = 24, bool dither = true) {
  codec::ExportOptions o;
  o.format = format;
  o.bits = bits;
  o.dither = dither;
  return o;
}

TEST(CodecQuantize, RoundsClipsAndSilencesNonFinite) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Dividing by 32768 loses no bits in a float, so the halves reach the rounding as exact ties,
  // which go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. 1.5 scales to
  // 49152 and clips, but an infinity becomes 0 instead of full scale.
  struct Case {
    float sample;
    double scale;
    int32_t expected;
  } cases[] = {
      {1.0f, k16, 32767},          {-1.0f, k16, -32768},       {1.0f, k24, 8388607},
      {-1.0f, k24, -8388608},      {2.5f / 32768, k16, 2},     {3.5f / 32768, k16, 4},
      {-2.5f / 32768, k16, -2},    {1.5f, k16, 32767},         {-1e30f, k24, -8388608},
      {nan, k16, 0},               {inf, k16, 0},              {-inf, k24, 0},
  };
  for (const Case& c : cases) {
    codec::Dither d;
    EXPECT_EQ(codec::quantize(c.sample, c.scale, false, &d), c.expected) << c.sample;
  }
  codec::Dither d;  // the non-finite values are silence with dither on as well
  EXPECT_EQ(codec::quantize(nan, k16, true, &d), 0);
  EXPECT_EQ(codec::quantize(-inf, k16, true, &d), 0);
}

TEST(CodecQuantize, DitherLeavesIntegralValuesAndLinearisesSmallSteps) {
  codec::Dither d;
  const codec::Dither start = d;
  // The 81 values run from -40000 to 39760, so both ends leave the 16-bit range and must clip to
  // -32768 and 32767. Each k is below 2^24 in size, so k / 32768 is exact in a float and scales
  // back to precisely k.
  for (int k = -40000; k <= 40000; k += 997)
    EXPECT_EQ(codec::quantize(static_cast<float>(k / k16), k16, true, &d), std::clamp(k, -32768, 32767));
  // The clipped values count here too. Re-saving audio that already sits on the integer grid
  // relies on this, because dither then has nothing to change.
  EXPECT_EQ(d.state, start.state) << "integral values must not advance the generator";

  // A constant 0.3 step rounds to 0 without dither; with triangular dither every result stays
  // within one step of the rounded value and the average follows the input.
  const float x = static_cast<float>(0.3 / k16);
  double sum = 0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    const int32_t r = codec::quantize(x, k16, true, &d);
    EXPECT_GE(r, -1);
    EXPECT_LE(r, 1);
    sum += r;
  }
  // Results lie between -1 and 1, so one result deviates by at most 1 and the mean of 20000
  // independent ones by about 0.007. The tolerance is over four times that, and the generator
  // starts from the same state on each run.
  EXPECT_NEAR(sum / n, 0.3, 0.03);
  // Shows that random values were really drawn; without this the loop could not tell dither from
  // some other way of reaching the average.
  EXPECT_NE(d.state, start.state);
}

class CodecSave : public wtest::TempDirTest {};

// All rows share one target path, so a file left behind by one row would also fail the rows after
// it. The channel, rate and length checks must therefore come before the file is opened.
TEST_F(CodecSave, RefusesBadArgumentsWithoutTouchingThePath) {
  struct Case {
    int channels;
    int rate;
    int64_t second_length;  // -1: same as the first
    codec::Format format;
    const char* error;
  } cases[] = {
      {3, 44100, -1, codec::Format::wav, "err.format|channels/rate"},
      {0, 44100, -1, codec::Format::wav, "err.format|channels/rate"},
      {2, 999, -1, codec::Format::flac, "err.format|channels/rate"},
      {1, 44100, -1, codec::Format::none, "err.format|Format"},
      {1, 44100, -1, static_cast<codec::Format>(7), "err.format|Format"},
      {2, 44100, 99, codec::Format::wav, "err.format|channel lengths"},
  };
  const std::string target = path("out");
  for (const Case& c : cases) {
    codec::Audio a = wtest::test_audio(std::max(c.channels, 1), 100, c.rate);
    if (c.channels == 0) a.channels.clear();
    // Only the stereo row sets a second length, so channels[1] exists here. It becomes 99 frames
    // against 100 in the first channel.
    if (c.second_length >= 0) a.channels[1].resize(static_cast<size_t>(c.second_length));
    // The old text proves that save replaces the message on failure instead of appending to it or
    // leaving it alone.
    std::string error = "stale";
    EXPECT_EQ(codec::save(target, a, opts(c.format), &error), codec::failed);
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(std::filesystem::exists(target)) << c.error;
  }
  std::string error = "stale";
  // 1000 Hz is accepted where 999 was refused above, which pins the lower bound of the rate.
  // Success has to clear the stale message as well.
  EXPECT_EQ(codec::save(target, wtest::test_audio(1, 100, 1000), opts(codec::Format::wav), &error),
            codec::ok);
  EXPECT_EQ(error, "");
}

// Every lossless output, decoded by a program we did not write, holds exactly the integers of
// codec::quantize (or the floats unchanged).
TEST_F(CodecSave, LosslessFilesDecodeBitExactWithOutsideTools) {
  // Requested and stored depth differ on purpose: WAV turns 8 into 24 bits and keeps 32 as float,
  // while AIFF and FLAC turn 32 into 24 bits.
  struct Case {
    codec::Format format;
    int bits;  // requested
    int stored;
    const char* name;
  } cases[] = {
      {codec::Format::wav, 16, 16, "a.wav"},   {codec::Format::wav, 24, 24, "b.wav"},
      {codec::Format::wav, 8, 24, "c.wav"},    {codec::Format::wav, 32, 32, "d.wav"},
      {codec::Format::aiff, 16, 16, "e.aiff"}, {codec::Format::aiff, 32, 24, "f.aiff"},
      {codec::Format::flac, 16, 16, "g.flac"}, {codec::Format::flac, 32, 24, "h.flac"},
  };
  for (int channels = 1; channels <= 2; ++channels) {
    // 40001 frames span several write blocks, so the dither generator must carry on across block
    // borders to match expected_ints, which uses a single one. The odd count also gives mono
    // 24-bit files 120003 sample bytes, which need a pad byte in WAV and AIFF.
    const codec::Audio a = wtest::test_audio(channels, 40001, 48000);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " channels " + std::to_string(channels));
      // The extension in the name matters because sox picks the file type from it. The raw file is
      // shared by all rows, so each decoder has to overwrite it.
      const std::string file = path(c.name), raw = path("raw");
      std::string error;
      ASSERT_EQ(codec::save(file, a, opts(c.format, c.bits), &error), codec::ok) << error;
      std::string decode;
      if (c.format == codec::Format::flac) {
        // The test mode decodes the whole stream and compares it with the MD5 sum in the header,
        // so a wrong or unfinished header fails here too.
        const wtest::Run t = run("flac -t -s " + quote(file));
        EXPECT_EQ(t.status, 0) << t.out;
        // metaflac prints one value per line, which is why the expected text is depth, channels
        // and rate separated by newlines.
        const wtest::Run bps = run("metaflac --show-bps --show-channels --show-sample-rate " + quote(file));
        EXPECT_EQ(bps.out, std::to_string(c.stored) + "\n" + std::to_string(channels) + "\n48000\n");
        decode = "flac -d -s -f --force-raw-format --endian=little --sign=signed -o " + quote(raw) +
                 " " + quote(file);
      } else if (c.stored == 32) {
        // Decoding float to float involves no rounding, so the samples can be compared exactly,
        // including the 1.25 and -1.25 that test_audio puts beyond full scale.
        decode = "ffmpeg -v error -y -i " + quote(file) + " -f f32le -c:a pcm_f32le " + quote(raw);
      } else {
        const wtest::Run info = run("sox --i " + quote(file));
        EXPECT_EQ(info.status, 0) << info.out;
        EXPECT_NE(info.out.find("Sample Rate    : 48000"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("= 40001 samples"), std::string::npos) << info.out;
        // The output depth equals the stored depth, so sox has no reason to scale or dither and
        // the raw bytes are the stored integers.
        decode = "sox " + quote(file) + " -t raw -e signed-integer -b " + std::to_string(c.stored) +
                 " -L " + quote(raw);
      }
      const wtest::Run d = run(decode);
      // A fatal check, because after a failed decode the raw file could still hold the samples of
      // the previous row.
      ASSERT_EQ(d.status, 0) << d.out;
      const std::string bytes = slurp(raw);
      // The integer branch expects dithered values because opts leaves dither on. The generator in
      // expected_ints starts fresh, so each save has to start from the same state as well.
      if (c.stored == 32)
        EXPECT_EQ(wtest::parse_floats(bytes), wtest::interleaved(a));
      else
        EXPECT_EQ(wtest::parse_ints(bytes, c.stored), wtest::expected_ints(a, c.stored, true));
    }
  }
}

// Guards against dither seeded from time or from an earlier save: the generator must restart with
// each call, and no header field may vary between runs.
TEST_F(CodecSave, SameAudioTwiceGivesIdenticalFiles) {
  const codec::Audio a = wtest::test_audio(2, 20000);
  for (codec::Format f : {codec::Format::wav, codec::Format::aiff, codec::Format::flac}) {
    std::string error;
    ASSERT_EQ(codec::save(path("1"), a, opts(f, 16), &error), codec::ok) << error;
    ASSERT_EQ(codec::save(path("2"), a, opts(f, 16), &error), codec::ok) << error;
    EXPECT_EQ(slurp(path("1")), slurp(path("2"))) << static_cast<int>(f);
    // and the dither did change something compared with plain rounding
    ASSERT_EQ(codec::save(path("3"), a, opts(f, 16, false), &error), codec::ok) << error;
    EXPECT_NE(slurp(path("1")), slurp(path("3"))) << static_cast<int>(f);
  }
}

// ---- AIFF layout ----

TEST(CodecAiff, SampleRateAsExtended) {
  // The ten bytes are a big-endian 80-bit float: sign and exponent with bias 16383, then a
  // mantissa whose leading 1 is stored. 8000 is 0x1F40 with top bit 12, so the exponent is 16383 +
  // 12 = 0x400B, and shifting that bit to the top of the mantissa gives 0xFA00.
  struct Case {
    int rate;
    uint8_t bytes[10];
  } cases[] = {
      {44100, {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
      {48000, {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}},
      {8000, {0x40, 0x0B, 0xFA, 0x00, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    uint8_t out[10];
    codec::aiff_rate(c.rate, out);
    EXPECT_EQ(0, std::memcmp(out, c.bytes, 10)) << c.rate;
  }
}

TEST_F(CodecSave, AiffHeaderSizesAndPadByte) {
  std::string error;
  codec::Audio empty = wtest::test_audio(2, 0);
  ASSERT_EQ(codec::save(path("e.aiff"), empty, opts(codec::Format::aiff), &error), codec::ok);
  const std::string e = slurp(path("e.aiff"));
  // 12 bytes of FORM header, 26 of COMM and 16 of SSND make 54. The FORM size leaves out its own
  // first 8 bytes, hence 46.
  ASSERT_EQ(e.size(), 54u);
  EXPECT_EQ(e.substr(0, 4), "FORM");
  EXPECT_EQ(wtest::be32(e, 4), 46u);
  EXPECT_EQ(wtest::be32(e, 22), 0u);  // frames
  // The 8 covers the offset and block size fields that precede the samples, so this size is 8 and
  // not 0 even without any audio.
  EXPECT_EQ(wtest::be32(e, 42), 8u);  // SSND size

  // Mono 24-bit with an odd frame count: one pad byte, counted by FORM but not by SSND.
  ASSERT_EQ(codec::save(path("o.aiff"), wtest::test_audio(1, 5), opts(codec::Format::aiff), &error),
            codec::ok);
  const std::string o = slurp(path("o.aiff"));
  // Five frames of 3 bytes are 15 sample bytes plus the pad. FORM grows by 16 to 62, while SSND
  // reads 15 + 8 = 23.
  ASSERT_EQ(o.size(), 54u + 15 + 1);
  EXPECT_EQ(o.back(), '\0');
  EXPECT_EQ(wtest::be32(o, 4), 46u + 16);
  EXPECT_EQ(wtest::be32(o, 42), 15u + 8);
  EXPECT_EQ(run("sox --i " + quote(path("o.aiff"))).status, 0);
}

// ---- Progress and cancel ----

TEST_F(CodecSave, ProgressRisesToOneAndZeroFramesReportOnlyForVorbis) {
  std::vector<codec::Format> formats = {codec::Format::wav, codec::Format::aiff, codec::Format::flac,
                                        codec::Format::vorbis, codec::Format::opus};
  // The MP3 encoder is a library found at run time, so the format joins the list only on machines
  // that have it.
  if (codec::mp3_encoder_available()) formats.push_back(codec::Format::mp3);
  for (codec::Format f : formats) {
    SCOPED_TRACE(static_cast<int>(f));
    std::vector<double> seen;
    // Returning true lets the save go on; the values are kept in call order for the checks below.
    const Progress record = [&](double x) {
      seen.push_back(x);
      return true;
    };
    std::string error;
    ASSERT_EQ(codec::save(path("p"), wtest::test_audio(2, 40000), opts(f), &error, record), codec::ok)
        << error;
    // 40000 frames fill two blocks of 16384 and part of a third, so at least three reports are
    // due.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GT(seen.front(), 0.0);
    // An exact comparison: the last report has to be 1.0 itself, not a quotient that merely comes
    // close.
    EXPECT_EQ(seen.back(), 1.0);

    seen.clear();
    ASSERT_EQ(codec::save(path("z"), wtest::test_audio(2, 0), opts(f), &error, record), codec::ok)
        << error;
    // Vorbis makes a single call with 0.0 when there are no frames, while the other formats make
    // none. A caller must not wait for a final 1.0 in that case.
    if (f == codec::Format::vorbis)
      EXPECT_EQ(seen, std::vector<double>{0.0});
    else
      EXPECT_TRUE(seen.empty());
  }
}

TEST_F(CodecSave, CancelAtTheLastCallStillCancels) {
  const codec::Audio a = wtest::test_audio(1, 1000);
  std::vector<codec::Format> formats = {codec::Format::wav, codec::Format::aiff, codec::Format::flac,
                                        codec::Format::vorbis, codec::Format::opus};
  if (codec::mp3_encoder_available()) formats.push_back(codec::Format::mp3);
  for (codec::Format f : formats) {
    std::string error = "stale";
    // 1000 frames fit in one block, and the callback refuses only at 1.0, when all audio has been
    // handed over. The answer still counts: the result is cancelled, not ok.
    EXPECT_EQ(codec::save(path("c"), a, opts(f), &error, [](double x) { return x < 1.0; }),
              codec::cancelled)
        << static_cast<int>(f);
    // Cancelling is not an error, so the message is emptied, just as on success.
    EXPECT_EQ(error, "");
  }
}

// A cancelled WAV save leaves a valid file of the blocks written, markers included.
TEST_F(CodecSave, CancelledWavIsAValidFileOfTheBlocksWritten) {
  codec::Audio a = wtest::test_audio(2, 5 * codec::kBlockFrames + 7);
  // The second marker sits at frame 65536, past the 32768 frames that get written. It checks that
  // a cue point beyond the end of the data does not stop outside readers.
  a.markers = {{100, "early"}, {4 * codec::kBlockFrames, "late"}};
  int calls = 0;
  std::string error;
  const std::string file = path("partial.wav");
  ASSERT_EQ(codec::save(file, a, opts(codec::Format::wav, 16), &error,
                        [&](double) { return ++calls < 2; }),
            codec::cancelled);
  const std::string w = slurp(file);
  // The header is written before the final length is known, so cancelling must still correct the
  // sizes. Otherwise they would describe all the frames that were planned.
  EXPECT_EQ(wtest::le32(w, 4), w.size() - 8);
  const auto cs = wtest::chunks(w);
  ASSERT_FALSE(cs.empty());
  EXPECT_EQ(cs.back().id, "data");
  // Two blocks of 16384 frames at 4 bytes per stereo 16-bit frame are 131072 bytes.
  EXPECT_EQ(cs.back().size, 2u * codec::kBlockFrames * 4);
  EXPECT_EQ(cs.back().offset + 8 + cs.back().size, w.size());
  const wtest::Run info = run("sox --i " + quote(file));
  EXPECT_NE(info.out.find("= 32768 samples"), std::string::npos) << info.out;
  const wtest::Run probe = run("ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 " + quote(file));
  EXPECT_EQ(probe.out, "32768\n");
  const wtest::Run decode = run("sox " + quote(file) + " -t raw -e signed-integer -b 16 -L " + quote(path("raw")));
  ASSERT_EQ(decode.status, 0) << decode.out;
  std::vector<int32_t> expected = wtest::expected_ints(a, 16, true);
  // Cutting the full list is valid because samples are quantized frame by frame: the first 32768
  // frames do not depend on later ones. Two channels times two blocks leave 65536 values.
  expected.resize(2 * 2 * codec::kBlockFrames);
  EXPECT_EQ(wtest::parse_ints(slurp(path("raw")), 16), expected);
}

TEST_F(CodecSave, CancelledFlacIsFinishedAndCancelledOggHasNoEnd) {
  const codec::Audio a = wtest::test_audio(2, 6 * codec::kBlockFrames);
  int calls = 0;
  const auto cancel_third = [&](double) { return ++calls < 3; };
  std::string error;
  ASSERT_EQ(codec::save(path("c.flac"), a, opts(codec::Format::flac), &error, cancel_third),
            codec::cancelled);
  const wtest::Run t = run("flac -t -s " + quote(path("c.flac")));
  EXPECT_EQ(t.status, 0) << t.out;
  // The total in the stream header has to be the 49152 frames written, not the 98304 of the whole
  // audio.
  EXPECT_EQ(run("metaflac --show-total-samples " + quote(path("c.flac"))).out,
            std::to_string(3 * codec::kBlockFrames) + "\n");

  for (codec::Format f : {codec::Format::vorbis, codec::Format::opus}) {
    // The callback holds calls by reference. Without the reset the count would already be 3, and
    // the next save would be cancelled at its first report.
    calls = 0;
    const std::string file = path(f == codec::Format::opus ? "c.opus" : "c.ogg");
    ASSERT_EQ(codec::save(file, a, opts(f), &error, cancel_third), codec::cancelled);
    // no page carries the end-of-stream flag (header type bit 2)
    const std::string bytes = slurp(file);
    // Keeps the page loop from passing on an empty file, where it would find no page to check.
    ASSERT_GT(bytes.size(), 100u);
    // Each Ogg page starts with this tag, then one version byte, then the flags, so the flags are
    // at offset 5.
    for (size_t at = bytes.find("OggS"); at != std::string::npos; at = bytes.find("OggS", at + 4))
      EXPECT_EQ(static_cast<uint8_t>(bytes[at + 5]) & 4, 0) << "page at " << at;
  }
}

// ---- Failures of the target ----

TEST_F(CodecSave, UnwritableTargetsFailWithWriteErrors) {
  std::vector<codec::Format> formats = {codec::Format::wav, codec::Format::aiff, codec::Format::flac,
                                        codec::Format::vorbis, codec::Format::opus};
  if (codec::mp3_encoder_available()) formats.push_back(codec::Format::mp3);
  const codec::Audio a = wtest::test_audio(2, 3 * codec::kBlockFrames);
  for (codec::Format f : formats) {
    SCOPED_TRACE(static_cast<int>(f));
    std::string error;
    // The parent folder does not exist and save does not create it, so opening the file is the
    // step that fails.
    EXPECT_EQ(codec::save(path("missing/out"), a, opts(f), &error), codec::failed);
    EXPECT_EQ(error, "err.write|fopen");
    // A full disk must never pass for success.
    EXPECT_EQ(codec::save("/dev/full", a, opts(f), &error), codec::failed);
    // Only the part before the bar is compared, because the step that first notices the full
    // device differs between formats.
    EXPECT_EQ(wtest::key_of(error), "err.write") << error;
    // Without frames there may be so little output that it stays in a buffer until the file is
    // flushed or closed. An error at that late point has to be reported too.
    EXPECT_EQ(codec::save("/dev/full", wtest::test_audio(1, 0), opts(f), &error), codec::failed);
    EXPECT_EQ(wtest::key_of(error), "err.write") << error;
  }
}

TEST_F(CodecSave, RefusedSampleRatesLeaveNoFile) {
  // These rates pass the general rate check and are turned down by the encoders. A FLAC frame can
  // state whole kHz up to 255, Hz up to 65535 or tens of Hz up to 655350: 96001 fits none of
  // these, and 705600 is above the last.
  struct Case {
    codec::Format format;
    int rate;
    const char* error;
  } cases[] = {
      {codec::Format::vorbis, 384000, "err.rate_unsupported|vorbis_encode_init_vbr"},
      {codec::Format::flac, 705600, "err.rate_unsupported|FLAC init"},
      {codec::Format::flac, 96001, "err.rate_unsupported|FLAC init"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(codec::save(path("r"), wtest::test_audio(1, 100, c.rate), opts(c.format), &error),
              codec::failed);
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(std::filesystem::exists(path("r")));
  }
  std::string error;
  // 655350 is 65535 tens of Hz, the highest rate that still fits, so the limit is tested from both
  // sides.
  EXPECT_EQ(codec::save(path("f"), wtest::test_audio(1, 100, 655350), opts(codec::Format::flac), &error),
            codec::ok)
      << error;
}

// ---- Round trips through our own reader (they run once codec::load is in place) ----

TEST_F(CodecSave, LosslessRoundTripThroughTheReader) {
  if (wtest::reader_missing()) GTEST_SKIP() << "codec::load is not built yet";
  struct Case {
    codec::Format format;
    int bits;
    const char* name;
  } cases[] = {
      {codec::Format::wav, 16, "a.wav"},  {codec::Format::wav, 24, "b.wav"},
      {codec::Format::wav, 32, "c.wav"},  {codec::Format::aiff, 16, "d.aiff"},
      {codec::Format::aiff, 24, "e.aiff"}, {codec::Format::flac, 16, "f.flac"},
      {codec::Format::flac, 24, "g.flac"},
  };
  const codec::Audio a = wtest::test_audio(2, 30000, 96000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    ASSERT_EQ(codec::save(path(c.name), a, opts(c.format, c.bits), &error), codec::ok) << error;
    codec::Audio back;
    codec::SourceInfo info;
    ASSERT_EQ(codec::load(path(c.name), &back, &info, &error), codec::ok) << error;
    EXPECT_EQ(back.rate, 96000);
    EXPECT_EQ(info.bits, c.bits);
    EXPECT_EQ(info.is_float, c.bits == 32);
    ASSERT_EQ(back.channels.size(), 2u);
    // Float files skip quantizing altogether, so the samples must come back identical, over-range
    // values included, and the integer checks below do not apply.
    if (c.bits == 32) {
      EXPECT_EQ(wtest::interleaved(back), wtest::interleaved(a));
      continue;
    }
    // Saving what was read at its own depth again gives the same samples, dither or not.
    const std::vector<int32_t> ints = wtest::expected_ints(a, c.bits, true);
    // This holds only if the reader divides by the same power of two as the writer's scale. Each
    // sample then scales back to a whole number, which dither leaves alone; a divisor of 32767
    // would break both lines.
    EXPECT_EQ(wtest::expected_ints(back, c.bits, true), ints);
    EXPECT_EQ(wtest::expected_ints(back, c.bits, false), ints);
  }
}

// A 16-bit file made by sox, read and saved again at 16 bits with dither, keeps its sample bytes.
TEST_F(CodecSave, ResavingASoxFileKeepsItsSamples) {
  if (wtest::reader_missing()) GTEST_SKIP() << "codec::load is not built yet";
  for (int bits : {16, 24}) {
    const std::string src = path("src.wav"), out = path("out.wav");
    const wtest::Run made = run("sox -n -r 44100 -c 2 -b " + std::to_string(bits) + " " + quote(src) +
                                " synth 1 sine 440 vol 0.7");
    ASSERT_EQ(made.status, 0) << made.out;
    codec::Audio a;
    codec::SourceInfo info;
    std::string error;
    ASSERT_EQ(codec::load(src, &a, &info, &error), codec::ok) << error;
    ASSERT_EQ(codec::save(out, a, opts(codec::Format::wav, bits), &error), codec::ok) << error;
    // Compares samples only, because the two programs may write different headers. Each call
    // returns its own copy of the bytes, so both can use the same raw file.
    const auto raw = [&](const std::string& f) {
      EXPECT_EQ(run("sox " + quote(f) + " -t raw " + quote(path("raw"))).status, 0);
      return slurp(path("raw"));
    };
    EXPECT_EQ(raw(src), raw(out)) << bits;
  }
}

// ---- MP3 without the library ----

TEST(CodecSaveMp3, WithoutLameRefusesBeforeTouchingTheFile) {
  const char* off = std::getenv("ORVL_NO_LAME");
  if (!off || std::string(off) != "1") {
    // The loader decides once per process: check in a fresh one.
    char self[4096] = {};
    // readlink adds no terminating zero. The zeroed buffer and the size less one guarantee that
    // there is one.
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // The child finds the variable set and takes the branch below, so it does not start another
    // process. The filter must match this test's name and change with it.
    const wtest::Run child = run("ORVL_NO_LAME=1 " + quote(self) +
                                 " --gtest_filter=CodecSaveMp3.WithoutLameRefusesBeforeTouchingTheFile");
    EXPECT_EQ(child.status, 0) << child.out;
    // A filter that matches nothing also exits with 0, so the output has to show that one test
    // really ran.
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
    return;
  }
  EXPECT_FALSE(codec::mp3_encoder_available());
  std::string dir = ::testing::TempDir() + "orvl-nolame-XXXXXX";
  // mkdtemp replaces the X characters in place, so dir holds the real folder name afterwards.
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  const std::string target = dir + "/x.mp3";
  std::string error;
  EXPECT_EQ(codec::save(target, wtest::test_audio(2, 1000), opts(codec::Format::mp3), &error),
            codec::failed);
  // The detail names the library that could not be loaded, and the check comes before the file is
  // opened, so nothing is left at the target.
  EXPECT_EQ(error, "err.no_lame|libmp3lame.so.0");
  EXPECT_FALSE(std::filesystem::exists(target));
  // every other format still works
  EXPECT_EQ(codec::save(dir + "/x.flac", wtest::test_audio(2, 1000), opts(codec::Format::flac), &error),
            codec::ok);
  std::filesystem::remove_all(dir);
}

}  // namespace
