// Recording end to end: a pipe source of the test's own, fed at real time with a known signal,
// is recorded into a spool that must hold exactly that signal; stalls, failures, the missing
// identity lock, and the rescue of a spool whose recording child was killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/instance.h"
#include "sound/audio_engine.h"
#include "sound/rec_spool.h"
#include "tests/sound/audio_test_util.h"

namespace fs = std::filesystem;

namespace {

using audio_test::logged;
using audio_test::PipeSource;
using audio_test::PrivateServer;
using audio_test::Sandbox;
using audio_test::sleep_ms;
using audio_test::wait_for;
using testutil::read_text;
using testutil::write_text;

// How many leading stereo frames of data are consecutive frames of the feeder's signal.
int64_t pattern_run(const float* data, int64_t frames) {
  if (frames == 0) return 0;
  const int64_t first = audio_test::pattern_index(data[0]);
  int64_t k = 0;
  while (k < frames && data[2 * k] == audio_test::pattern(first + k, 0) &&
         data[2 * k + 1] == audio_test::pattern(first + k, 1))
    ++k;
  return k;
}

int64_t pattern_run(const std::string& bytes) {
  return pattern_run(reinterpret_cast<const float*>(bytes.data()), static_cast<int64_t>(bytes.size() / 8));
}

// The samples of a WAV file as an outside decoder reads them, as raw float bytes.
std::string decoded(const std::string& wav) {
  const std::string raw = wav + ".f32";
  int rc = 0;
  audio_test::sh("ffmpeg -v error -y -i '" + wav + "' -f f32le -c:a pcm_f32le '" + raw + "'", &rc);
  EXPECT_EQ(rc, 0) << "ffmpeg could not read " << wav;
  std::string out = read_text(raw);
  std::remove(raw.c_str());
  return out;
}

// Starts feeding src and records it at 48000 Hz stereo into a new spool.
::testing::AssertionResult record_fed(PipeSource& src, std::string* spool) {
  if (!src.ok()) return ::testing::AssertionFailure() << "no pipe source";
  src.start();
  *spool = rec_spool::path_for(48000, 2);
  if (!audio::record_start(48000, 2, src.name, *spool))
    return ::testing::AssertionFailure() << "not started: " << audio::last_error();
  return ::testing::AssertionSuccess();
}

TEST(AudioRecord, PipeSourceBitExactIntoSpoolAndWav) {
  ORVL_NEED_SERVER();
  Sandbox box;
  PipeSource src;
  std::string spool;
  ASSERT_TRUE(record_fed(src, &spool));
  EXPECT_TRUE(audio::recording());
  EXPECT_FALSE(audio::record_ended());
  audio::Meter m;
  audio::take_input_meter(&m);
  ASSERT_TRUE(wait_for([] {
    const int64_t f = audio::recorded_frames();
    EXPECT_EQ(f % 960, 0) << "frames come in blocks of 20 ms";
    return f >= 48000;
  }, 5000));
  audio::take_input_meter(&m);
  EXPECT_TRUE(m.fresh);
  EXPECT_GT(m.peak_l, 0.0f);
  EXPECT_EQ(m.peak_r, 0.5f * m.peak_l);
  const audio::RecordResult r = audio::record_stop();
  EXPECT_FALSE(audio::recording());
  EXPECT_EQ(audio::recorded_frames(), 0);
  EXPECT_EQ(r.path, spool);
  EXPECT_EQ(r.rate, 48000);
  EXPECT_EQ(r.channels, 2);
  EXPECT_EQ(r.frames % 960, 0);
  EXPECT_EQ(audio::last_error(), "");
  const std::string bytes = read_text(spool);
  ASSERT_EQ(static_cast<int64_t>(bytes.size()), r.frames * 8);
  EXPECT_EQ(pattern_run(bytes), r.frames);

  Channels ch;
  ASSERT_TRUE(rec_spool::read(spool, 2, r.frames, &ch));
  ASSERT_EQ(static_cast<int64_t>(ch[1].size()), r.frames);
  const std::string wav = box.dir + "/home/take.wav";
  ASSERT_TRUE(rec_spool::to_wav(spool, 48000, 2, wav));
  EXPECT_EQ(decoded(wav), bytes);
}

// The spool is the user's alone whatever the umask, and a link found under its name is replaced,
// never written through.
TEST(AudioRecord, SpoolIsPrivateAndNotWrittenThroughALink) {
  ORVL_NEED_SERVER();
  Sandbox box;
  PipeSource src;
  ASSERT_TRUE(src.ok());
  src.start();
  const std::string victim = box.dir + "/home/private.txt";
  write_text(victim, "private");
  const std::string spool = rec_spool::path_for(48000, 2);
  fs::create_symlink(victim, spool);
  const mode_t old = ::umask(022);
  const bool started = audio::record_start(48000, 2, src.name, spool);
  ::umask(old);
  ASSERT_TRUE(started);
  ASSERT_TRUE(wait_for([] { return audio::recorded_frames() > 0; }, 3000));
  const audio::RecordResult r = audio::record_stop();
  EXPECT_GT(r.frames, 0);
  EXPECT_EQ(read_text(victim), "private");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(spool)));
  EXPECT_EQ(fs::status(spool).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// Blocks of rate / 50 frames; channel counts clamped to 1..2; a mono take meters both sides.
TEST(AudioRecord, BlockSizesAndChannelCounts) {
  ORVL_NEED_SERVER();
  Sandbox box;
  PipeSource src;
  ASSERT_TRUE(src.ok());
  src.start();
  struct Case {
    int rate, channels_asked, channels, block;
  } cases[] = {{44100, 1, 1, 882}, {8000, 5, 2, 160}, {48000, 0, 1, 960}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.rate << " Hz, " << k.channels_asked << " channels asked");
    const std::string spool = rec_spool::path_for(k.rate, k.channels);
    ASSERT_TRUE(audio::record_start(k.rate, k.channels_asked, src.name, spool));
    audio::Meter m;
    audio::take_input_meter(&m);
    ASSERT_TRUE(wait_for([] { return audio::recorded_frames() > 0; }, 3000));
    sleep_ms(100);
    audio::take_input_meter(&m);
    const audio::RecordResult r = audio::record_stop();
    EXPECT_EQ(r.channels, k.channels);
    EXPECT_GT(r.frames, 0);
    EXPECT_EQ(r.frames % k.block, 0);
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(spool)), r.frames * k.channels * 4);
    EXPECT_TRUE(m.fresh);
    if (k.channels == 1) {
      EXPECT_GT(m.peak_l, 0.0f);
      EXPECT_EQ(m.peak_l, m.peak_r);
      EXPECT_EQ(m.rms_l, m.rms_r);
    }
  }
}

