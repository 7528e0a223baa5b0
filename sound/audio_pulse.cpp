// The engine's statics, its error slot and bounded waits, playback, and the ordered shut-down.
#include "sound/audio_pulse.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <shared_mutex>
#include <system_error>

#include "core/doc.h"
#include "core/logger.h"
#include "effects/fxchain.h"
#include "sound/audio_engine.h"

namespace audio {
namespace {

struct ErrorSlot {
  std::mutex mu;
  std::string key;
};

struct LogGate {
  std::mutex mu;
  bool exiting = false;
};

// Detached threads may still report while the statics of the process are destroyed.
Forever<ErrorSlot> g_err;
Forever<LogGate> g_log;

void mark_exiting() {
  std::lock_guard<std::mutex> lock(g_log.get().mu);
  g_log.get().exiting = true;
}

}  // namespace

// Built in this order, destroyed in reverse; the error slot above is never destroyed.
std::string g_output;
std::mutex g_out_mu;
Player g_play;
Recorder g_rec;
std::string g_server;
std::mutex g_server_mu;
Monitor g_mon;
DevCache g_dev;

void thread_warn(const std::string& message) {
  std::lock_guard<std::mutex> lock(g_log.get().mu);
  if (!g_log.get().exiting) logger::warn(message);
}

void arm_exit_guard() {
  // Registered after the log's statics exist, so it runs before they are destroyed.
  static std::once_flag once;
  std::call_once(once, [] { std::atexit(mark_exiting); });
}

void set_error(const std::string& key, const std::string& detail) {
  std::lock_guard<std::mutex> lock(g_err.get().mu);
  g_err.get().key = key;
  thread_warn("Audio: " + key + " (" + detail + ")");
}

void clear_error() {
  std::lock_guard<std::mutex> lock(g_err.get().mu);
  g_err.get().key.clear();
}

std::string last_error() {
  std::lock_guard<std::mutex> lock(g_err.get().mu);
  return g_err.get().key;
}

bool wait_done(const std::atomic<bool>& done, int timeout_ms) {
  for (int i = 0; !done.load() && i < timeout_ms / 5; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done.load();
}

void join_or_detach(std::thread& t, const std::atomic<bool>& done, int timeout_ms, const char* name,
                    const char* why) {
  if (!t.joinable()) return;
  if (wait_done(done, timeout_ms)) {
    t.join();
    return;
  }
  logger::warn(std::string(name) + ": " + why + " - thread detached");
  t.detach();
}

namespace {

void play_thread(std::shared_ptr<PlayRun> run) {
  const int r = run->rate;
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(r), 2};
  const pa_buffer_attr attr{static_cast<uint32_t>(-1), static_cast<uint32_t>(r / 10) * 8, static_cast<uint32_t>(-1),
                            static_cast<uint32_t>(-1), static_cast<uint32_t>(-1)};
  int err = 0;
  const char* device = run->device.empty() ? nullptr : run->device.c_str();
  pa_simple* s = pa_simple_new(nullptr, kClient, PA_STREAM_PLAYBACK, device, "Wiedergabe", &spec, nullptr, &attr, &err);
  if (!s && device)
    s = pa_simple_new(nullptr, kClient, PA_STREAM_PLAYBACK, nullptr, "Wiedergabe", &spec, nullptr, &attr, &err);
  if (!s) {
    // A run given up while its stream was still opening ends silently.
    if (run->run.load()) {
      set_error("audio.no_server", pa_strerror(err));
      run->finished.store(true);
    }
    run->playing.store(false);
    run->done.store(true);
    return;
  }

  std::vector<float> buffer(static_cast<size_t>(kBlockFrames) * 2, 0.0f);
  float* data = buffer.data();
  PlayCursor cursor;
  cursor.pos = run->start;
  bool range_done = false;
  for (;;) {
    Block block;
    {
      std::lock_guard<std::mutex> gate(run->gate);
      if (!run->run.load()) break;
      {
        std::shared_lock<std::shared_mutex> lock(run->doc->lock);
        block = next_block(run->doc->channels, run->range, cursor, data);
      }
      if (block.frames == 0) {
        range_done = true;
        break;
      }
      std::shared_ptr<fxchain::Live> fx;
      {
        std::lock_guard<std::mutex> lock(g_play.insert_mu);
        fx = g_play.insert;
      }
      if (fx) {
        fx->process(data, block.frames);
        fxchain::retire(std::move(fx));  // chains are freed on the UI thread, never here
      }
      meter_block(g_out_meter, data, block.frames, 2);
    }
    for (int i = 0; i < block.frames * 2; ++i) data[i] = std::clamp(data[i], -1.0f, 1.0f);
    {
      std::lock_guard<std::mutex> lock(run->pos_mu);
      run->ring[run->ring_head] = {run->written.load(), block.pos, block.frames};
      run->ring_head = (run->ring_head + 1) % kRingSize;
      run->ring_count = std::min(run->ring_count + 1, kRingSize);
    }
    if (pa_simple_write(s, data, static_cast<size_t>(block.frames) * 8, &err) < 0) {
      if (run->run.load()) set_error("audio.write_failed", pa_strerror(err));
      break;
    }
    run->written.fetch_add(block.frames);
    const pa_usec_t latency = pa_simple_get_latency(s, &err);
    if (latency != static_cast<pa_usec_t>(-1))
      run->latency.store(static_cast<int64_t>(latency * static_cast<uint64_t>(r) / 1000000));
  }
  if (range_done && run->run.load()) {
    pa_simple_drain(s, &err);
    // A stop that came during the drain is no end by itself.
    if (run->run.load()) run->finished.store(true);
  } else {
    pa_simple_flush(s, &err);
  }
  pa_simple_free(s);
  run->playing.store(false);
  run->done.store(true);
}

bool start_thread(const std::shared_ptr<PlayRun>& run) {
  run->started = true;
  try {
    g_play.thread = std::thread(play_thread, run);
  } catch (const std::system_error& e) {
    logger::warn(std::string("Playback thread not started: ") + e.what());
    run->playing.store(false);
    return false;
  }
  g_play.on_thread = run;
  return true;
}

}  // namespace

bool play(doc::Document* doc, int64_t start, int64_t end, bool loop, int64_t loop_start) {
  stop();
  if (!doc || doc->channels.empty() || doc->channels[0].empty()) return false;
  clear_error();
  auto run = std::make_shared<PlayRun>();
  const int64_t length = static_cast<int64_t>(doc->channels[0].size());
  run->doc = doc;
  run->rate = doc->rate;
  run->start = std::clamp<int64_t>(start, 0, length);
  run->range.end = end;
  run->range.loop = loop;
  run->range.loop_start = loop_start < 0 ? run->start : std::min(loop_start, length);
  run->range.fade_max = doc->rate / 200;
  {
    std::lock_guard<std::mutex> lock(g_out_mu);
    run->device = g_output;
  }
  arm_exit_guard();
  g_play.current = run;
  // While the last stream still closes, the run waits as opening; finish_stop starts it.
  if (g_play.thread.joinable()) return true;
  if (start_thread(run)) return true;
  g_play.current.reset();
  return false;
}

void stop() {
  const std::shared_ptr<PlayRun> run = g_play.current;
  bool ended_now = false;
  if (run) {
    ended_now = run->run.exchange(false) && run == g_play.on_thread;
    // Once the gate was free, the thread never reads the document or runs the insert again, so
    // the caller may free both even while the thread still closes its stream.
    { std::lock_guard<std::mutex> gate(run->gate); }
    run->playing.store(false);
  }
  if (!g_play.thread.joinable()) return;
  if (wait_done(g_play.on_thread->done, ended_now ? kPlayJoinMs : 0)) {
    g_play.thread.join();
    g_play.on_thread.reset();
    return;
  }
  // The thread is held up by the server; finish_stop joins it on a later frame.
  if (ended_now) logger::warn("Wiedergabe: output does not respond - the stop completes later");
}

bool finish_stop() {
  if (g_play.thread.joinable()) {
    if (!g_play.on_thread->done.load()) return false;
    g_play.thread.join();
    g_play.on_thread.reset();
  }
  const std::shared_ptr<PlayRun> run = g_play.current;
  if (run && !run->started && run->run.load() && !start_thread(run)) g_play.current.reset();
  return true;
}

bool playing() { return g_play.current && g_play.current->playing.load(); }

bool looping() { return playing() && g_play.current->range.loop; }

int playing_rate() { return playing() ? g_play.current->rate : 0; }

int64_t position() {
  if (!playing()) return -1;
  PlayRun& run = *g_play.current;
  run.heard = std::max(run.heard, run.written.load() - run.latency.load());
  std::lock_guard<std::mutex> lock(run.pos_mu);
  return heard_position(run.ring, run.ring_head, run.ring_count, run.heard, run.start);
}

bool take_finished() { return g_play.current && g_play.current->finished.exchange(false); }

void set_insert(std::shared_ptr<fxchain::Live> live) {
  {
    std::lock_guard<std::mutex> lock(g_play.insert_mu);
    g_play.insert.swap(live);
  }
  // live now holds the previous insert and is released here, on the UI thread.
}

std::shared_ptr<fxchain::Live> insert() {
  std::lock_guard<std::mutex> lock(g_play.insert_mu);
  return g_play.insert;
}

void set_output(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_out_mu);
  g_output = name;
}

void take_meter(Meter* out) { take(g_out_meter, out); }

void shutdown() {
  monitor_stop();
  devices_stop();
  // stop() waits for a thread that was still playing; one stopped earlier gets the same wait here.
  const bool stop_waits = g_play.current && g_play.current == g_play.on_thread && g_play.current->run.load();
  stop();
  if (g_play.thread.joinable() && (stop_waits || !wait_done(g_play.on_thread->done, kPlayJoinMs))) {
    // Joining would hold the exit for as long as the server does not answer; the thread
    // touches only its own run record, the meter, the error slot and the log, all of which
    // outlive it, and it ends with the process.
    logger::warn("Wiedergabe: output does not respond - left to end with the process");
    static Forever<std::vector<std::thread>> g_left;
    g_left.get().push_back(std::move(g_play.thread));
  } else if (g_play.thread.joinable()) {
    g_play.thread.join();
  }
  g_play.on_thread.reset();
  if (g_rec.current || g_rec.thread.joinable()) record_stop();
}

}  // namespace audio
