// Playback end to end through a real sound server: what is played is captured from the monitor
// of a null sink of the test's own with parec and compared sample for sample.
#include <gtest/gtest.h>

#include <cmath>

#include "core/doc.h"
#include "core/logger.h"
#include "effects/fxchain.h"
#include "sound/audio_engine.h"
#include "tests/sound/audio_test_util.h"

namespace {

using audio_test::Capture;
using audio_test::logged;
using audio_test::NullSink;
using audio_test::PrivateServer;
using audio_test::sleep_ms;
using audio_test::wait_for;

constexpr int64_t kPreroll = 2400;  // 50 ms of silence: a new stream's first ~10 ms never arrive

// A document of the given channels at 48000 Hz.
struct Doc {
  doc::Document d;
  explicit Doc(Channels ch, int rate = 48000) {
    codec::Audio a;
    a.rate = rate;
    a.channels = std::move(ch);
    d.adopt(std::move(a), "", {});
  }
};

// kPreroll zeros, then frames of f(k, channel).
template <class F>
Channels signal(int channels, int64_t frames, F f) {
  Channels ch(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(kPreroll + frames), 0.0f));
  for (int c = 0; c < channels; ++c)
    for (int64_t k = 0; k < frames; ++k) ch[c][kPreroll + k] = f(k, c);
  return ch;
}

// First frame of an interleaved stereo capture that is not silent; -1 for none.
int64_t first_sound(const std::vector<float>& cap) {
  for (size_t i = 0; i < cap.size(); ++i)
    if (cap[i] != 0.0f) return static_cast<int64_t>(i / 2);
  return -1;
}

// An insert that multiplies by a fixed gain.
class Gain : public fxchain::Unit {
 public:
  explicit Gain(float g) : g_(g) {}
  void set(const fxchain::Params&) override {}
  void process(float* data, int frames) override {
    for (int i = 0; i < 2 * frames; ++i) data[i] *= g_;
  }
  int latency() const override { return 0; }
  void reset() override {}

 private:
  float g_;
};

std::shared_ptr<fxchain::Live> gain_insert(float g) {
  return std::make_shared<fxchain::Live>(fxchain::Kind::external, std::make_unique<Gain>(g));
}

// A mono document plays on both sides exactly; the run ends by itself once, and the heard
// position only moves forward, trailing what was handed over by the reported latency.
TEST(AudioPlay, MonoBothSidesExactPositionAndFinish) {
  ORVL_NEED_SERVER();
  NullSink sink;
  ASSERT_TRUE(sink.module.ok());
  Capture cap(sink.name + ".monitor");
  sleep_ms(300);
  Doc doc(signal(1, 14400, [](int64_t k, int) { return audio_test::pattern(k, 0) + 0.01f; }));
  audio::set_output(sink.name);
  ASSERT_TRUE(audio::play(&doc.d, 0, -1, false, -1));
  EXPECT_TRUE(audio::playing());
  EXPECT_FALSE(audio::looping());
  EXPECT_EQ(audio::playing_rate(), 48000);
  int64_t last = -1, samples = 0;
  int64_t max_latency = 0;
  const int64_t length = kPreroll + 14400;
  while (audio::playing()) {
    const std::shared_ptr<audio::PlayRun> run = audio::g_play.current;
    const int64_t w0 = run->written.load(), l0 = run->latency.load();
    const int64_t p = audio::position();
    const int64_t w1 = run->written.load(), l1 = run->latency.load();
    if (p < 0) break;  // ended between the two calls
    EXPECT_GE(p, last) << "the heard position went back";
    EXPECT_LE(p, w1);
    EXPECT_GE(p, w0 - std::max(l0, l1) - audio::kBlockFrames);
    EXPECT_LE(p, length);
    max_latency = std::max(max_latency, l1);
    last = p;
    ++samples;
    sleep_ms(2);
  }
  EXPECT_GT(samples, 20);
  EXPECT_GT(max_latency, 0);
  EXPECT_LT(max_latency, 48000 / 2);
  EXPECT_EQ(audio::position(), -1);
  EXPECT_TRUE(audio::take_finished());
  EXPECT_FALSE(audio::take_finished());
  EXPECT_EQ(audio::last_error(), "");
  sleep_ms(100);
  cap.stop();
  const std::vector<float> got = cap.samples();
  const int64_t at = first_sound(got);
  ASSERT_GE(at, 0);
  ASSERT_GE(static_cast<int64_t>(got.size()) / 2, at + 14400);
  for (int64_t k = 0; k < 14400; ++k) {
    const float want = doc.d.channels[0][kPreroll + k];
    ASSERT_EQ(got[2 * (at + k)], want) << "frame " << k;
    ASSERT_EQ(got[2 * (at + k) + 1], want) << "frame " << k;
  }
  EXPECT_EQ(got[2 * (at + 14400)], 0.0f);
}

