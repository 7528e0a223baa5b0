// codec::load over real files written by ffmpeg, sox and flac, compared with what ffmpeg decodes
// from the same file; the failure table; cancelling; lying and damaged headers; files cut short.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/codec.h"
#include "tests/core/codec_read_util.h"
#include "tests/support/cut_files.h"
#include "tests/support/process_util.h"

using namespace readtest;

namespace {

// A 0.3 s stereo and a 0.3 s 5.1 source with full-resolution content, as 32-bit float WAV.
class LoadFiles : public ::testing::Test {
 protected:
  // Runs once for each suite built on this fixture, so also for LosslessFiles; -y lets the later
  // run overwrite the files of the earlier one.
  static void SetUpTestSuite() {
    if (!have("ffmpeg")) return;
    // Noise on top of the tones fills the low bits, so a slip in any sample width becomes visible.
    // The peaks stay below full scale (0.6 + 0.2 = 0.8), so integer formats do not clip.
    sh("ffmpeg -v error -y -f lavfi -i "
       "\"aevalsrc=exprs=0.6*sin(2*PI*440*t)+0.2*random(0)|0.5*sin(2*PI*660*t)-0.2*random(1)"
       ":s=44100:d=0.3\" -c:a pcm_f32le src2.wav");
    // The six channels all carry different signals; a swapped pair or a wrong mix weight therefore
    // changes the result.
    sh("ffmpeg -v error -y -f lavfi -i "
       "\"aevalsrc=exprs=0.3*sin(2*PI*300*t)|0.3*sin(2*PI*500*t)|0.2*random(0)|0.1*sin(2*PI*50*t)"
       "|0.25*sin(2*PI*700*t)|0.25*random(1):c=5.1:s=48000:d=0.3\" -c:a pcm_f32le src6.wav");
  }
};

// One row of the parameter table: the command builds the file, and the fields from format on are
// what load has to report about it.
struct Lossless {
  const char* name;
  const char* tools;    // programs the command needs
  const char* command;  // writes `file` from src2.wav or src6.wav
  const char* file;
  codec::Format format;
  // Width of a stored sample. Together with is_float it tells 32-bit integers from 32-bit floats.
  int bits;
  bool is_float;
  // Channels in the file, not after the mix: a row with 6 still expects two decoded vectors.
  int channels;
};

// Names become test names, so they must be unique and made of letters, digits and underscores. The
// output files share one folder and need distinct names too. Rows that list flac also run ffmpeg,
// which the test asks for in every case.
const Lossless kLossless[] = {
    {"wav_u8", "ffmpeg", "ffmpeg -y -i src2.wav -c:a pcm_u8 u8.wav", "u8.wav", codec::Format::wav, 8, false, 2},
    {"wav_s16", "ffmpeg", "ffmpeg -y -i src2.wav -c:a pcm_s16le s16.wav", "s16.wav", codec::Format::wav, 16, false, 2},
    {"wav_s16_mono", "ffmpeg", "ffmpeg -y -i src2.wav -ac 1 -c:a pcm_s16le m16.wav", "m16.wav", codec::Format::wav, 16, false, 1},
    {"wav_s16_sox", "sox", "sox src2.wav -b 16 sox16.wav", "sox16.wav", codec::Format::wav, 16, false, 2},
    {"wav_s24_extensible", "ffmpeg", "ffmpeg -y -i src2.wav -c:a pcm_s24le s24.wav", "s24.wav", codec::Format::wav, 24, false, 2},
    {"wav_s32", "ffmpeg", "ffmpeg -y -i src2.wav -c:a pcm_s32le s32.wav", "s32.wav", codec::Format::wav, 32, false, 2},
    {"wav_f32", "ffmpeg", "ffmpeg -y -i src2.wav -c:a pcm_f32le f32.wav", "f32.wav", codec::Format::wav, 32, true, 2},
    {"wav_f64", "ffmpeg", "ffmpeg -y -i src2.wav -c:a pcm_f64le f64.wav", "f64.wav", codec::Format::wav, 64, true, 2},
    {"rf64_s16", "ffmpeg", "ffmpeg -y -i src2.wav -c:a pcm_s16le -rf64 always rf16.wav", "rf16.wav", codec::Format::wav, 16, false, 2},
    {"rf64_f32", "ffmpeg", "ffmpeg -y -i src2.wav -c:a pcm_f32le -rf64 always rff.wav", "rff.wav", codec::Format::wav, 32, true, 2},
    // libsndfile 1.2.0 does not know the BW64 name of the RF64 layout.
    {"bw64_s24", "ffmpeg", "ffmpeg -y -i src2.wav -c:a pcm_s24le -rf64 always bw.wav && printf BW64 | dd of=bw.wav conv=notrunc",
     "bw.wav", codec::Format::wav, 24, false, 2},
    {"w64_s16", "ffmpeg", "ffmpeg -y -i src2.wav -c:a pcm_s16le w16.w64", "w16.w64", codec::Format::wav, 16, false, 2},
    {"w64_s24", "ffmpeg", "ffmpeg -y -i src2.wav -c:a pcm_s24le w24.w64", "w24.w64", codec::Format::wav, 24, false, 2},
    // libsndfile 1.2.0 decodes these to garbage (32 bit) or refuses them (64 bit).
    {"w64_f32_extensible", "ffmpeg", "ffmpeg -y -i src2.wav -c:a pcm_f32le wf.w64", "wf.w64", codec::Format::wav, 32, true, 2},
    {"w64_f32_plain", "sox", "sox src2.wav -e floating-point -b 32 wfp.w64", "wfp.w64", codec::Format::wav, 32, true, 2},
    {"w64_f64_extensible", "ffmpeg", "ffmpeg -y -i src2.wav -c:a pcm_f64le wd.w64", "wd.w64", codec::Format::wav, 64, true, 2},
    {"aiff_s16", "ffmpeg", "ffmpeg -y -i src2.wav -c:a pcm_s16be a16.aiff", "a16.aiff", codec::Format::aiff, 16, false, 2},
    {"aiff_s24", "ffmpeg", "ffmpeg -y -i src2.wav -c:a pcm_s24be a24.aiff", "a24.aiff", codec::Format::aiff, 24, false, 2},
    {"aifc_sowt", "ffmpeg", "ffmpeg -y -i src2.wav -c:a pcm_s16le sowt.aifc", "sowt.aifc", codec::Format::aiff, 16, false, 2},
    {"aifc_f32", "sox", "sox src2.wav -e floating-point -b 32 f32.aifc", "f32.aifc", codec::Format::aiff, 32, true, 2},
    {"aifc_f64", "sox", "sox src2.wav -e floating-point -b 64 f64.aifc", "f64.aifc", codec::Format::aiff, 64, true, 2},
    {"flac_16", "flac", "ffmpeg -y -i src2.wav -c:a pcm_s16le t16.wav && flac -s -f t16.wav -o f16.flac", "f16.flac", codec::Format::flac, 16, false, 2},
    {"flac_24", "flac", "ffmpeg -y -i src2.wav -c:a pcm_s24le t24.wav && flac -s -f t24.wav -o f24.flac", "f24.flac", codec::Format::flac, 24, false, 2},
    {"ogg_flac", "flac", "ffmpeg -y -i src2.wav -c:a pcm_s16le to.wav && flac -s -f --ogg to.wav -o of.oga", "of.oga", codec::Format::flac, 16, false, 2},
    {"ogg_flac_ffmpeg", "ffmpeg", "ffmpeg -y -i src2.wav -c:a flac -sample_fmt s16 off.oga", "off.oga", codec::Format::flac, 16, false, 2},
    {"wav_51", "ffmpeg", "ffmpeg -y -i src6.wav -c:a pcm_s16le w51.wav", "w51.wav", codec::Format::wav, 16, false, 6},
    {"flac_51", "flac", "ffmpeg -y -i src6.wav -c:a pcm_s24le t51.wav && flac -s -f t51.wav -o f51.flac", "f51.flac", codec::Format::flac, 24, false, 6},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Lossless. Without it a failing row would be printed as raw bytes.
void PrintTo(const Lossless& c, std::ostream* os) { *os << c.name; }

class LosslessFiles : public LoadFiles, public ::testing::WithParamInterface<Lossless> {};

// 5.1 in WAV order (front left, front right, centre, LFE, back left, back right) to stereo.
std::vector<float> mix_51(const std::vector<float>& six) {
  // The result is compared for equality, so the sums are done in float and the order of the terms
  // matters: another grouping can round the last bit differently.
  const float k = 0.70710677f;
  std::vector<float> out;
  for (size_t i = 0; i + 6 <= six.size(); i += 6) {
    const float* c = &six[i];
    // Index 3, the LFE, is dropped. WAV order has the centre at 2 and the backs at 4 and 5, unlike
    // the Vorbis order with its centre at 1.
    out.push_back(c[0] + c[2] * k + c[4] * k);
    out.push_back(c[1] + c[2] * k + c[5] * k);
  }
  return out;
}

TEST_P(LosslessFiles, DecodesBitExactWithFfmpeg) {
  const Lossless& c = GetParam();
  NEED_TOOL("ffmpeg");
  // The last extraction may fail and leave the string empty before the loop condition notices,
  // hence the check for an empty name.
  for (std::istringstream tools(c.tools); tools;) {
    std::string tool;
    tools >> tool;
    if (!tool.empty()) NEED_TOOL(tool);
  }
  ASSERT_TRUE(sh(c.command)) << c.command;
  const std::string path = at(c.file);
  const Loaded r = load(path);
  ASSERT_EQ(r.status, codec::ok) << r.error;
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.info.format, c.format);
  EXPECT_EQ(r.info.bits, c.bits);
  EXPECT_EQ(r.info.is_float, c.is_float);
  EXPECT_EQ(r.info.channels, c.channels);
  // A bit rate is reported for the lossy formats; here it stays 0.
  EXPECT_EQ(r.info.kbps, 0);
  // The two sources differ in rate, and neither may be resampled: 48000 for the 5.1 one, 44100 for
  // the stereo one.
  EXPECT_EQ(r.audio.rate, c.channels == 6 ? 48000 : 44100);
  ASSERT_EQ(r.audio.channels.size(), c.channels == 1 ? 1u : 2u);
  EXPECT_EQ(r.audio.channels[0].size(), r.audio.channels.back().size());
  std::vector<float> ref = reference(path);
  if (c.channels == 6) ref = mix_51(ref);
  // An empty reference would mean that ffmpeg decoded nothing, and a comparison with it would
  // prove nothing.
  ASSERT_FALSE(ref.empty());
  // The reference is interleaved, so its size is frames times channels: 0.3 s of stereo at 44100
  // Hz are 13230 * 2 = 26460 values.
  EXPECT_EQ(r.frames() * r.audio.channels.size(), ref.size());
  // No tolerance, since these formats lose nothing; even a difference in the last bit is an error.
  EXPECT_EQ(max_difference(r.audio, ref), 0.0);
  EXPECT_TRUE(r.audio.markers.empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, LosslessFiles, ::testing::ValuesIn(kLossless),
                         [](const auto& row) { return std::string(row.param.name); });

struct Refusal {
  const char* name;
  // A std::string built with an explicit length where needed, because many of these contents hold
  // zero bytes that would end a C string.
  std::string bytes;  // the file; "-" for no file at all
  // The complete error text: a key, a bar and the detail.
  const char* error;
};

// Builds an ID3v2.4 tag with a body of zeros. The size is stored as four groups of 7 bits, highest
// first, and leaves out the 10 header bytes: a body of 300 becomes 0, 0, 2, 44, as 2 * 128 + 44 =
// 300. The explicit length 5 keeps the zero byte of the version.
std::string id3_tag(size_t body, uint8_t flags) {
  std::string tag = std::string("ID3\x04\x00", 5) + static_cast<char>(flags);
  for (int shift = 21; shift >= 0; shift -= 7) tag += static_cast<char>((body >> shift) & 0x7F);
  return tag + std::string(body, '\0');
}

const WavShape kMono{};

TEST(LoadRefusals, GiveTheirKeyAndDetailAndAnEmptyAudio) {
  // The rates 999 and 768001 lie one step outside the accepted range. The WAV behind an ID3 tag is
  // intact in itself, but a tag is skipped for FLAC and MP3 alone. The Ogg row is a complete page:
  // 26 header bytes, a segment count of 1, a length of 0x20 and 32 bytes of an unrecognised
  // packet.
  const std::vector<Refusal> cases = {
      {"missing", "-", "err.read|not readable"},
      {"empty", "", "err.empty|0 bytes"},
      {"five_zero_bytes", std::string(5, '\0'), "err.format|unknown content"},
      {"short_flac_magic", std::string("fLaC\0", 5), "err.decode|libFLAC"},
      {"flac_magic_then_garbage", "fLaC" + std::string(64, '\x55'), "err.decode|libFLAC"},
      {"wav_behind_id3", id3_tag(100, 0) + wav(kMono, pcm16({1, 2, 3})), "err.format|unknown content"},
      {"riff_wave_garbage", "RIFF" + le(100, 4) + "WAVE" + std::string(100, '\x7F'), "err.decode|libsndfile"},
      {"wav_without_frames", wav(kMono, ""), "err.empty|no data"},
      {"wav_rate_999", wav({1, 999}, pcm16({1, 2, 3})), "err.format|channels/rate"},
      {"wav_rate_768001", wav({1, 768001}, pcm16({1, 2, 3})), "err.format|channels/rate"},
      {"aiff_garbage", "FORM" + le(100, 4) + "AIFF" + std::string(100, '\x01'), "err.decode|libsndfile"},
      {"mp3_sync_then_garbage", std::string("\xFF\xFB\x90\x00", 4) + std::string(50, '\x01'), "err.decode|libmpg123"},
      {"ogg_of_unknown_codec", "OggS" + std::string(22, '\0') + '\x01' + '\x20' + std::string(32, 'x'), "err.format|unknown content"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.bytes == "-" ? at("does-not-exist") : write_file(std::string(c.name) + ".bin", c.bytes);
    Loaded r;
    // Old content goes in first, so that the checks below prove load clears it on failure:
    // channels and markers are emptied, and the rate changes from 8000 to 48000.
    r.audio.channels = {{1.0f}};
    r.audio.markers = {{0, "old"}};
    r.audio.rate = 8000;
    r.status = codec::load(path, &r.audio, &r.info, &r.error, {});
    EXPECT_EQ(r.status, codec::failed);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.audio.rate, 48000);
    EXPECT_TRUE(r.audio.channels.empty());
    EXPECT_TRUE(r.audio.markers.empty());
  }
}

TEST(LoadRates, TheBoundsThemselvesLoad) {
  // Both ends of the range are inclusive; their neighbours 999 and 768001 are among the refusals.
  for (int rate : {1000, 768000}) {
    const Loaded r = load(write_file("rate.wav", wav({1, rate}, pcm16({1, 2, 3}))));
    ASSERT_EQ(r.status, codec::ok) << rate << " " << r.error;
    EXPECT_EQ(r.audio.rate, rate);
    EXPECT_EQ(r.frames(), 3u);
  }
}

// FLAC is held to the same lower rate bound as WAV, and samples decoded before the refusal must
// not stay in the result.
TEST(LoadRates, FlacBelow1000HzIsDecodedThenRefused) {
  NEED_TOOL("flac");
  write_file("r500.raw", pcm16(std::vector<int16_t>(2000, 1000)));
  ASSERT_TRUE(sh("flac -s -f --force-raw-format --endian=little --sign=signed --channels=1 "
                 "--bps=16 --sample-rate=500 r500.raw -o r500.flac"));
  const Loaded r = load(at("r500.flac"));
  EXPECT_EQ(r.status, codec::failed);
  EXPECT_EQ(r.error, "err.format|channels/rate");
  EXPECT_TRUE(r.audio.channels.empty());
}

TEST_F(LoadFiles, ContentDecidesNotTheName) {
  NEED_TOOL("ffmpeg");
  // ffmpeg chooses the container by the extension, so the file is written as .wav and renamed
  // afterwards.
  ASSERT_TRUE(sh("ffmpeg -y -i src2.wav -c:a pcm_s16le named.mp3.tmp.wav && mv named.mp3.tmp.wav named.mp3"));
  const Loaded r = load(at("named.mp3"));
  ASSERT_EQ(r.status, codec::ok) << r.error;
  EXPECT_EQ(r.info.format, codec::Format::wav);
}

TEST(LoadId3, FlacAndMp3AreFoundBehindOneTag) {
  NEED_TOOL("lame");
  NEED_TOOL("flac");
  // Headerless samples, one second at 8000 Hz, so the commands below have to spell out rate, width
  // and byte order.
  write_file("id3src.raw", pcm16(std::vector<int16_t>(8000, 3000)));
  ASSERT_TRUE(sh("lame --quiet -r -s 8 -m m --bitwidth 16 --signed --little-endian id3src.raw id3src.mp3"));
  ASSERT_TRUE(sh("flac -s -f --force-raw-format --endian=little --sign=signed --channels=1 "
                 "--bps=16 --sample-rate=8000 id3src.raw -o id3src.flac"));
  // The footer flag (0x10) adds 10 more bytes to skip; the tag's body is zero padding.
  for (uint8_t flags : {uint8_t{0}, uint8_t{0x10}}) {
    for (const char* inner : {"id3src.mp3", "id3src.flac"}) {
      SCOPED_TRACE(std::string(inner) + " flags " + std::to_string(flags));
      std::string tag = id3_tag(300, flags);
      // The footer repeats the header with the letters reversed: 3 + 2 + 1 bytes and the same four
      // size bytes make 10. The size field does not count it, so a reader going by the size alone
      // would stop 10 bytes short of the audio.
      if (flags & 0x10) tag += std::string("3DI\x04\x00\x10", 6) + tag.substr(6, 4);
      const Loaded r = load(write_file("tagged.bin", tag + read_file(at(inner))));
      ASSERT_EQ(r.status, codec::ok) << r.error;
      EXPECT_EQ(r.info.format, std::string(inner).ends_with("mp3") ? codec::Format::mp3 : codec::Format::flac);
      EXPECT_EQ(r.audio.rate, 8000);
      // A lower bound serves both codecs: FLAC returns the source's length, while an MP3 may come
      // out longer.
      EXPECT_GE(r.frames(), 8000u);
    }
  }
}

TEST_F(LoadFiles, CancelAtTheFirstCallLeavesNothing) {
  NEED_TOOL("ffmpeg");
  NEED_TOOL("oggenc");
  NEED_TOOL("opusenc");
  NEED_TOOL("lame");
  NEED_TOOL("flac");
  ASSERT_TRUE(sh("ffmpeg -y -i src2.wav -c:a pcm_s16le c.wav && ffmpeg -y -i src2.wav -c:a pcm_f32le c.w64 && "
                 "flac -s -f c.wav -o c.flac && oggenc -Q c.wav -o c.ogg && opusenc --quiet c.wav c.opus && "
                 "lame --quiet c.wav c.mp3"));
  // One file per decoding route, as the callback has to be honoured in each of them.
  for (const char* name : {"c.wav", "c.w64", "c.flac", "c.ogg", "c.opus", "c.mp3"}) {
    SCOPED_TRACE(name);
    int calls = 0;
    // The comma expression counts the call and then returns false, which asks to stop. A count of
    // exactly 1 shows that load does not call again after that.
    const Loaded r = load(at(name), [&](double) { return ++calls, false; });
    EXPECT_EQ(r.status, codec::cancelled);
    EXPECT_EQ(calls, 1);
    // Cancelling is a status of its own, not a failure, so there is no error text; the audio is
    // still reset as after a refusal.
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.audio.rate, 48000);
    EXPECT_TRUE(r.audio.channels.empty());
  }
}

TEST(LoadProgress, ReportsEachBlockAsAFractionOfTheExpectedLength) {
  // This load runs without a callback and leaves p.wav behind for the second one.
  const Loaded none = load(write_file("p.wav", wav(kMono, pcm16(std::vector<int16_t>(40000, 7)))));
  ASSERT_EQ(none.status, codec::ok);
  std::vector<double> seen;
  const Loaded r = load(at("p.wav"), [&](double f) { return seen.push_back(f), true; });
  ASSERT_EQ(r.status, codec::ok);
  EXPECT_EQ(r.frames(), 40000u);
  // Blocks hold 16384 frames, so 40000 frames report 0.4096, 0.8192 and, after the short last
  // block of 7232, exactly 1.0.
  EXPECT_EQ(seen, (std::vector<double>{16384 / 40000.0, 32768 / 40000.0, 1.0}));
}

// A header that claims far more frames than the file holds loads what is there and does not
// reserve memory for the claim.
TEST(LoadLyingHeaders, ReserveNoMoreThanTheFileHolds) {
  const std::string samples = pcm16(std::vector<int16_t>(1000, 5));
  const std::string fmt = chunk("fmt ", fmt_body(kMono));
  // The 64-bit sizes of RF64: 2^41 bytes for the file and the data, 2^40 frames of 2 bytes, and an
  // empty table. The 32-bit fields below hold 0xFFFFFFFF, which refers the reader to this chunk.
  const std::string ds64 = chunk("ds64", le(uint64_t{1} << 41, 8) + le(uint64_t{1} << 41, 8) +
                                             le(uint64_t{1} << 40, 8) + le(0, 4));
  const std::string rf64 = "RF64" + le(0xFFFFFFFF, 4) + "WAVE" + ds64 + fmt + "data" +
                           le(0xFFFFFFFF, 4) + samples;
  // The same lie without RF64: almost 4 GiB claimed in front of 2000 bytes of samples.
  const std::string riff = "RIFF" + le(0xFFFFFFF0, 4) + "WAVE" + fmt + "data" + le(0xFFFFFFF0, 4) + samples;
  for (const std::string& bytes : {rf64, riff}) {
    const Loaded r = load(write_file("lying.wav", bytes));
    ASSERT_EQ(r.status, codec::ok) << r.error;
    EXPECT_EQ(r.frames(), 1000u);
    // Capacity counts floats, not bytes. With 2-byte mono frames the file has more bytes than
    // frames, so its size is a generous limit that the claimed length would far exceed.
    EXPECT_LE(r.audio.channels[0].capacity(), bytes.size());
  }
}

TEST(LoadLyingHeaders, FlacClaimingMoreSamplesLoadsWhatDecodes) {
  NEED_TOOL("flac");
  write_file("lie.raw", pcm16(std::vector<int16_t>(4000, 1234)));
  ASSERT_TRUE(sh("flac -s -f --force-raw-format --endian=little --sign=signed --channels=1 "
                 "--bps=16 --sample-rate=8000 lie.raw -o lie.flac"));
  std::string bytes = read_file(at("lie.flac"));
  ASSERT_GT(bytes.size(), 26u);
  // The stream info starts at byte 8, after the magic and a block header. Byte 21 shares its upper
  // half with the sample width, so just the lower four bits are set; bytes 22 to 25 supply the
  // other 32.
  bytes[21] = static_cast<char>(bytes[21] | 0x0F);  // the 36-bit total: 2^36 - 1
  for (int i = 22; i < 26; ++i) bytes[i] = '\xFF';
  const Loaded r = load(write_file("lie2.flac", bytes));
  ASSERT_EQ(r.status, codec::ok) << r.error;
  EXPECT_EQ(r.frames(), 4000u);
  // Compressed data can hold many more samples than bytes, so the limit is 64 floats per byte,
  // still far below the claimed 2^36 - 1.
  EXPECT_LE(r.audio.channels[0].capacity(), bytes.size() * 64);
}

TEST_F(LoadFiles, CutShortFilesLoadTheFramesBeforeTheCut) {
  NEED_TOOL("ffmpeg");
  NEED_TOOL("flac");
  ASSERT_TRUE(sh("ffmpeg -y -i src2.wav -c:a pcm_s16le cut.wav && flac -s -f cut.wav -o cut.flac && "
                 "ffmpeg -y -i src2.wav -c:a pcm_f32le cut.w64"));
  for (const char* name : {"cut.wav", "cut.flac", "cut.w64"}) {
    SCOPED_TRACE(name);
    const std::string whole = read_file(at(name));
    const Loaded full = load(at(name));
    ASSERT_EQ(full.status, codec::ok);
    // Half of the bytes, with a header that still announces the full length.
    const Loaded r = load(write_file(std::string("half-") + name, whole.substr(0, whole.size() / 2)));
    ASSERT_EQ(r.status, codec::ok) << r.error;
    // Loose bounds, because a compressed file loses the whole block that the cut runs through and
    // its bytes are not spread evenly over time.
    EXPECT_GT(r.frames(), full.frames() / 4);
    EXPECT_LT(r.frames(), full.frames());
    // Samples before the cut must equal those of the whole file. Every 97th is enough to notice a
    // shift or swapped channels.
    for (size_t c = 0; c < 2; ++c)
      for (size_t i = 0; i < r.frames(); i += 97)
        ASSERT_EQ(r.audio.channels[c][i], full.audio.channels[c][i]) << i;
  }
}

// A cut file loads what can be read and says it ended early, in the source info and in "--info";
// a whole file says nothing.
TEST(LoadDamage, CutFilesLoadTheirReadablePartAndSaySo) {
  for (const char* tool : {"sox", "flac", "lame", "oggenc", "opusenc", "ffmpeg"}) {
    NEED_TOOL(tool);
  }
  const testutil::TempDir dir;
  const std::vector<cutfiles::Case> cases = cutfiles::make(dir.path());
  ASSERT_FALSE(cases.empty());
  for (const cutfiles::Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Loaded r = load(dir / c.name);
    ASSERT_EQ(r.status, codec::ok) << r.error;
    const codec::SourceInfo& i = r.info;
    EXPECT_EQ(i.frames_read, static_cast<int64_t>(r.frames()));
    // Both kinds of damage count as ending early: fewer frames than announced, and a stream marked
    // as damaged.
    EXPECT_EQ(codec::ends_early(i), c.expect != cutfiles::Expect::whole);
    switch (c.expect) {
      // Not equality: a whole file may announce fewer frames than are read, but never more.
      case cutfiles::Expect::whole: EXPECT_LE(i.frames_announced, i.frames_read); break;
      case cutfiles::Expect::short_read: EXPECT_GT(i.frames_announced, i.frames_read); break;
      case cutfiles::Expect::damaged: EXPECT_TRUE(i.damaged); break;
    }
    // Two cases have a fixed frame count known by name. The others take the count just read, which
    // leaves their length to the checks above.
    const size_t frames = c.name == "sixty.wav" ? 4 : c.name == "claims-4gb.wav" ? 100 : r.frames();
    EXPECT_EQ(r.frames(), frames);  // the sample frames in front of the cut

    // The same file goes through the program itself. Exit status 0 is expected even for a cut
    // file, as the damage is a warning and not an error.
    const testutil::Result out = testutil::run_program({ORVL_TEST_BINARY, "--info", dir / c.name});
    EXPECT_EQ(out.status, 0);
    const std::string read = std::to_string(i.frames_read);
    std::string line;
    // The order matters: a file that is both short and damaged gets the message with the two
    // counts, and the plain damage line is for streams that announce no missing frames.
    if (i.frames_announced > i.frames_read)
      line = "Warnung:  Datei endet vorzeitig, " + read + " von " + std::to_string(i.frames_announced) +
             " Werten gelesen\n";
    else if (i.damaged)
      line = "Warnung:  Datei beschaedigt, " + read + " Werte gelesen\n";
    if (line.empty()) {
      EXPECT_EQ(out.out.find("Warnung"), std::string::npos) << out.out;
    } else {
      EXPECT_NE(out.out.find(line), std::string::npos) << out.out;
    }
  }
}

// Running out of memory mid-decode (here inside libFLAC's frame callback, which must not be
// unwound through) is reported, not passed on. Address-space limits and sanitizers do not mix.
TEST(LoadMemory, RunningOutIsReportedAsErrMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "needs an address-space limit";
#else
  NEED_TOOL("sox");
  // 120 s * 48000 frames * 2 channels * 4 bytes are 46080000 bytes, more than the 32 MB of
  // headroom the child gets. Silence keeps the file itself small.
  ASSERT_TRUE(sh("sox -n -r 48000 -c 2 -b 16 silence.flac trim 0 120"));  // 44 MB of floats
  // An unknown total length: nothing is reserved, the channels grow inside the frame callback.
  std::string bytes = read_file(at("silence.flac"));
  ASSERT_GT(bytes.size(), 26u);
  // Clears the upper four bits of the 36-bit total and keeps the sample width in the other half of
  // the byte. In FLAC a total of 0 stands for unknown.
  bytes[21] = static_cast<char>(bytes[21] & 0xF0);
  for (int i = 22; i < 26; ++i) bytes[i] = '\0';
  write_file("silence.flac", bytes);
  // The limit is set in a child process, so the remaining tests keep their full address space.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct rlimit limit {};
    getrlimit(RLIMIT_AS, &limit);
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    // The first number in statm is the size of the whole address space in pages. Times the page
    // size it gives what is in use now, and the limit is that plus 32 MB.
    statm >> pages;
    limit.rlim_cur = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (32 << 20);
    setrlimit(RLIMIT_AS, &limit);
    const Loaded r = load(at("silence.flac"));
    // _exit skips the exit handlers and buffers inherited from the parent. The verdict travels as
    // the exit code, 0 for the expected failure with no channels left.
    _exit(r.status == codec::failed && r.error == "err.memory|bad_alloc" && r.audio.channels.empty() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // An exception that escaped would end the child by a signal, and WIFEXITED would then be false.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
}

}  // namespace
