// Spool naming, reading back, conversion to WAV and the start-up rescue, on real files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/codec.h"
#include "core/instance.h"
#include "core/paths.h"
#include "sound/rec_spool.h"
#include "tests/sound/audio_test_util.h"

namespace fs = std::filesystem;

namespace {

using audio_test::Sandbox;
using testutil::read_text;

// Frame i: left (i mod 100) / 1000, right -left.
std::string spool_bytes(size_t frames, int channels) {
  std::string bytes;
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      // The pattern repeats every 100 frames: frame 123 gives 23 / 1000, so 0.023 on the left and
      // -0.023 on the right.
      const float v = (c ? -1.0f : 1.0f) * static_cast<float>(i % 100) / 1000.0f;
      // Samples go in as raw floats in the machine's byte order, interleaved, so a stereo frame
      // takes 8 bytes.
      bytes.append(reinterpret_cast<const char*>(&v), 4);
    }
  return bytes;
}

// Empty data still creates the file, which is enough to occupy a name or give the release signal.
// The stream closes on return, so the next reader sees all of the data.
void spit(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << data;
}

// Copied with memcpy because the offset need not be aligned. The caller must make sure that at + 4
// lies within s.
uint32_t u32(const std::string& s, size_t at) {
  uint32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

TEST(RecSpool, NamesAreSequentialAndFree) {
  Sandbox box;
  const std::string a = rec_spool::path_for(48000, 2);
  EXPECT_EQ(fs::path(a).filename().string().rfind("rec-" + instance::id() + "-48000-2-", 0), 0u) << a;
  // The name now exists on disk, so the next call has to pick another one.
  spit(a, "");
  const std::string b = rec_spool::path_for(48000, 2);
  EXPECT_NE(a, b);
  EXPECT_FALSE(fs::exists(b));
  EXPECT_EQ(fs::path(b).parent_path(), fs::path(box.cache()));
}

TEST(RecSpool, ReadBack) {
  Sandbox box;
  const std::string p = box.dir + "/s.raw";
  spit(p, spool_bytes(70000, 2) + "xyz");  // a partial trailing frame is ignored
  Channels ch;
  ASSERT_TRUE(rec_spool::read(p, 2, 100000, &ch));
  ASSERT_EQ(ch.size(), 2u);
  ASSERT_EQ(ch[0].size(), 70000u);
  // Exact comparison works: 23 and 1000 are exact floats, so their quotient rounds to the same
  // float as the literal.
  EXPECT_EQ(ch[0][123], 0.023f);
  EXPECT_EQ(ch[1][69999], -0.099f);
  // The limit cuts the result to 10 frames, and the 70000 already in ch are replaced, not
  // extended.
  ASSERT_TRUE(rec_spool::read(p, 2, 10, &ch));
  EXPECT_EQ(ch[1].size(), 10u);
  // A recognisable value that each failing read below must leave as it is.
  Channels untouched = {{1.0f}};
  EXPECT_FALSE(rec_spool::read(p, 0, 10, &untouched));
  EXPECT_FALSE(rec_spool::read(p, 2, -1, &untouched));
  EXPECT_FALSE(rec_spool::read(box.dir + "/missing.raw", 2, 10, &untouched));
  EXPECT_EQ(untouched, Channels{{1.0f}});
#if !defined(__SANITIZE_ADDRESS__)  // the address sanitizer aborts on such a request instead
  // 2^42 stereo frames would take 2^45 bytes (32 TiB). The call must return false although the
  // file itself holds only 70000 frames.
  EXPECT_FALSE(rec_spool::read(p, 2, int64_t{1} << 42, &untouched));  // more than memory holds
  EXPECT_EQ(untouched, Channels{{1.0f}});
#endif
}

TEST(RecSpool, ToWavLayoutAndDecode) {
  Sandbox box;
  const std::string p = box.dir + "/s.raw", wav = box.dir + "/s.wav";
  spit(p, spool_bytes(10, 2) + "ab");
  ASSERT_TRUE(rec_spool::to_wav(p, 44100, 2, wav));
  const std::string w = read_text(wav);
  // 44 header bytes plus 10 frames of 8; the two stray bytes are dropped. This has to be an
  // ASSERT, since the fixed offsets below would run past a shorter string.
  ASSERT_EQ(w.size(), 124u);
  EXPECT_EQ(w.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 124 - 8.
  EXPECT_EQ(u32(w, 4), 116u);
  EXPECT_EQ(w.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(w, 16), 16u);
  // Two 16-bit fields read as one: format 3 (IEEE float) in the low half, 2 channels in the high
  // half.
  EXPECT_EQ(u32(w, 20), 3u | (2u << 16));
  EXPECT_EQ(u32(w, 24), 44100u);
  EXPECT_EQ(u32(w, 28), 44100u * 8);
  // Again two fields: 8 bytes per frame, then 32 bits per sample.
  EXPECT_EQ(u32(w, 32), 8u | (32u << 16));
  EXPECT_EQ(w.substr(36, 4), "data");
  EXPECT_EQ(u32(w, 40), 80u);
  EXPECT_EQ(w.substr(44), spool_bytes(10, 2));
  // Conversion alone keeps the spool, unlike a rescue, which removes what it has converted.
  EXPECT_TRUE(fs::exists(p));
  EXPECT_FALSE(fs::exists(wav + ".orvl-tmp"));
  // An outside tool reads it as 32-bit float stereo.
  const std::string cmd = "sox --i -e '" + wav + "' 2>/dev/null | grep -q 'Floating Point'";
  if (std::system("command -v sox >/dev/null") == 0) {
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  EXPECT_FALSE(rec_spool::to_wav(box.dir + "/missing.raw", 44100, 2, box.dir + "/m.wav"));
  EXPECT_FALSE(rec_spool::to_wav(p, 44100, 2, box.dir + "/no/such/folder/x.wav"));
}

TEST(RecSpool, HeaderFormAtTheFourGigabyteBound) {
  unsigned char h[80];
  // The division rounds down to 536870901 frames, or 4294967208 data bytes. One frame more makes
  // 4294967216, just past the bound, and must switch the header form.
  const uint64_t last_riff = 4294967215ull / 8;  // stereo frames
  EXPECT_EQ(rec_spool::wav_header(48000, 2, last_riff, h), 44u);
  EXPECT_EQ(std::memcmp(h, "RIFF", 4), 0);
  EXPECT_EQ(rec_spool::wav_header(48000, 2, last_riff + 1, h), 80u);
  EXPECT_EQ(std::memcmp(h, "RF64", 4), 0);
  uint32_t riff, data;
  uint64_t riff64, data64, frames;
  std::memcpy(&riff, h + 4, 4);
  // The 64-bit sizes sit in the ds64 chunk, which starts at byte 12, ahead of the format chunk.
  std::memcpy(&riff64, h + 20, 8);
  std::memcpy(&data64, h + 28, 8);
  std::memcpy(&frames, h + 36, 8);
  std::memcpy(&data, h + 76, 4);
  // In RF64 both 32-bit size fields hold all ones, which sends a reader to the 64-bit values.
  EXPECT_EQ(riff, 0xFFFFFFFFu);
  EXPECT_EQ(data, 0xFFFFFFFFu);
  EXPECT_EQ(data64, (last_riff + 1) * 8);
  // The 80-byte header less the first 8 bytes, plus the data.
  EXPECT_EQ(riff64, data64 + 72);
  EXPECT_EQ(frames, last_riff + 1);
}

TEST(RecSpool, NewWavNameAndHome) {
  Sandbox box;
  const std::string first = rec_spool::new_wav_name();
  EXPECT_EQ(first.rfind(box.dir + "/home/recording-", 0), 0u) << first;
  spit(first, "x");
  const std::string second = rec_spool::new_wav_name();
  EXPECT_NE(first, second);
  ::setenv("SNAP_REAL_HOME", "", 1);
  const char* home = std::getenv("HOME");
  // Copied before unsetenv, which may invalidate the pointer from getenv.
  const std::string saved = home ? home : "";
  ::unsetenv("HOME");
  EXPECT_EQ(rec_spool::user_home(), ".");
  if (!saved.empty()) ::setenv("HOME", saved.c_str(), 1);
}

TEST(RecSpool, RescueTable) {
  Sandbox box;
  const std::string c = box.cache();
  instance::id();
  struct Case {
    std::string name;
    std::string bytes;
    bool rescued;
    // False both for a converted spool and for one without a whole frame, which is deleted without
    // yielding a WAV.
    bool spool_stays;
  };
  // This form has a bare process id and no sequence number; the rescue must recognise a live owner
  // here too.
  const std::string own_short = "rec-" + std::to_string(::getpid()) + "-48000-2.raw";
  const Case cases[] = {
      {"rec-" + instance::id() + "-48000-2-1.raw", spool_bytes(100, 2), false, true},  // live: ours
      {"rec-999999_deadbeef-44100-1-1.raw", spool_bytes(100, 1), true, false},          // dead id
      {own_short, spool_bytes(100, 2), false, true},                                    // own pid
      {"rec-999999-22050-2.raw", spool_bytes(100, 2), true, false},                     // dead pid
      {"rec-999998-4000-2.raw", spool_bytes(100, 2), false, true},                      // rate too low
      {"rec-999997-48000-3.raw", spool_bytes(100, 3), false, true},                     // 3 channels
      {"rec-999996-48000-2.raw", "", false, false},                                     // empty
      {"rec-999995-48000-2.raw", "12345", false, false},                                // no whole frame
      {"notes.txt", "hello", false, true},
  };
  for (const Case& k : cases) spit(c + "/" + k.name, k.bytes);
  const std::vector<std::string> wavs = rec_spool::rescue_orphans();
  EXPECT_EQ(wavs.size(), 2u);
  for (const Case& k : cases) EXPECT_EQ(fs::exists(c + "/" + k.name), k.spool_stays) << k.name;
  std::vector<uintmax_t> sizes;
  for (const std::string& w : wavs) sizes.push_back(fs::file_size(w));
  // Sorted so that the test does not depend on the order in which the rescue finds the files.
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<uintmax_t>{44 + 100 * 4, 44 + 100 * 8}));
}

// The live owner of the test below: a process of its own, so it has an instance id of its own.
TEST(RecSpoolChild, HoldSpoolUntilReleased) {
  ORVL_CHILD_ONLY();
  spit(paths::cache_dir() + "/rec-" + instance::id() + "-48000-2-1.raw", spool_bytes(50, 2));
  std::printf("ready\n");
  // Stdout is a pipe here and so fully buffered; without the flush the parent would not see
  // "ready" until this process ended.
  std::fflush(stdout);
  const std::string release = std::string(std::getenv("ORVL_TEST_DIR")) + "/release";
  // Gives up after 2000 waits of 10 ms, about 20 s, so a child whose parent failed still ends.
  for (int i = 0; i < 2000 && !fs::exists(release); ++i) ::usleep(10000);
}

// Another running instance's spool is left alone until that instance has ended.
TEST(RecSpool, RescueWaitsForLiveOwner) {
  Sandbox box;
  int fd = -1;
  const pid_t child = audio_test::spawn_child_test(
      "RecSpoolChild.HoldSpoolUntilReleased", {"XDG_CACHE_HOME=" + box.dir + "/cache", "ORVL_TEST_DIR=" + box.dir}, &fd);
  ASSERT_GT(child, 0);
  std::string out;
  char c;
  while (out.find("ready\n") == std::string::npos && ::read(fd, &c, 1) == 1) out += c;
  // Checked only after "ready", when the spool exists; earlier, an empty result would prove
  // nothing.
  EXPECT_TRUE(rec_spool::rescue_orphans().empty());
  spit(box.dir + "/release", "");
  // The child must have ended before the second rescue, which counts on its owner being dead.
  EXPECT_EQ(audio_test::finish_child(child, fd, &out), 0) << out;
  EXPECT_EQ(rec_spool::rescue_orphans().size(), 1u);
}

}  // namespace
