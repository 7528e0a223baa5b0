// Recording: one thread reads 20 ms blocks from the input, meters them and appends them to the
// spool file, flushing each block before it is counted.
#include <fcntl.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "core/instance.h"
#include "core/own_files.h"
#include "sound/audio_engine.h"

namespace audio {
namespace {

std::string system_error_text(int code) {
  char buf[256];
  return strerror_r(code, buf, sizeof buf);  // the GNU form returns the text
}

void rec_thread(std::shared_ptr<RecRun> run) {
  const int count = run->rate / 50;
  const size_t frame_bytes = static_cast<size_t>(run->channels) * 4;
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(run->rate), static_cast<uint8_t>(run->channels)};
  const pa_buffer_attr attr{static_cast<uint32_t>(-1), 0, 0, 0, static_cast<uint32_t>(count * frame_bytes)};
  int err = 0;
  pa_simple* s = pa_simple_new(nullptr, kClient, PA_STREAM_RECORD, run->device.empty() ? nullptr : run->device.c_str(),
                               "Aufnahme", &spec, nullptr, &attr, &err);
  // Failures after a stop interrupt nothing: only a wanted recording reports them.
  if (!s) {
    if (run->run.load()) set_error("audio.no_input", pa_strerror(err));
  } else {
    std::vector<float> buffer(static_cast<size_t>(count) * run->channels, 0.0f);
    while (run->run.load()) {
      if (pa_simple_read(s, buffer.data(), buffer.size() * 4, &err) < 0) {
        if (run->run.load()) set_error("audio.read_failed", pa_strerror(err));
        break;
      }
      if (!run->run.load()) break;
      meter_block(g_in_meter, buffer.data(), count, run->channels);
      // Counted frames are in the file, so a stop that has to give up on this thread, or the
      // rescue after a crash, finds every one of them.
      if (std::fwrite(buffer.data(), frame_bytes, static_cast<size_t>(count), run->file) < static_cast<size_t>(count) ||
          std::fflush(run->file) != 0) {
        if (run->run.load()) set_error("audio.read_failed", system_error_text(errno));
        break;
      }
      run->frames.fetch_add(count);
    }
    pa_simple_free(s);
  }
  run->active.store(false);
  std::lock_guard<std::mutex> lock(run->mu);
  run->done.store(true);
  if (run->close_late && run->file) {
    std::fclose(run->file);
    run->file = nullptr;
  }
}

}  // namespace

RecRun::~RecRun() {
  if (file) std::fclose(file);
}

bool recording_running() {
  const auto& run = g_rec.current;
  return run && run->active.load() && run->run.load();
}

bool record_start(int rate, int channels, const std::string& device, const std::string& path) {
  if (recording_running()) return false;
  clear_error();
  // Without its identity lock this instance looks dead to others, whose start-up rescue would
  // convert and delete the spool while it is still being written.
  if (!instance::locked()) {
    set_error("audio.no_lock", "this instance holds no identity lock in the cache folder");
    return false;
  }
  if (g_rec.thread.joinable()) {
    if (g_rec.current)
      join_or_detach(g_rec.thread, g_rec.current->done, kRecJoinMs, "Aufnahme");
    else
      g_rec.thread.join();
  }
  monitor_stop();
  auto run = std::make_shared<RecRun>();
  run->rate = rate;
  run->channels = std::clamp(channels, 1, 2);
  run->device = device;
  run->path = path;
  // The spool is this user's alone, and a link planted under its name is not written through.
  const int fd = own_files::open_file(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  run->file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (!run->file) {
    if (fd >= 0) ::close(fd);
    set_error("audio.read_failed", system_error_text(errno));
    return false;
  }
  arm_exit_guard();
  try {
    g_rec.thread = std::thread(rec_thread, run);
  } catch (const std::system_error& e) {
    set_error("audio.read_failed", e.what());
    std::fclose(run->file);
    run->file = nullptr;
    std::remove(path.c_str());
    return false;
  }
  g_rec.current = std::move(run);
  return true;
}

RecordResult record_stop() {
  if (!g_rec.current) {
    if (g_rec.thread.joinable()) g_rec.thread.join();
    return {};
  }
  const std::shared_ptr<RecRun> run = std::move(g_rec.current);
  g_rec.current.reset();
  run->run.store(false);
  join_or_detach(g_rec.thread, run->done, kRecJoinMs, "Aufnahme");
  {
    std::lock_guard<std::mutex> lock(run->mu);
    if (run->done.load()) {
      if (run->file) std::fclose(run->file);
      run->file = nullptr;
    } else {
      run->close_late = true;
    }
  }
  return {run->path, run->frames.load(), run->rate, run->channels};
}

bool recording() { return recording_running(); }

bool record_ended() {
  const auto& run = g_rec.current;
  return run && run->run.load() && run->done.load();
}

int64_t recorded_frames() { return g_rec.current ? g_rec.current->frames.load() : 0; }

void take_input_meter(Meter* out) { take(g_in_meter, out); }

}  // namespace audio