// The insert's boost reaches the meter unclamped while the written samples stop at full scale;
// removing the insert mid-run leaves the following blocks unprocessed.
TEST(AudioPlay, InsertBoostClampedMeterNotAndRemoval) {
  ORVL_NEED_SERVER();
  NullSink sink;
  Capture cap(sink.name + ".monitor");
  sleep_ms(300);
  Doc doc(signal(2, 48000, [](int64_t, int c) { return c == 0 ? 0.5f : -0.3f; }));
  auto boost = gain_insert(4.0f);
  std::weak_ptr<fxchain::Live> watch = boost;
  audio::set_insert(std::move(boost));
  audio::set_output(sink.name);
  audio::Meter m;
  audio::take_meter(&m);
  ASSERT_TRUE(audio::play(&doc.d, 0, -1, false, -1));
  ASSERT_TRUE(wait_for([] { return audio::position() > kPreroll + 4800; }, 3000));
  audio::take_meter(&m);
  EXPECT_TRUE(m.fresh);
  EXPECT_FLOAT_EQ(m.peak_l, 2.0f);
  EXPECT_FLOAT_EQ(m.peak_r, 1.2f);
  audio::set_insert(nullptr);
  ASSERT_TRUE(wait_for([] { return !audio::playing(); }, 3000));
  audio::take_meter(&m);
  EXPECT_FLOAT_EQ(m.peak_l, 0.5f);  // the blocks after the removal
  fxchain::collect_garbage();
  EXPECT_TRUE(watch.expired());
  sleep_ms(100);
  cap.stop();
  const std::vector<float> got = cap.samples();
  const int64_t at = first_sound(got);
  ASSERT_GE(at, 0);
  int64_t boosted = 0, plain = 0;
  for (int64_t k = 0; k < 48000 - 480; ++k) {  // a few ms short of the end: the drain's tail
    const float l = got[2 * (at + k)], r = got[2 * (at + k) + 1];
    if (l == 1.0f && r == -1.0f) {
      ASSERT_EQ(plain, 0) << "boosted audio after the insert was removed, frame " << k;
      ++boosted;
    } else {
      ASSERT_EQ(l, 0.5f) << "frame " << k;
      ASSERT_EQ(r, -0.3f) << "frame " << k;
      ++plain;
    }
  }
  EXPECT_GT(boosted, 4800);
  EXPECT_GT(plain, 4800);
}

// The loop seam as heard: the captured stream is exactly the block sequence of the engine's
// block assembly, crossfades included, over several passes; loop_start -1 loops to the start.
TEST(AudioPlay, LoopSeamsAsHeard) {
  ORVL_NEED_SERVER();
  NullSink sink;
  Capture cap(sink.name + ".monitor");
  sleep_ms(300);
  // Behind the loop end (frame 12000 of 14000) lies audio that the seam fades out.
  Doc doc(signal(2, 14000 - kPreroll, [](int64_t k, int c) {
    return (c ? -1.0f : 1.0f) * (0.05f + static_cast<float>(k % 3001) / 8192.0f);
  }));
  const int64_t start = 0, end = 12000;  // each pass begins with the silence
  audio::set_output(sink.name);
  ASSERT_TRUE(audio::play(&doc.d, start, end, true, -1));
  EXPECT_TRUE(audio::looping());
  ASSERT_TRUE(wait_for([&] { return audio::g_play.current->written.load() > 5 * (end - start); }, 4000));
  audio::stop();
  EXPECT_FALSE(audio::playing());
  EXPECT_FALSE(audio::take_finished());  // a stop is no end by itself
  sleep_ms(100);
  cap.stop();

  std::vector<float> want;
  audio::PlayCursor cur;
  cur.pos = start;
  const audio::PlayRange range{end, true, start, 48000 / 200};
  float buf[audio::kBlockFrames * 2];
  while (want.size() < 2 * 5 * static_cast<size_t>(end - start)) {
    const audio::Block b = audio::next_block(doc.d.channels, range, cur, buf);
    want.insert(want.end(), buf, buf + 2 * b.frames);
  }
  const std::vector<float> got = cap.samples();
  const int64_t g0 = first_sound(got), w0 = first_sound(want);
  ASSERT_GE(g0, 0);
  size_t same = 0;
  while (2 * w0 + same < want.size() && 2 * g0 + same < got.size() && got[2 * g0 + same] == want[2 * w0 + same])
    ++same;
  EXPECT_GE(same / 2, 4 * static_cast<size_t>(end - start)) << "the heard stream left the expected one";
}

