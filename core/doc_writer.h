// doc_writer: writes the audio of undo steps into their spill files on a background thread, so
// that the editing thread never waits for the disk when the history moves an old step out.
// Threads: the editing thread starts a write (handing over the step's detached audio and its
// open file) and later takes the job back; the writer thread only writes the job's audio, frees
// it once the file is complete, and removes the file of a write that failed or was cancelled.
// Nothing of the document or its history is touched by the writer.
// Units: bytes; a job is written in blocks of at most kSpillBlock bytes, and cancelling waits
// for the block being written only.
// Failure: a write that fails removes its file, logs "Undo spill failed: " and the path, and
// keeps the audio for the editing thread to take back.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/codec.h"

namespace doc {

inline constexpr uint64_t kSpillBlock = uint64_t{8} << 20;

// Writes one planar block (uint64 channel count, then per channel a uint64 frame count and its
// float samples) to fd; false on a short write, or once *stop is set between blocks.
bool write_planar(int fd, const Channels& audio, const std::atomic<bool>* stop);

// One background write. Shared by the step it belongs to (editing thread) and the writer.
struct SpillJob {
  enum class State { queued, writing, written, failed, cancelled };
  std::mutex mutex;
  std::condition_variable changed;
  State state = State::queued;  // guarded by mutex
  bool cancel = false;          // guarded by mutex
  std::atomic<bool> stop{false};  // read by the writer between blocks
  Channels removed;  // the writer's while queued or writing; freed once written
  Channels inserted;
  int folder = -1;  // descriptors of the spill folder and the new file; closed by the writer
  int file = -1;
  std::string name;  // file name in the folder, and its full path for the log
  std::string path;
};

// What taking a job back found.
enum class Reclaimed {
  audio,    // the audio came back (queued, cancelled midway or failed); no file is left
  written,  // the file is complete and the audio freed: read the step back from the file
};

class SpillWriter {
 public:
  SpillWriter() = default;
  ~SpillWriter();
  SpillWriter(const SpillWriter&) = delete;
  SpillWriter& operator=(const SpillWriter&) = delete;

  // Queues the job; starts the writer thread when none runs (and writes the queue at once when
  // no thread can be started). std::bad_alloc leaves the job unqueued. Editing thread.
  void start(std::shared_ptr<SpillJob> job);
  // Takes a job back: a queued or running write is cancelled (waiting at most for the block
  // being written) and its audio moved into *removed and *inserted. Editing thread.
  static Reclaimed reclaim(SpillJob& job, Channels* removed, Channels* inserted);
  // Whether the write failed (its audio is kept for reclaim). Any thread.
  static bool failed(SpillJob& job);
  // Writes that failed since the last call; lets the editing thread skip looking for them.
  uint64_t take_failures() { return failures_.exchange(0); }
  // Whether a write is queued or running. Editing thread.
  bool busy();
  // Waits until nothing is queued or being written, and the thread has ended. Editing thread.
  void wait_idle();

 private:
  void run();
  void write(SpillJob& job);

  std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<std::shared_ptr<SpillJob>> queue_;  // guarded by mutex_
  bool running_ = false;                         // guarded by mutex_
  std::thread thread_;                           // started and joined by the editing thread
  std::atomic<uint64_t> failures_{0};
};

}  // namespace doc
