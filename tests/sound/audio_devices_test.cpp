// Device lists following a private server's changes, the input monitor's start, keep, restart,
// stop and retry, and the ordered shut-down (in child processes, since it ends the device-list
// thread for good).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/doc.h"
#include "core/logger.h"
#include "sound/audio_engine.h"
#include "sound/rec_spool.h"
#include "tests/sound/audio_test_util.h"

namespace {

using audio_test::logged;
using audio_test::PipeSource;
using audio_test::PrivateServer;
using audio_test::sleep_ms;
using audio_test::wait_for;

const audio::Device* find(const std::vector<audio::Device>& list, const std::string& name) {
  for (const audio::Device& d : list)
    if (d.name == name) return &d;
  return nullptr;
}

bool version_reaches(int64_t v) {
  return wait_for([v] { return audio::devices_version() >= v; }, 6000);
}

// The device-list thread runs once per process, so each of these runs in a child of its own.
TEST(AudioDevicesChild, ListsFollowTheServer) {
  ORVL_CHILD_ONLY();
  PrivateServer server;
  if (!server.ok()) GTEST_SKIP() << "no private sound server";
  server.use();
  EXPECT_EQ(audio::devices_version(), 0);  // the thread has only just been started
  ASSERT_TRUE(version_reaches(1));
  std::vector<audio::Device> outs = audio::cached_outputs(), ins = audio::cached_inputs();
  const audio::Device* sink = find(outs, "priv_sink");
  ASSERT_NE(sink, nullptr);
  EXPECT_TRUE(sink->is_default);
  EXPECT_FALSE(sink->is_monitor);
  EXPECT_EQ(sink->details.rfind("float32le 2ch 48000Hz", 0), 0u) << sink->details;
  const audio::Device* monitor = find(ins, "priv_sink.monitor");
  ASSERT_NE(monitor, nullptr);
  EXPECT_TRUE(monitor->is_monitor);
  const audio::Device* source = find(ins, "priv_source");
  ASSERT_NE(source, nullptr);
  EXPECT_FALSE(source->is_monitor);
  EXPECT_TRUE(source->is_default);
  EXPECT_EQ(audio::dev_sig(audio::outputs()), audio::dev_sig(outs));  // an uncached listing agrees

  std::string index;
  ASSERT_TRUE(server.pactl("load-module module-null-sink sink_name=second", &index));
  ASSERT_TRUE(version_reaches(2));
  EXPECT_EQ(audio::devices_version(), 2);
  ASSERT_NE(find(audio::cached_outputs(), "second"), nullptr);
  EXPECT_NE(find(audio::cached_inputs(), "second.monitor"), nullptr);

  ASSERT_TRUE(server.pactl("set-default-sink second"));
  ASSERT_TRUE(version_reaches(3));
  outs = audio::cached_outputs();
  EXPECT_TRUE(find(outs, "second")->is_default);
  EXPECT_FALSE(find(outs, "priv_sink")->is_default);

  ASSERT_TRUE(server.pactl("unload-module " + std::string(index.c_str(), index.find_first_of("\n"))));
  ASSERT_TRUE(version_reaches(4));
  EXPECT_EQ(find(audio::cached_outputs(), "second"), nullptr);
}

// Without a server the first listing still counts: version 1, empty lists.
TEST(AudioDevicesChild, NoServer) {
  ORVL_CHILD_ONLY();
  ::setenv("PULSE_SERVER", "unix:/nonexistent/orvl-no-server", 1);
  ASSERT_TRUE(version_reaches(1));
  EXPECT_TRUE(audio::cached_outputs().empty());
  EXPECT_TRUE(audio::cached_inputs().empty());
  EXPECT_TRUE(audio::outputs().empty());
}

TEST(AudioDevicesThreads, ListsFollowTheServer) {
  EXPECT_TRUE(audio_test::child_passes("AudioDevicesChild.ListsFollowTheServer"));
}

TEST(AudioDevices, NoServer) { EXPECT_TRUE(audio_test::child_passes("AudioDevicesChild.NoServer")); }

// The monitor runs as asked, keeps running for the same device, restarts for another, stops, and
// gives up on a device that delivers nothing after 250 ms.
TEST(AudioMonitorThreads, StartKeepRestartStop) {
  ORVL_NEED_SERVER();
  PipeSource a, b, silent;
  ASSERT_TRUE(a.ok() && b.ok() && silent.ok());
  a.start();
  b.start();
  audio::Meter m;
  audio::take_input_meter(&m);
  audio::input_monitor(true, a.name);
  ASSERT_TRUE(wait_for([&] {
    audio::take_input_meter(&m);
    return m.fresh && m.peak_l > 0.0f;
  }, 3000));
  EXPECT_EQ(m.peak_r, 0.5f * m.peak_l);  // the feeder's right side is half the left
  const std::shared_ptr<audio::MonRun> first = audio::g_mon.current;
  for (int i = 0; i < 5; ++i) audio::input_monitor(true, a.name);
  EXPECT_EQ(audio::g_mon.current, first);
  EXPECT_TRUE(audio::input_monitoring());

  audio::input_monitor(true, b.name);
  EXPECT_NE(audio::g_mon.current, first);
  EXPECT_FALSE(first->run.load());
  EXPECT_EQ(audio::g_mon.device, b.name);

  audio::input_monitor(false, b.name);
  EXPECT_FALSE(audio::input_monitoring());
  EXPECT_EQ(audio::g_mon.current, nullptr);

  audio::input_monitor(true, silent.name);
  ASSERT_TRUE(wait_for([] { return audio::input_monitoring(); }, 3000));
  sleep_ms(100);
  const int detached = logged("Eingangsvorschau: input delivers no data - thread detached");
  const auto t0 = std::chrono::steady_clock::now();
  audio::input_monitor(false, "");
  const double waited = audio_test::seconds_since(t0);
  EXPECT_GE(waited, 0.2);
  EXPECT_LT(waited, 0.8);
  EXPECT_EQ(logged("Eingangsvorschau: input delivers no data - thread detached"), detached + 1);
  EXPECT_EQ(audio::last_error(), "");
}

// A device that cannot be opened is tried again every 3 s while the editor keeps asking.
TEST(AudioMonitor, RetriesEveryThreeSeconds) {
  ORVL_NEED_SERVER();
  const int before = logged("Input preview not possible: ");
  // Timed from the first refusal, not from the first request: on a loaded machine the server
  // may take a while to refuse.
  auto ask_until = [](const std::function<bool()>& done, double limit) {
    const auto t = std::chrono::steady_clock::now();
    while (!done() && audio_test::seconds_since(t) < limit) {
      audio::input_monitor(true, "orvl_no_such_source");
      sleep_ms(10);
    }
  };
  ask_until([&] { return logged("Input preview not possible: ") >= before + 1; }, 10);
  ASSERT_EQ(logged("Input preview not possible: "), before + 1);
  const auto first = std::chrono::steady_clock::now();
  ask_until([&] { return audio_test::seconds_since(first) >= 3.4; }, 10);
  EXPECT_TRUE(wait_for([&] { return logged("Input preview not possible: ") >= before + 2; }, 3000));
  EXPECT_TRUE(wait_for([] { return !audio::input_monitoring(); }, 3000));
  EXPECT_EQ(logged("Input preview not possible: "), before + 2);
  EXPECT_EQ(audio::last_error(), "");
  // An empty name monitors the default source.
  audio::input_monitor(true, "");
  EXPECT_TRUE(wait_for([] { return audio::input_monitoring(); }, 3000));
  audio::input_monitor(false, "");
}

TEST(AudioShutdownChild, NothingStarted) {
  ORVL_CHILD_ONLY();
  auto t0 = std::chrono::steady_clock::now();
  audio::shutdown();
  audio::shutdown();
  EXPECT_LT(audio_test::seconds_since(t0), 0.05);
  EXPECT_EQ(audio::devices_version(), 0);  // never started after a shut-down
  EXPECT_FALSE(audio::g_dev.thread.joinable());
}

// Where a log line with text first appears in the tail; -1 for nowhere.
int line_of(const std::string& text) {
  const std::vector<std::string> tail = logger::tail(500);
  for (size_t i = 0; i < tail.size(); ++i)
    if (tail[i].find(text) != std::string::npos) return static_cast<int>(i);
  return -1;
}

// A private server with a mute pipe source (never fed), a device list, a long playback, and
// either the monitor or a recording on the mute input; then the server stops answering.
struct Stalled {
  PrivateServer server;
  doc::Document d;
  bool ok = false;
  explicit Stalled(bool record, const std::string& spool) {
    if (!server.ok()) return;
    server.use();
    if (!server.pactl("load-module module-pipe-source source_name=mute file=" + spool + ".fifo "
                      "format=float32le rate=48000 channels=2 >/dev/null"))
      return;
    audio::devices_version();
    if (!version_reaches(1)) return;
    if (record) {
      if (!audio::record_start(48000, 2, "mute", spool)) return;
    } else {
      audio::input_monitor(true, "mute");
      if (!wait_for([] { return audio::input_monitoring(); }, 3000)) return;
    }
    codec::Audio a;
    a.channels.assign(2, std::vector<float>(480000, 0.1f));
    d.adopt(std::move(a), "", {});
    if (!audio::play(&d, 0, -1, false, -1)) return;
    if (!wait_for([] { return audio::g_play.current->written.load() > 9600; }, 3000)) return;
    server.pause();
    sleep_ms(300);
    ok = true;
  }
  ~Stalled() { server.resume(); }
};

// Shuts down with the server stalled under s and checks that the warning first was logged
// before the warning then, and that the wait stayed bounded.
void shut_down_in_order(const Stalled& s, const char* first, const char* then) {
  ASSERT_TRUE(s.ok);
  const auto t0 = std::chrono::steady_clock::now();
  audio::shutdown();
  EXPECT_LT(audio_test::seconds_since(t0), 1.2);
  EXPECT_GE(line_of(first), 0) << first;
  EXPECT_GT(line_of(then), line_of(first)) << then;
  EXPECT_FALSE(audio::playing());
  EXPECT_FALSE(audio::g_dev.thread.joinable());
  EXPECT_FALSE(audio::g_play.thread.joinable());
}

// The monitor is stopped before playback, playback before the recording; no stuck thread holds
// the shut-down for long, the device list's pause is not waited for, the spool stays.
TEST(AudioShutdownChild, OrderMonitorThenPlayback) {
  ORVL_CHILD_ONLY();
  audio_test::Sandbox box;
  Stalled s(false, box.dir + "/unused.raw");
  shut_down_in_order(s, "Eingangsvorschau: input delivers no data - thread detached",
                     "Wiedergabe: output does not respond - left to end with the process");
  EXPECT_FALSE(audio::input_monitoring());
  EXPECT_FALSE(audio::g_mon.thread.joinable());
}

TEST(AudioShutdownChild, OrderPlaybackThenRecording) {
  ORVL_CHILD_ONLY();
  audio_test::Sandbox box;
  const std::string spool = rec_spool::path_for(48000, 2);
  Stalled s(true, spool);
  shut_down_in_order(s, "Wiedergabe: output does not respond - left to end with the process",
                     "Aufnahme: input delivers no data - thread detached");
  EXPECT_FALSE(audio::recording());
  EXPECT_FALSE(audio::g_rec.thread.joinable());
  EXPECT_TRUE(std::filesystem::exists(spool));  // left for the next start's rescue
  const auto t1 = std::chrono::steady_clock::now();
  audio::shutdown();
  EXPECT_LT(audio_test::seconds_since(t1), 0.05);
}

TEST(AudioShutdown, InChildProcesses) {
  for (const char* name : {"AudioShutdownChild.NothingStarted", "AudioShutdownChild.OrderMonitorThenPlayback",
                           "AudioShutdownChild.OrderPlaybackThenRecording"})
    EXPECT_TRUE(audio_test::child_passes(name));
}

}  // namespace