TEST(AudioPlay, RangeBeyondEndFinishesAtOnce) {
  ORVL_NEED_SERVER();
  NullSink sink;
  Doc doc(signal(2, 1000, [](int64_t, int) { return 0.1f; }));
  audio::set_output(sink.name);
  const int64_t length = kPreroll + 1000;
  ASSERT_TRUE(audio::play(&doc.d, length + 500, -1, false, 0));
  const int64_t p = audio::position();
  EXPECT_TRUE(p == length || p == -1) << p;  // the start, clamped, until a block is heard
  ASSERT_TRUE(wait_for([] { return !audio::playing(); }, 3000));
  EXPECT_TRUE(audio::take_finished());
  EXPECT_EQ(audio::g_play.current->written.load(), 0);
}

// A device the server does not know plays on the default one; a device chosen during playback
// is taken by the next run only.
TEST(AudioPlay, OutputDeviceChoice) {
  ORVL_NEED_SERVER();
  NullSink a, b;
  Capture cap_a(a.name + ".monitor"), cap_b(b.name + ".monitor");
  sleep_ms(300);
  Doc doc(signal(2, 9600, [](int64_t, int) { return 0.25f; }));
  audio::set_output("orvl_no_such_sink");
  ASSERT_TRUE(audio::play(&doc.d, 0, -1, false, -1));
  ASSERT_TRUE(wait_for([] { return !audio::playing(); }, 3000));
  EXPECT_TRUE(audio::take_finished());
  EXPECT_EQ(audio::last_error(), "");

  audio::set_output(a.name);
  ASSERT_TRUE(audio::play(&doc.d, 0, -1, false, -1));
  audio::set_output(b.name);
  ASSERT_TRUE(wait_for([] { return !audio::playing(); }, 3000));
  sleep_ms(100);
  cap_a.stop();
  cap_b.stop();
  EXPECT_GE(first_sound(cap_a.samples()), 0);
  EXPECT_EQ(first_sound(cap_b.samples()), -1);
}

// No server at all: the run fails to open, reports "audio.no_server" once and ends as finished.
// The key stays until the next start; a play that refuses its document leaves it alone.
TEST(AudioPlay, NoServer) {
  const char* saved = std::getenv("PULSE_SERVER");
  const std::string keep = saved ? saved : "";
  ::setenv("PULSE_SERVER", "unix:/nonexistent/orvl-no-server", 1);
  Doc doc(signal(2, 1000, [](int64_t, int) { return 0.1f; }));
  audio::set_output("some_sink");  // the default device is tried too
  ASSERT_TRUE(audio::play(&doc.d, 0, -1, false, -1));
  ASSERT_TRUE(wait_for([] { return !audio::playing(); }, 3000));
  EXPECT_EQ(audio::last_error(), "audio.no_server");
  EXPECT_EQ(logged("Audio: audio.no_server ("), 1);
  EXPECT_TRUE(audio::take_finished());
  EXPECT_FALSE(audio::take_finished());
  audio::stop();
  audio::Meter m;
  audio::take_meter(&m);
  EXPECT_EQ(audio::last_error(), "audio.no_server");
  doc::Document empty;
  EXPECT_FALSE(audio::play(&empty, 0, -1, false, -1));
  EXPECT_FALSE(audio::play(nullptr, 0, -1, false, -1));
  EXPECT_EQ(audio::last_error(), "audio.no_server");
  audio::set_output("");
  if (saved)
    ::setenv("PULSE_SERVER", keep.c_str(), 1);
  else
    ::unsetenv("PULSE_SERVER");
}

