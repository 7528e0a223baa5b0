// Device lists polled every 3 s on their own thread over a private main loop, and the input level
// monitor.
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/sample.h>
#include <pulse/simple.h>

#include <chrono>
#include <system_error>

#include "core/logger.h"
#include "sound/audio_engine.h"

namespace audio {
namespace {

using Clock = std::chrono::steady_clock;

// In microseconds; it serves both as the poll timeout and as the sleep that replaces a poll which
// fails.
constexpr int kListingPassUs = 2000;

std::atomic<DeviceReport> g_device_report{nullptr};

// Collects the replies of one listing. It lives on the stack of list(), and the callbacks fill it
// from within listing_pass on the same thread, so it needs no lock.
struct Listing {
  bool outputs = true;
  bool server_done = false;
  bool list_done = false;
  std::string default_name;
  std::vector<Device> devices;
};

void on_server(pa_context*, const pa_server_info* info, void* user) {
  auto* st = static_cast<Listing*>(user);
  // Set before the null check, so a failed server query also ends the wait in list() instead of
  // using up the time limit.
  st->server_done = true;
  if (!info) return;
  {
    std::lock_guard<std::mutex> lock(g_server_mu);
    g_server = std::string(info->server_name ? info->server_name : "?") + " " +
               (info->server_version ? info->server_version : "?");
  }
  const char* name = st->outputs ? info->default_sink_name : info->default_source_name;
  if (name) st->default_name = name;
}

Device describe(const char* name, const char* description, const pa_sample_spec& spec, const pa_proplist* props) {
  Device d;
  d.name = name ? name : "";
  d.description = description ? description : d.name;
  char text[32];
  pa_sample_spec_snprint(text, sizeof text, &spec);
  d.details = text + hw_details(props);
  return d;
}

void on_sink(pa_context*, const pa_sink_info* info, int eol, void* user) {
  auto* st = static_cast<Listing*>(user);
  // eol is positive at the end of the list and negative on an error. Both finish the list, and
  // devices received before an error are kept.
  if (eol != 0) {
    st->list_done = true;
  } else if (info) {
    st->devices.push_back(describe(info->name, info->description, info->sample_spec, info->proplist));
  }
}

void on_source(pa_context*, const pa_source_info* info, int eol, void* user) {
  auto* st = static_cast<Listing*>(user);
  if (eol != 0) {
    st->list_done = true;
  } else if (info) {
    Device d = describe(info->name, info->description, info->sample_spec, info->proplist);
    d.is_monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    st->devices.push_back(std::move(d));
  }
}

// One pass of the listing's main loop: waits at most 2 ms for the server, then runs what arrived.
// A blind 2 ms sleep after each non-blocking pass would cost a wake-up per pass and hold every
// reply back; an interrupted wait counts as a pass without news. A loop that cannot poll still
// paces itself, so a broken connection never spins until the 2 s limit.
void listing_pass(pa_mainloop* loop) {
  if (pa_mainloop_prepare(loop, kListingPassUs) < 0 || pa_mainloop_poll(loop) < 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(kListingPassUs));
    return;
  }
  pa_mainloop_dispatch(loop);
}

// One listing of the sinks or the sources, given up after 2 s, or at once when keep_going clears.
std::vector<Device> list(bool outputs, const std::atomic<bool>* keep_going) {
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return {};
  pa_context* ctx = pa_context_new(pa_mainloop_get_api(loop), kClient);
  // Without autospawn, merely asking for devices does not launch a sound server.
  if (!ctx || pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    if (ctx) pa_context_unref(ctx);
    pa_mainloop_free(loop);
    return {};
  }
  Listing st;
  st.outputs = outputs;
  pa_operation* op_server = nullptr;
  pa_operation* op_list = nullptr;
  const Clock::time_point begin = Clock::now();
  // Both replies are needed and may arrive in either order: the devices, and the default's name
  // that marks one of them.
  while (!(st.server_done && st.list_done)) {
    if (Clock::now() - begin > std::chrono::nanoseconds(1999999999)) break;
    if (keep_going && !keep_going->load()) break;
    listing_pass(loop);
    const pa_context_state_t state = pa_context_get_state(ctx);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) break;
    // The context stays ready over many passes; the null checks on the operations keep each
    // request from being sent again.
    if (state == PA_CONTEXT_READY) {
      if (!op_server) op_server = pa_context_get_server_info(ctx, on_server, &st);
      if (!op_list)
        op_list = outputs ? pa_context_get_sink_info_list(ctx, on_sink, &st)
                          : pa_context_get_source_info_list(ctx, on_source, &st);
    }
  }
  if (op_server) pa_operation_unref(op_server);
  if (op_list) pa_operation_unref(op_list);
  // Done only after the loop, since the default's name may arrive after the devices. The empty
  // test keeps a device without a name from matching a missing default.
  for (Device& d : st.devices) d.is_default = !st.default_name.empty() && d.name == st.default_name;
  pa_context_disconnect(ctx);
  pa_context_unref(ctx);
  pa_mainloop_free(loop);
  // A member is not moved implicitly on return, so without std::move the vector would be copied.
  return std::move(st.devices);
}

