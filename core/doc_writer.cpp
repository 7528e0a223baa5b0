#include "core/doc_writer.h"

#include <unistd.h>
#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "core/doc_seam.h"
#include "core/logger.h"

namespace doc {
namespace {

bool write_all(int fd, const void* data, uint64_t bytes) {
  const char* at = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t n = ::write(fd, at, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    bytes -= static_cast<uint64_t>(n);
  }
  return true;
}

// Between blocks of a background write: false once the write is to stop. Tests may hold the
// writer here, to show a write that is still running.
bool go_on(const std::atomic<bool>* stop) {
  if (!stop) return true;
  while (seam::spill_writes_held() && !stop->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return !stop->load();
}

}  // namespace

bool write_planar(int fd, const Channels& audio, const std::atomic<bool>* stop) {
  const uint64_t count = audio.size();
  if (!go_on(stop) || !write_all(fd, &count, 8)) return false;
  for (const auto& c : audio) {
    const uint64_t frames = c.size();
    if (!write_all(fd, &frames, 8)) return false;
    const uint64_t per_block = kSpillBlock / 4;
    for (uint64_t done = 0; done < frames; done += per_block) {
      if (!go_on(stop)) return false;
      if (!write_all(fd, c.data() + done, std::min(per_block, frames - done) * 4)) return false;
    }
  }
  return true;
}

SpillWriter::~SpillWriter() { wait_idle(); }

void SpillWriter::start(std::shared_ptr<SpillJob> job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
    if (running_) return;
    running_ = true;
  }
  if (thread_.joinable()) thread_.join();  // the last one has ended or is ending
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    run();  // no thread to be had: the queue is written here and now
  }
}

Reclaimed SpillWriter::reclaim(SpillJob& job, Channels* removed, Channels* inserted) {
  std::unique_lock lock(job.mutex);
  job.cancel = true;
  job.stop = true;
  if (job.state == SpillJob::State::queued) {  // the writer will pass it over
    ::close(job.file);
    ::unlinkat(job.folder, job.name.c_str(), 0);
    ::close(job.folder);
    job.file = job.folder = -1;
    job.state = SpillJob::State::cancelled;
  }
  job.changed.wait(lock, [&] { return job.state != SpillJob::State::writing; });
  if (job.state == SpillJob::State::written) return Reclaimed::written;
  removed->swap(job.removed);
  inserted->swap(job.inserted);
  return Reclaimed::audio;
}

bool SpillWriter::failed(SpillJob& job) {
  std::lock_guard lock(job.mutex);
  return job.state == SpillJob::State::failed;
}

bool SpillWriter::busy() {
  std::lock_guard lock(mutex_);
  return running_;
}

void SpillWriter::wait_idle() {
  {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return !running_; });
  }
  if (thread_.joinable()) thread_.join();
}

void SpillWriter::run() {
  for (;;) {
    std::shared_ptr<SpillJob> job;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        running_ = false;
        idle_.notify_all();
        return;
      }
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    write(*job);
  }
}

void SpillWriter::write(SpillJob& job) {
  {
    std::lock_guard lock(job.mutex);
    if (job.state != SpillJob::State::queued || job.cancel) return;
    job.state = SpillJob::State::writing;
  }
  bool ok = write_planar(job.file, job.removed, &job.stop) && write_planar(job.file, job.inserted, &job.stop);
  ok = ::close(job.file) == 0 && ok;
  Channels freed_removed, freed_inserted;
  bool failed = false;
  {
    std::lock_guard lock(job.mutex);
    job.file = -1;
    if (ok && !job.cancel) {
      job.state = SpillJob::State::written;
      freed_removed.swap(job.removed);
      freed_inserted.swap(job.inserted);
    } else {
      ::unlinkat(job.folder, job.name.c_str(), 0);
      failed = !job.cancel;
      job.state = failed ? SpillJob::State::failed : SpillJob::State::cancelled;
    }
    ::close(job.folder);
    job.folder = -1;
    job.changed.notify_all();
  }
  if (failed) {
    logger::warn("Undo spill failed: " + job.path);
    ++failures_;
  }
}  // the written audio is freed here, outside the job's lock

}  // namespace doc
