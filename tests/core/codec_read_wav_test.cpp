// WAV specifics on hand-made files: markers from cue points and labels, channel masks and the
// downmix, non-finite samples, and the read context libsndfile goes through.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "core/codec.h"
#include "core/codec_internal_read.h"
#include "tests/core/codec_read_util.h"

using namespace readtest;

namespace {

const std::string kTenFrames = pcm16({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});

std::vector<std::pair<int64_t, std::string>> markers_of(const Loaded& r) {
  std::vector<std::pair<int64_t, std::string>> out;
  for (const codec::Marker& m : r.audio.markers) out.emplace_back(m.position, m.name);
  return out;
}

TEST(WavMarkers, CuePointsWithLabelsSortedAndClamped) {
  const std::string tail =
      cue_chunk({{1, 7}, {2, 3}, {3, 500}, {4, 0}}) +
      label_list({{1, "seven"}, {3, "early"}, {3, "late"}, {9, "nobody's"}, {4, ""}});
  const Loaded r = load(write_file("cues.wav", wav({}, kTenFrames, tail)));
  ASSERT_EQ(r.status, codec::ok) << r.error;
  // Beyond the end becomes the end; the later of two labels wins; no label, no name.
  EXPECT_EQ(markers_of(r), (std::vector<std::pair<int64_t, std::string>>{
                               {0, ""}, {3, ""}, {7, "seven"}, {10, "late"}}));
}

TEST(WavMarkers, CueChunkBeforeTheDataAndInAnRf64File) {
  const std::string fmt = chunk("fmt ", fmt_body({}));
  const std::string cues = cue_chunk({{1, 4}}) + label_list({{1, "four"}});
  const std::string riff_body = "WAVE" + fmt + cues + chunk("data", kTenFrames);
  const std::string riff = "RIFF" + le(riff_body.size(), 4) + riff_body;
  // The data chunk's size lives in ds64; the cue chunk follows the data.
  const std::string ds64 = chunk("ds64", le(0, 8) + le(kTenFrames.size(), 8) + le(10, 8) + le(0, 4));
  const std::string rf64 = "RF64" + le(0xFFFFFFFF, 4) + "WAVE" + ds64 + fmt + "data" +
                           le(0xFFFFFFFF, 4) + kTenFrames + cues;
  for (const std::string& bytes : {riff, rf64}) {
    const Loaded r = load(write_file("cues2.wav", bytes));
    ASSERT_EQ(r.status, codec::ok) << r.error;
    EXPECT_EQ(r.frames(), 10u);
    EXPECT_EQ(markers_of(r), (std::vector<std::pair<int64_t, std::string>>{{4, "four"}}));
  }
}

TEST(WavMarkers, LongLabelsAreCutAndAtMost10000MarkersAreKept) {
  // libsndfile 1.2.0 drops every cue point of a chunk holding more than 2500.
  std::vector<Cue> cues;
  for (uint32_t i = 0; i < 10001; ++i) cues.push_back({i + 1, 10000 - i});  // descending
  const std::string name(300, 'n');
  const Loaded r = load(write_file("many.wav", wav({}, pcm16(std::vector<int16_t>(20000, 1)),
                                                   cue_chunk(cues) + label_list({{1, name}}))));
  ASSERT_EQ(r.status, codec::ok) << r.error;
  ASSERT_EQ(r.audio.markers.size(), 10000u);
  EXPECT_EQ(r.audio.markers.front().position, 0);
  EXPECT_EQ(r.audio.markers.back().position, 9999);  // 10000, the latest, is dropped
  const Loaded one = load(write_file("long.wav", wav({}, kTenFrames, cue_chunk({{1, 2}}) + label_list({{1, name}}))));
  ASSERT_EQ(one.audio.markers.size(), 1u);
  EXPECT_EQ(one.audio.markers[0].name, std::string(256, 'n'));
}

TEST(WavMarkers, DamagedCueAndListChunksAreHarmless) {
  // A cue count far beyond the chunk, a label whose size runs past its list, a list cut short.
  const std::string cue = chunk("cue ", le(1000000, 4) + le(1, 4) + le(5, 4) + "data" + le(0, 8) + le(5, 4));
  const std::string list = chunk("LIST", "adtl" + std::string("labl") + le(0xFFFFFF00, 4) + le(1, 4) + "abc");
  const Loaded r = load(write_file("badcue.wav", wav({}, kTenFrames, cue + list + "LIST" + le(50, 4))));
  ASSERT_EQ(r.status, codec::ok) << r.error;
  EXPECT_EQ(markers_of(r), (std::vector<std::pair<int64_t, std::string>>{{5, "abc"}}));
}

TEST(WavMarkers, AiffAndWave64GiveNone) {
  NEED_TOOL("sox");
  write_file("m.wav", wav({}, kTenFrames, cue_chunk({{1, 2}})));
  ASSERT_TRUE(sh("sox m.wav m.aiff && sox m.wav m.w64"));
  for (const char* name : {"m.aiff", "m.w64"}) {
    const Loaded r = load(at(name));
    ASSERT_EQ(r.status, codec::ok) << name << r.error;
    EXPECT_TRUE(r.audio.markers.empty()) << name;
  }
}

// Loads path in a child and reports whether it finished within ten seconds and how.
testing::AssertionResult loads_in_time(const std::string& path, bool expect_frames) {
  const pid_t pid = fork();
  if (pid < 0) return testing::AssertionFailure() << "fork";
  if (pid == 0) {
    const Loaded r = load(path);
    _exit(!expect_frames || (r.status == codec::ok && r.frames() == 4) ? 0 : 1);
  }
  int status = -1;
  for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return testing::AssertionFailure() << "the load hangs";
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return testing::AssertionFailure() << "wrong result";
  return testing::AssertionSuccess();
}

// libsndfile 1.2.0 loops for ever over an adtl list whose sub-chunk size wraps round; it is never
// shown the file's own chunk list. The load runs in a child so that a hang fails instead of stalls.
TEST(WavHostile, ALoopingListChunkNeitherHangsNorLosesTheSamples) {
  const std::string tail = "LIST" + le(18, 4) + "adtl" + "abcd" + le(0xFFFFFFF8, 4);
  EXPECT_TRUE(loads_in_time(write_file("loop.wav", wav({}, pcm16({1, 2, 3, 4}), tail)), true));
}

// Found by fuzzing: libsndfile also parses on past a data chunk that is not a whole number of
// blocks, into the sample bytes; it is handed whole blocks only.
TEST(WavHostile, APartialBlockAtTheEndOfTheDataDoesNotHang) {
  const char* kHex =
      "524946466a00000057415645666d742010000000010001004000000000000000020000254c495354120000006164746c"
      "6c61626c0600000001000000610064617461080000254c4953544c6143000000ffffffffffffffffffffffffffff74ff"
      "fffff7ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffb2ffffffffffffffffffff"
      "ffffffffffff000000000000008bffffffffffffffffffffffffffffffffffffffffffff221000100000005f00005f00"
      "0000610064617461f8ffffff01000200000100020003000400";
  std::string bytes;
  for (const char* p = kHex; p[0] && p[1]; p += 2) bytes.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
  EXPECT_TRUE(loads_in_time(write_file("partial.wav", bytes), false));
}

struct Downmix {
  const char* name;
  int channels;
  bool extensible;
  uint32_t mask;
  float left, right;  // channel k holds (k + 1) / 64
};

constexpr float kK = 0.70710677f;
float v(int k) { return static_cast<float>(k + 1) / 64.0f; }

TEST(WavDownmix, ChannelRolesFromTheMaskOrTheWavOrder) {
  const Downmix cases[] = {
      {"six_plain", 6, false, 0, v(0) + v(2) * kK + v(4) * kK, v(1) + v(2) * kK + v(5) * kK},
      {"four_back", 4, true, 0x33, v(0) + v(2) * kK, v(1) + v(3) * kK},
      {"four_back_centre", 4, true, 0x107, v(0) + v(2) * kK + 0.5f * v(3), v(1) + v(2) * kK + 0.5f * v(3)},
      {"three_mask_one_bit", 3, true, 0x4, v(0) + v(2) * kK, v(1) + v(2) * kK},
      {"three_bit_above_10", 3, true, 0x1003, v(0) + 0.5f * v(2), v(1) + 0.5f * v(2)},
      {"stereo_any_mask", 2, true, 0x600, v(0), v(1)},
  };
  for (const Downmix& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int16_t> frames;
    for (int i = 0; i < 5; ++i)
      for (int k = 0; k < c.channels; ++k) frames.push_back(static_cast<int16_t>((k + 1) * 512));
    const Loaded r = load(write_file("mix.wav", wav({c.channels, 8000, 16, false, c.extensible, c.mask}, pcm16(frames))));
    ASSERT_EQ(r.status, codec::ok) << r.error;
    EXPECT_EQ(r.info.channels, c.channels);
    ASSERT_EQ(r.audio.channels.size(), 2u);
    EXPECT_EQ(r.audio.channels[0][4], c.left);
    EXPECT_EQ(r.audio.channels[1][4], c.right);
  }
  // Ten channels without a known order: each half into both sides.
  std::vector<int16_t> ten(10, 1024);
  const Loaded r = load(write_file("ten.wav", wav({10, 8000}, pcm16(ten))));
  ASSERT_EQ(r.status, codec::ok) << r.error;
  EXPECT_FLOAT_EQ(r.audio.channels[0][0], 10 * 0.5f * (1024 / 32768.0f));
}

TEST(WavDownmix, FullScaleIsNotClipped) {
  const Loaded r = load(write_file("loud.wav", wav({3, 8000, 32, true}, f32({1.0f, 1.0f, 1.0f}))));
  ASSERT_EQ(r.status, codec::ok) << r.error;
  EXPECT_EQ(r.audio.channels[0][0], 1.0f + kK);
  EXPECT_EQ(r.audio.channels[1][0], 1.0f + kK);
}

TEST(WavSamples, NonFiniteFloatsBecomeZero) {
  const float inf = std::numeric_limits<float>::infinity();
  const Loaded r = load(write_file("nan.wav", wav({1, 8000, 32, true},
                                                  f32({0.25f, std::nanf(""), inf, -inf, -0.5f, 3.0f}))));
  ASSERT_EQ(r.status, codec::ok) << r.error;
  EXPECT_TRUE(r.info.is_float);
  EXPECT_EQ(r.audio.channels[0], (std::vector<float>{0.25f, 0, 0, 0, -0.5f, 3.0f}));
}

TEST(WavReadContext, SeeksStayInsideTheFile) {
  const std::string path = write_file("ctx.bin", std::string(100, 'x'));
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  codec::WavFile w;
  w.file = f;
  w.size = 100;
  EXPECT_EQ(codec::wav_seek(10, SEEK_SET, &w), 10);
  EXPECT_EQ(codec::wav_seek(5, SEEK_CUR, &w), 15);
  EXPECT_EQ(codec::wav_tell(&w), 15);
  EXPECT_EQ(codec::wav_seek(0, SEEK_END, &w), 100);
  EXPECT_EQ(codec::wav_seek(1, SEEK_END, &w), -1);
  EXPECT_EQ(codec::wav_seek(-1, SEEK_SET, &w), -1);
  EXPECT_EQ(codec::wav_seek(std::numeric_limits<sf_count_t>::max(), SEEK_CUR, &w), -1);
  EXPECT_EQ(codec::wav_tell(&w), 100);  // a refused seek leaves the position
  std::fclose(f);
}

}  // namespace