TEST(AudioRecord, StartRefusalsAndFailures) {
  ORVL_NEED_SERVER();
  Sandbox box;
  const audio::RecordResult none = audio::record_stop();
  EXPECT_EQ(none.path, "");
  EXPECT_EQ(none.frames, 0);

  // A device the server does not have: the thread ends at once, the take waits for its stop.
  const std::string spool = rec_spool::path_for(48000, 2);
  ASSERT_TRUE(audio::record_start(48000, 2, "orvl_no_such_source", spool));
  ASSERT_TRUE(wait_for([] { return audio::record_ended(); }, 3000));
  EXPECT_FALSE(audio::recording());
  EXPECT_EQ(audio::last_error(), "audio.no_input");
  sleep_ms(50);
  EXPECT_TRUE(audio::record_ended());
  const audio::RecordResult r = audio::record_stop();
  EXPECT_EQ(r.path, spool);
  EXPECT_EQ(r.frames, 0);
  EXPECT_FALSE(audio::record_ended());

  // The spool cannot be created: the previous record stays, the monitor is stopped anyway.
  PipeSource src;
  ASSERT_TRUE(src.ok());
  src.start();
  audio::input_monitor(true, src.name);
  ASSERT_TRUE(wait_for([] { return audio::input_monitoring(); }, 3000));
  const std::shared_ptr<audio::RecRun> before = audio::g_rec.current;
  EXPECT_FALSE(audio::record_start(48000, 2, src.name, box.dir + "/no/such/folder/x.raw"));
  EXPECT_EQ(audio::last_error(), "audio.read_failed");
  EXPECT_EQ(audio::g_rec.current, before);
  EXPECT_FALSE(audio::input_monitoring());

  // A second start while one runs changes nothing, not even the error slot.
  ASSERT_TRUE(audio::record_start(48000, 2, src.name, spool));
  EXPECT_EQ(audio::last_error(), "");
  ASSERT_TRUE(wait_for([] { return audio::recorded_frames() > 0; }, 3000));
  EXPECT_FALSE(audio::record_start(48000, 1, src.name, spool + ".2"));
  EXPECT_FALSE(fs::exists(spool + ".2"));
  EXPECT_TRUE(audio::recording());
  // The monitor stays off while recording.
  audio::input_monitor(true, src.name);
  EXPECT_FALSE(audio::input_monitoring());
  EXPECT_GT(audio::record_stop().frames, 0);
}