// The server dies under a running playback: "audio.write_failed", and no end by itself.
TEST(AudioPlay, ServerKilledWhilePlaying) {
  PrivateServer server;
  if (!server.ok()) GTEST_SKIP() << "no private sound server";
  server.use();
  Doc doc(signal(2, 480000, [](int64_t, int) { return 0.1f; }));
  ASSERT_TRUE(audio::play(&doc.d, 0, -1, false, -1));
  ASSERT_TRUE(wait_for([] { return audio::g_play.current->written.load() > 9600; }, 3000));
  server.kill();
  ASSERT_TRUE(wait_for([] { return !audio::playing(); }, 3000));
  EXPECT_EQ(audio::last_error(), "audio.write_failed");
  EXPECT_FALSE(audio::take_finished());
}

// A server that stops answering, or a suspended sink, never holds the UI thread: stop gives up
// waiting after a bounded time and the document may go at once, but the thread is kept and
// joined on a later frame once the server answers again. A run asked for meanwhile waits as
// opening and starts then; one stopped before that never starts.
TEST(AudioPlayThreads, StalledServerNeverHoldsTheCaller) {
  for (const bool suspend : {true, false}) {
    SCOPED_TRACE(suspend ? "suspended sink" : "stopped server");
    PrivateServer server;
    if (!server.ok()) GTEST_SKIP() << "no private sound server";
    server.use();
    const size_t threads = testutil::thread_count();
    auto doc = std::make_unique<Doc>(signal(2, 480000, [](int64_t, int) { return 0.1f; }));
    ASSERT_TRUE(audio::play(&doc->d, 0, -1, false, -1));
    ASSERT_TRUE(wait_for([] { return audio::g_play.current->written.load() > 9600; }, 3000));
    if (suspend)
      ASSERT_TRUE(server.pactl("suspend-sink priv_sink 1"));
    else
      server.pause();
    sleep_ms(300);  // the thread is now blocked in a write
    const int later = logged("Wiedergabe: output does not respond - the stop completes later");
    auto t0 = std::chrono::steady_clock::now();
    audio::stop();
    EXPECT_LT(audio_test::seconds_since(t0), 1.0);
    EXPECT_FALSE(audio::playing());
    EXPECT_EQ(logged("Wiedergabe: output does not respond - the stop completes later"), later + 1);
    EXPECT_FALSE(audio::finish_stop());
    doc.reset();  // freed while the thread still waits in its write

    // New runs while the server is still stuck: the caller does not wait, no second stream.
    Doc again(signal(2, 48000, [](int64_t, int) { return 0.1f; }));
    for (const bool keep : {false, true}) {
      t0 = std::chrono::steady_clock::now();
      ASSERT_TRUE(audio::play(&again.d, 0, -1, false, -1));
      EXPECT_TRUE(audio::playing());
      EXPECT_EQ(audio::position(), 0);
      EXPECT_FALSE(audio::finish_stop());
      if (!keep) audio::stop();
      EXPECT_LT(audio_test::seconds_since(t0), 1.0);
    }
    const std::shared_ptr<audio::PlayRun> waiting = audio::g_play.current;
    EXPECT_EQ(testutil::thread_count(), threads + 2);  // the stopped thread and its stream's loop
    if (suspend)
      server.pactl("suspend-sink priv_sink 0");
    else
      server.resume();
    // Once the server answers, a later frame joins the stopped thread and starts the waiting run.
    EXPECT_TRUE(wait_for([] { return audio::finish_stop(); }, 5000));
    EXPECT_TRUE(wait_for([&] { return waiting->written.load() > 0; }, 5000));
    EXPECT_TRUE(audio::playing());
    audio::stop();
    EXPECT_TRUE(wait_for([] { return audio::finish_stop() && !audio::g_play.thread.joinable(); }, 5000));
    EXPECT_TRUE(wait_for([&] { return testutil::thread_count() == threads; }, 5000));
    EXPECT_EQ(audio::last_error(), "");  // what failed after the stop interrupted nothing
  }
}

