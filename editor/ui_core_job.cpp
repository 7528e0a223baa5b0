// The one background job of the process: its thread, progress, cancel and the collection of its
// result on the UI thread.
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "core/logger.h"
#include "editor/platform.h"
#include "editor/ui_core.h"
#include "editor/ui_core_internal.h"
#include "editor/ui_core_seam.h"
#include "editor/ui_services.h"
#include "settings/i18n.h"

namespace ui {

namespace {

struct Job {
  std::thread worker;
  std::atomic<bool> running{false};
  std::atomic<bool> finished{false};
  std::atomic<bool> cancel{false};
  std::atomic<double> progress{0.0};
  bool ok = false;  // published by the store of finished
  std::string title;
  JobDone done;
  int64_t started_ms = 0;
};

Job g_job;
bool g_fail_thread = false;

void run_work(const JobWork& work) {
  const Progress progress = [](double fraction) {
    g_job.progress.store(fraction);
    return !g_job.cancel.load();
  };
  bool result = false;
  try {
    result = work(progress);
  } catch (const std::bad_alloc&) {
    logger::error("Background job: out of memory");
  }
  g_job.ok = result;
  g_job.finished.store(true);
}

}  // namespace

void start_job(const std::string& title, JobWork work, JobDone done) {
  if (g_job.running.load()) return;
  if (g_job.worker.joinable()) g_job.worker.join();
  g_job.title = title;
  g_job.done = std::move(done);
  g_job.cancel.store(false);
  g_job.finished.store(false);
  g_job.progress.store(0.0);
  g_job.running.store(true);
  g_job.started_ms = static_cast<int64_t>(platform::ticks_ms());
  try {
    if (seam::take_thread_failure()) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    g_job.worker = std::thread([w = std::move(work)] { run_work(w); });
  } catch (const std::exception& e) {
    // No thread: the job fails like a failed work function, collected at the next poll.
    logger::error(std::string("Background job: thread not started: ") + e.what());
    g_job.ok = false;
    g_job.finished.store(true);
  }
  redraw();
}

bool job_running() { return g_job.running.load(); }

void poll_job() {
  if (!g_job.running.load() || !g_job.finished.load()) return;
  if (g_job.worker.joinable()) g_job.worker.join();
  g_job.running.store(false);
  const bool cancelled = g_job.cancel.load();
  JobDone done = std::move(g_job.done);
  g_job.done = nullptr;
  const bool ok = g_job.ok && !cancelled;
  // A completion that runs out of memory (placing a loaded file, its waveform summary) ends with
  // the memory message; it must not end the program with every other tab.
  try {
    if (done) done(ok, cancelled);
  } catch (const std::bad_alloc&) {
    logger::error("Job " + g_job.title + ": out of memory while finishing");
    open_message(i18n::T("err.title"), i18n::T("err.memory"));
  }
  // Start to completion, the completion's own work (such as the waveform summary) included.
  const auto ms = static_cast<int64_t>(platform::ticks_ms()) - g_job.started_ms;
  logger::info("Job " + g_job.title + (cancelled ? ": cancelled after " : ok ? ": done in " : ": failed after ") +
               std::to_string(ms) + " ms");
  redraw();
}

void cancel_job() {
  if (g_job.running.load()) g_job.cancel.store(true);
}

double job_progress() { return g_job.progress.load(); }
int64_t job_started_ms() { return g_job.started_ms; }
const std::string& job_title() { return g_job.title; }

void abandon_job() {
  if (!g_job.running.load()) return;
  g_job.cancel.store(true);
  if (g_job.worker.joinable()) g_job.worker.join();
  g_job.running.store(false);
  g_job.done = nullptr;
}

namespace seam {
void fail_next_thread_start() { g_fail_thread = true; }
bool take_thread_failure() { return std::exchange(g_fail_thread, false); }
}  // namespace seam

}  // namespace ui