// An input that stops delivering: the stop gives up on the thread after 400 ms, and every frame
// it reports is already in the spool; the thread closes the file itself once its read returns.
TEST(AudioRecordThreads, StalledInputDetachKeepsCountedFrames) {
  ORVL_NEED_SERVER();
  Sandbox box;
  PipeSource src;
  std::string spool;
  ASSERT_TRUE(record_fed(src, &spool));
  ASSERT_TRUE(wait_for([] { return audio::recorded_frames() >= 60000; }, 5000));
  src.pause(true);
  int64_t seen = -1;
  ASSERT_TRUE(wait_for([&] {
    const int64_t f = audio::recorded_frames();
    const bool still = f == seen;
    seen = f;
    sleep_ms(100);
    return still;
  }, 5000));
  const int detached = logged("Aufnahme: input delivers no data - thread detached");
  const auto t0 = std::chrono::steady_clock::now();
  const audio::RecordResult r = audio::record_stop();
  const double waited = audio_test::seconds_since(t0);
  EXPECT_GE(waited, 0.35);
  EXPECT_LT(waited, 1.0);
  EXPECT_EQ(logged("Aufnahme: input delivers no data - thread detached"), detached + 1);
  EXPECT_GE(r.frames, 60000);
  const std::string bytes = read_text(spool);
  ASSERT_GE(static_cast<int64_t>(bytes.size()), r.frames * 8) << "counted frames are missing from the spool";
  EXPECT_GE(pattern_run(bytes), r.frames);
  EXPECT_TRUE(audio_test::holds_open(spool));
  src.pause(false);
  EXPECT_TRUE(wait_for([&] { return !audio_test::holds_open(spool); }, 3000)) << "the detached thread kept the file";
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(spool)), r.frames * 8);  // the late block was dropped
  EXPECT_EQ(audio::last_error(), "");
}

TEST(AudioRecord, ServerKilledGivesReadFailed) {
  Sandbox box;
  PrivateServer server;
  if (!server.ok()) GTEST_SKIP() << "no private sound server";
  server.use();
  const std::string spool = rec_spool::path_for(48000, 1);
  ASSERT_TRUE(audio::record_start(48000, 1, "priv_source", spool));
  ASSERT_TRUE(wait_for([] { return audio::recorded_frames() >= 4800; }, 3000));
  server.kill();
  ASSERT_TRUE(wait_for([] { return audio::record_ended(); }, 3000));
  EXPECT_EQ(audio::last_error(), "audio.read_failed");
  const audio::RecordResult r = audio::record_stop();
  EXPECT_GE(r.frames, 4800);
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(spool)), r.frames * 4);
}