// Connections of this process to the sound server, as the server lists them.
int server_clients() {
  const std::string pid = "application.process.id = \"" + std::to_string(::getpid()) + "\"";
  const std::string out = audio_test::sh("pactl list clients 2>/dev/null");
  int n = 0;
  for (size_t at = out.find(pid); at != std::string::npos; at = out.find(pid, at + 1)) ++n;
  return n;
}

// Quick play and stop pairs, also while another thread edits the whole document under its lock:
// never more than one playback thread with its stream, and once the stops have completed on
// later frames the process has the threads and server connections it had before.
TEST(AudioPlayThreads, QuickPlayStopPairsLeaveNoThreadOrConnection) {
  ORVL_NEED_SERVER();
  NullSink sink;
  audio::set_output(sink.name);
  Doc doc(signal(2, 480000, [](int64_t k, int) { return 0.1f * std::sin(0.02f * static_cast<float>(k)); }));
  ASSERT_TRUE(audio::finish_stop());
  const size_t threads = testutil::thread_count();
  const int clients = server_clients();
  // A playback thread and the stream's own main-loop thread.
  constexpr size_t kPerRun = 2;
  for (const bool editing : {false, true}) {
    SCOPED_TRACE(editing ? "while the whole document is edited" : "idle document");
    std::atomic<bool> edit{editing};
    std::thread editor([&] {
      while (edit.load()) {
        {
          std::unique_lock guard(doc.d.lock);
          for (auto& ch : doc.d.channels)
            for (float& v : ch) v = -v;
        }
        sleep_ms(1);
      }
    });
    size_t most = 0;
    const int detached = logged("thread detached");
    for (int i = 0; i < 50; ++i) {
      ASSERT_TRUE(audio::play(&doc.d, 0, -1, false, -1));
      sleep_ms(i % 7);
      audio::finish_stop();  // the frames between the two presses
      audio::stop();
      most = std::max(most, testutil::thread_count());
      audio::finish_stop();
    }
    edit.store(false);
    editor.join();
    EXPECT_LE(most, threads + kPerRun + (editing ? 1 : 0));
    EXPECT_TRUE(wait_for([] { return audio::finish_stop(); }, 5000));
    EXPECT_TRUE(wait_for([&] { return testutil::thread_count() == threads; }, 5000))
        << testutil::thread_count() << " threads, " << threads << " before";
    EXPECT_TRUE(wait_for([&] { return server_clients() == clients; }, 5000))
        << server_clients() << " connections, " << clients << " before";
    EXPECT_EQ(logged("thread detached"), detached);
  }
  audio::set_output("");
}

// Insert swaps, meter takes and position reads from the UI thread while blocks are produced,
// and quick restarts; every chain handed to the playback thread is freed on the UI thread.
TEST(AudioPlayThreads, InsertSwapsMetersAndRestarts) {
  ORVL_NEED_SERVER();
  NullSink sink;
  audio::set_output(sink.name);
  Doc doc(signal(2, 24000, [](int64_t k, int c) {
    return (c ? 0.2f : 0.3f) * std::sin(0.01f * static_cast<float>(k));
  }));
  ASSERT_TRUE(audio::play(&doc.d, 0, -1, true, kPreroll));
  std::vector<std::weak_ptr<fxchain::Live>> chains;
  audio::Meter m;
  for (int i = 0; i < 60; ++i) {
    if (i % 2 == 0) {
      auto live = gain_insert(0.5f + 0.01f * static_cast<float>(i));
      chains.push_back(live);
      audio::set_insert(std::move(live));
    } else {
      audio::set_insert(nullptr);
    }
    audio::take_meter(&m);
    EXPECT_GE(audio::position(), 0);
    fxchain::collect_garbage();
    sleep_ms(10);
  }
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(audio::play(&doc.d, 1000 * i, -1, i % 2 == 0, -1));
    sleep_ms(i);
  }
  audio::stop();
  // A stream still closing is joined on a later frame, as the editor's frame step does.
  EXPECT_TRUE(wait_for([] { return audio::finish_stop(); }, 5000));
  audio::set_insert(nullptr);
  fxchain::collect_garbage();
  for (const auto& w : chains) EXPECT_TRUE(w.expired());
  EXPECT_EQ(audio::last_error(), "");
}

}  // namespace