// Lists without holding g_dev.mu, so readers of the cache never wait for the server, and takes the
// lock only to compare and publish. The first pass publishes even empty lists, which lifts the
// version from 0 to 1.
void dev_thread() {
  bool first = true;
  while (g_dev.run.load()) {
    std::vector<Device> outs = list(true, &g_dev.run);
    std::vector<Device> ins = list(false, &g_dev.run);
    std::unique_lock<std::mutex> lock(g_dev.mu);
    if (!g_dev.run.load()) break;  // a listing cut short by the shut-down is not taken over
    if (first || dev_sig(outs) != dev_sig(g_dev.outputs) || dev_sig(ins) != dev_sig(g_dev.inputs)) {
      first = false;
      g_dev.outputs = std::move(outs);
      g_dev.inputs = std::move(ins);
      g_dev.version.fetch_add(1);
      std::string server;
      {
        std::lock_guard<std::mutex> server_lock(g_server_mu);
        server = g_server;
      }
      // Runs with g_dev.mu held, so the report must not call cached_outputs or cached_inputs,
      // which lock the same mutex.
      if (DeviceReport report = g_device_report.load()) report(report_lines(server, g_dev.outputs, g_dev.inputs));
    }
    // The wait releases the lock, and devices_stop can cut it short. The 3 s count from the end of
    // a pass, so the time spent listing comes on top.
    g_dev.wake.wait_until(lock, Clock::now() + std::chrono::nanoseconds(3000000000),
                          [] { return !g_dev.run.load(); });
  }
}

std::once_flag g_dev_once;

void dev_start() {
  std::call_once(g_dev_once, [] {
    // Set before the thread exists; otherwise its loop could see false and end at once.
    g_dev.run.store(true);
    arm_exit_guard();
    try {
      g_dev.thread = std::thread(dev_thread);
    } catch (const std::system_error& e) {
      g_dev.run.store(false);
      logger::warn(std::string("Device list thread not started: ") + e.what());
    }
  });
}

void monitor_thread(std::string device, std::shared_ptr<MonRun> run) {
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
  // A fragment of 7680 bytes is 960 frames * 2 channels * 4 bytes, or 20 ms at 48000 Hz, exactly
  // one fill of the buffer below.
  const pa_buffer_attr attr{static_cast<uint32_t>(-1), 0, 0, 0, 7680};
  int err = 0;
  pa_simple* s = pa_simple_new(nullptr, kClient, PA_STREAM_RECORD, device.empty() ? nullptr : device.c_str(),
                               "Pegelvorschau", &spec, nullptr, &attr, &err);
  if (!s) {
    thread_warn(std::string("Input preview not possible: ") + pa_strerror(err));
  } else {
    float buffer[1920];
    // The read blocks, so run is tested again after it: a block that arrives after the stop no
    // longer reaches the meter.
    while (run->run.load() && pa_simple_read(s, buffer, sizeof buffer, &err) >= 0 && run->run.load())
      meter_block(g_in_meter, buffer, 960, 2);
    pa_simple_free(s);
  }
  run->active.store(false);
  // Set last, because join_or_detach takes it as the sign that a join will return promptly.
  run->done.store(true);
}

}  // namespace

void devices_stop() {
  std::call_once(g_dev_once, [] {});  // a listing thread never starts after the shut-down
  if (g_dev.run.load()) {
    {
      // Clearing run under the mutex keeps the wake-up from falling between the thread's test of
      // run and its wait, which would delay the exit by up to 3 s.
      std::lock_guard<std::mutex> lock(g_dev.mu);
      g_dev.run.store(false);
    }
    g_dev.wake.notify_all();
  }
  // Joined with the mutex released, since the thread must take it again to leave its wait.
  if (g_dev.thread.joinable()) g_dev.thread.join();
}

std::vector<Device> cached_outputs() {
  dev_start();
  std::lock_guard<std::mutex> lock(g_dev.mu);
  return g_dev.outputs;
}

std::vector<Device> cached_inputs() {
  dev_start();
  std::lock_guard<std::mutex> lock(g_dev.mu);
  return g_dev.inputs;
}

// Takes no lock. The version rises while g_dev.mu is held, so a caller that sees a new number and
// then fetches a list gets that state or a later one.
int64_t devices_version() {
  dev_start();
  return g_dev.version.load();
}

void set_device_report(DeviceReport report) { g_device_report.store(report); }

// Without a keep_going flag, a silent server can hold the caller for the full 2 s.
std::vector<Device> outputs() { return list(true, nullptr); }

std::vector<Device> inputs() { return list(false, nullptr); }

void monitor_stop() {
  if (g_mon.current) {
    g_mon.current->run.store(false);
    join_or_detach(g_mon.thread, g_mon.current->done, kMonJoinMs, "Eingangsvorschau");
  } else if (g_mon.thread.joinable()) {
    g_mon.thread.join();
  }
  // Drops only this reference; a detached thread still holds its own, so the record outlives it.
  g_mon.current.reset();
}

void input_monitor(bool on, const std::string& device) {
  static Clock::time_point last_try{};
  if (!on || recording_running()) {
    if (g_mon.current || g_mon.thread.joinable()) monitor_stop();
    return;
  }
  const std::shared_ptr<MonRun>& cur = g_mon.current;
  // run still set with active cleared means the thread ended by itself. Another device skips this
  // branch and restarts without the 3 s pause.
  if (cur && cur->run.load() && device == g_mon.device) {
    if (cur->active.load()) return;
    // Ended by itself (no device, failed read): retried every 3 s while asked for.
    if (Clock::now() - last_try <= std::chrono::nanoseconds(2999999999)) return;
  }
  // Needed even when the old thread has already ended: assigning to a std::thread that is still
  // joinable terminates the program.
  monitor_stop();
  last_try = Clock::now();
  g_mon.device = device;
  auto run = std::make_shared<MonRun>();
  arm_exit_guard();
  try {
    g_mon.thread = std::thread(monitor_thread, device, run);
  } catch (const std::system_error& e) {
    logger::warn(std::string("Input preview not possible: ") + e.what());
    return;
  }
  g_mon.current = std::move(run);
}

// active is true from the creation of the record, so this also reports true while the stream is
// still opening.
bool input_monitoring() { return g_mon.current && g_mon.current->active.load(); }

}  // namespace audio