// Children of the tests below: each runs in a fresh process of this binary.

TEST(AudioRecordChild, NoIdentityLock) {
  ORVL_CHILD_ONLY();
  ASSERT_FALSE(instance::locked());
  const std::string spool = std::string(std::getenv("ORVL_TEST_DIR")) + "/x.raw";
  EXPECT_FALSE(audio::record_start(48000, 2, "", spool));
  EXPECT_EQ(audio::last_error(), "audio.no_lock");
  EXPECT_FALSE(fs::exists(spool));
  EXPECT_FALSE(audio::recording());
}

TEST(AudioRecordChild, RecordUntilKilled) {
  ORVL_CHILD_ONLY();
  const std::string spool = rec_spool::path_for(48000, 2);
  ASSERT_TRUE(audio::record_start(48000, 2, std::getenv("ORVL_TEST_SOURCE"), spool));
  for (int i = 0; i < 1000 && audio::recording(); ++i) {  // at most 20 s
    std::printf("frames %lld\n", static_cast<long long>(audio::recorded_frames()));
    std::fflush(stdout);
    sleep_ms(20);
  }
  ADD_FAILURE() << "was not killed";
}

// An instance without its identity lock looks dead to every other instance, so it must not
// record at all.
TEST(AudioRecord, NoIdentityLockRefusesToRecord) {
  Sandbox box;
  EXPECT_TRUE(audio_test::child_passes("AudioRecordChild.NoIdentityLock",
                                       {"XDG_CACHE_HOME=/dev/null/orvl-cache", "ORVL_TEST_DIR=" + box.dir}));
}

// A recording child killed with SIGKILL: while it lives its spool is left alone; after its death
// the rescue turns the spool into a WAV holding every frame the child had reported, bit-exact.
TEST(AudioRecord, KilledRecordingIsRescued) {
  ORVL_NEED_SERVER();
  Sandbox box;
  PipeSource src;
  ASSERT_TRUE(src.ok());
  src.start();
  int fd = -1;
  const pid_t child = audio_test::spawn_child_test(
      "AudioRecordChild.RecordUntilKilled", {"XDG_CACHE_HOME=" + box.dir + "/cache", "ORVL_TEST_SOURCE=" + src.name}, &fd);
  ASSERT_GT(child, 0);
  std::string out, line;
  int64_t reported = 0;
  char c;
  while (reported < 72000 && ::read(fd, &c, 1) == 1) {
    if (c != '\n') {
      line += c;
      continue;
    }
    long long n;
    if (std::sscanf(line.c_str(), "frames %lld", &n) == 1) reported = n;
    out += line + "\n";
    line.clear();
  }
  ASSERT_GE(reported, 72000) << out;
  std::vector<fs::path> spools;
  for (const auto& e : fs::directory_iterator(box.cache()))
    if (e.path().extension() == ".raw") spools.push_back(e.path());
  ASSERT_EQ(spools.size(), 1u);
  EXPECT_TRUE(rec_spool::rescue_orphans().empty()) << "a live owner's spool was taken";
  EXPECT_TRUE(fs::exists(spools[0]));

  ::kill(child, SIGKILL);
  EXPECT_EQ(audio_test::finish_child(child, fd, &out), -1);
  src.stop();
  const std::vector<std::string> wavs = rec_spool::rescue_orphans();
  ASSERT_EQ(wavs.size(), 1u);
  EXPECT_FALSE(fs::exists(spools[0]));
  EXPECT_EQ(wavs[0].rfind(box.dir + "/home/recording-", 0), 0u) << wavs[0];
  const std::string bytes = decoded(wavs[0]);
  const int64_t frames = static_cast<int64_t>(bytes.size() / 8);
  EXPECT_GE(frames, reported);  // flushed before counted: not even the last second is lost
  EXPECT_EQ(pattern_run(bytes), frames);
}

}  // namespace
