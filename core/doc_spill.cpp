// Undo spill files: a large step's audio written to cache_dir + "/undo-" + instance id +
// "/step<N>.raw" as two planar blocks (removed, then inserted), each a uint64 channel count
// followed per channel by a uint64 frame count and its float samples, native byte order.
// A step of the history holds only one side of its edit (the document holds the other), so the
// side it lacks is written as an empty block: one copy of the audio per spilled step.
// A file is only ever read back by the process that wrote it, and only when its size and block
// shapes match what the step recorded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "core/doc.h"
#include "core/doc_readback.h"
#include "core/doc_seam.h"
#include "core/doc_writer.h"
#include "core/instance.h"
#include "core/logger.h"
#include "core/own_files.h"
#include "core/paths.h"
#include "core/sysmem.h"

namespace doc {
namespace {

constexpr uint64_t kFileSlack = 4096;

std::atomic<uint64_t> g_seq{0};
std::string g_spill_dir;

uint64_t minus(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

// The process's spill folder, worked out and created (mode 0700) at the first spill.
const std::string& spill_dir() {
  if (g_spill_dir.empty()) {
    g_spill_dir = paths::cache_dir() + "/undo-" + instance::id();
    ::mkdir(g_spill_dir.c_str(), 0700);
  }
  return g_spill_dir;
}

// The shape of a block, false when its channels differ in length.
bool shape_of(const Channels& audio, BlockShape* shape) {
  shape->channels = audio.size();
  shape->frames = audio.empty() ? 0 : audio[0].size();
  for (const auto& c : audio)
    if (c.size() != shape->frames) return false;
  return true;
}

uint64_t block_bytes(const BlockShape& s) { return 8 + s.channels * (8 + 4 * s.frames); }

}  // namespace

namespace {

// A spill decided on: its new file, open, and what is written into it.
struct NewFile {
  int folder = -1;
  int file = -1;
  std::string name;
  std::string path;
  uint64_t cost = 0;
  BlockShape removed;
  BlockShape inserted;
};

const Channels& removed_out(const Step& step) {
  static const Channels kNone;
  return step.held == Held::inserted ? kNone : step.removed;
}
const Channels& inserted_out(const Step& step) {
  static const Channels kNone;
  return step.held == Held::removed ? kNone : step.inserted;
}

// The size and space tests and the new file of a spill. False, with nothing logged and nothing
// changed, when the step stays in memory.
bool open_spill(const Step& step, uint64_t disk_bytes, NewFile* f) {
  const uint64_t size = step.bytes();
  const seam::Limits& lim = seam::limits();
  if (size < lim.spill_min) return false;
  if (!shape_of(removed_out(step), &f->removed) || !shape_of(inserted_out(step), &f->inserted))
    return false;
  const std::string& folder = spill_dir();
  f->cost = size + kFileSlack;
  const uint64_t free = sysmem::free_disk(folder);
  if (disk_bytes + f->cost > lim.disk) return false;
  if (free != 0 && free < f->cost + lim.disk_reserve) return false;
  f->name = "step" + std::to_string(++g_seq) + ".raw";
  f->path = folder + "/" + f->name;
  // Another user could otherwise plant or swap step files: a folder others may write into is none.
  f->folder = own_files::open_folder(folder, true);
  if (f->folder < 0) return false;
  f->file = ::openat(f->folder, f->name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (f->file < 0) {
    ::close(f->folder);
    return false;
  }
  return true;
}

// From now on the step is spilled: its audio is in the file, or on its way there.
void mark_spilled(Step& step, const NewFile& f, uint64_t* disk_bytes) {
  Channels().swap(step.removed);
  Channels().swap(step.inserted);
  step.spill_path = f.path;
  step.spill_bytes = f.cost;
  if (step.held != Held::inserted) step.removed_shape = f.removed;
  if (step.held != Held::removed) step.inserted_shape = f.inserted;
  *disk_bytes += f.cost;
}

}  // namespace

Discarded Document::why_not_spilled(const Step& step) const {
  const uint64_t cost = step.bytes() + kFileSlack;
  const uint64_t free = sysmem::free_disk(spill_dir());
  return free != 0 && free < cost + seam::limits().disk_reserve ? Discarded::disk_full : Discarded::not_written;
}

bool Document::spill(Step& step) {
  if (!step.spill_path.empty()) return true;
  NewFile f;
  if (!open_spill(step, disk_bytes, &f)) return false;
  bool ok = write_planar(f.file, removed_out(step), nullptr) &&
            write_planar(f.file, inserted_out(step), nullptr);
  ok = ::close(f.file) == 0 && ok;
  if (!ok) ::unlinkat(f.folder, f.name.c_str(), 0);
  ::close(f.folder);
  if (!ok) {
    logger::warn("Undo spill failed: " + f.path);
    return false;
  }
  mark_spilled(step, f, &disk_bytes);
  return true;
}

bool Document::spill_later(Step& step) {
  if (!step.spill_path.empty()) return true;
  NewFile f;
  if (!open_spill(step, disk_bytes, &f)) return false;
  auto job = std::make_shared<SpillJob>();
  if (step.held != Held::inserted) job->removed.swap(step.removed);
  if (step.held != Held::removed) job->inserted.swap(step.inserted);
  job->folder = f.folder;
  job->file = f.file;
  job->name = f.name;
  job->path = f.path;
  try {
    if (!spill_writer) spill_writer = std::make_unique<SpillWriter>();
    spill_writer->start(job);
  } catch (const std::bad_alloc&) {  // not handed over: the step keeps its audio
    step.removed.swap(job->removed);
    step.inserted.swap(job->inserted);
    ::close(f.file);
    ::unlinkat(f.folder, f.name.c_str(), 0);
    ::close(f.folder);
    return false;
  }
  mark_spilled(step, f, &disk_bytes);
  step.write = std::move(job);
  return true;
}

void Document::close_later(int fd) {
  try {
    if (!spill_writer) spill_writer = std::make_unique<SpillWriter>();
  } catch (const std::bad_alloc&) {
    ::close(fd);
    return;
  }
  spill_writer->close_later(fd);
}

void Document::settle_spills() {
  if (!spill_writer || spill_writer->take_failures() == 0) return;
  auto put_back = [&](std::deque<Step>& list, uint64_t& counter) {
    for (Step& s : list) {
      if (!s.write || !SpillWriter::failed(*s.write)) continue;
      const uint64_t before = s.bytes();
      if (unspill(s)) counter += minus(s.bytes(), before);
    }
  };
  put_back(undo_steps, undo_ram);
  put_back(redo_steps, redo_ram);
}

bool Document::unspill(Step& step) {
  if (step.spill_path.empty()) return true;
  if (step.write) {  // a write that is queued, running or failed gives its audio straight back
    Channels removed_audio, inserted_audio;
    const Reclaimed got = SpillWriter::reclaim(*step.write, &removed_audio, &inserted_audio);
    step.write.reset();
    if (got == Reclaimed::audio) {
      step.removed = std::move(removed_audio);
      step.inserted = std::move(inserted_audio);
      disk_bytes = minus(disk_bytes, step.spill_bytes);
      step.spill_path.clear();
      return true;
    }
  }
  const int fd = ::open(step.spill_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const BlockShape removed_shape = step.held == Held::inserted ? BlockShape{} : step.removed_shape;
  const BlockShape inserted_shape = step.held == Held::removed ? BlockShape{} : step.inserted_shape;
  const uint64_t expected = block_bytes(removed_shape) + block_bytes(inserted_shape);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      static_cast<uint64_t>(st.st_size) != expected) {
    ::close(fd);
    return false;
  }
  Channels removed_audio, inserted_audio;
  bool ok = false;
  if (spill_writer) spill_writer->pause();  // the user waits for this read, not for the writes
  try {
    ok = read_blocks(fd, removed_shape, inserted_shape, &removed_audio, &inserted_audio);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (spill_writer) spill_writer->resume();
  if (!ok) {
    ::close(fd);
    return false;
  }
  step.removed = std::move(removed_audio);
  step.inserted = std::move(inserted_audio);
  ::unlink(step.spill_path.c_str());
  close_later(fd);
  disk_bytes = minus(disk_bytes, step.spill_bytes);
  step.spill_path.clear();
  return true;
}

void Document::drop(Step& step) {
  if (step.spill_path.empty()) return;
  bool on_disk = true;
  if (step.write) {  // a write not yet complete is cancelled and removes its own file
    Channels removed_audio, inserted_audio;
    on_disk = SpillWriter::reclaim(*step.write, &removed_audio, &inserted_audio) == Reclaimed::written;
    step.write.reset();
  }
  if (on_disk) {
    const int fd = ::open(step.spill_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    ::unlink(step.spill_path.c_str());
    if (fd >= 0) close_later(fd);
  }
  disk_bytes = minus(disk_bytes, step.spill_bytes);
  step.spill_path.clear();
}

namespace seam {
void forget_spill_dir() { g_spill_dir.clear(); }
}  // namespace seam

}  // namespace doc
