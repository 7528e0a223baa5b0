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
#include <cstdio>
#include <new>

#include "core/doc.h"
#include "core/doc_seam.h"
#include "core/instance.h"
#include "core/logger.h"
#include "core/paths.h"
#include "core/sysmem.h"

namespace doc {
namespace {

constexpr uint64_t kFileSlack = 4096;
constexpr uint64_t kMaxChannels = 8;
constexpr uint64_t kMaxFrames = uint64_t{1} << 36;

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

// The folder as a descriptor, or -1 unless it is a real directory of this user that nobody else
// may write into (another user could otherwise plant or swap step files).
int open_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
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

bool write_planar(FILE* file, const Channels& audio) {
  const uint64_t count = audio.size();
  if (std::fwrite(&count, 8, 1, file) != 1) return false;
  for (const auto& c : audio) {
    const uint64_t frames = c.size();
    if (std::fwrite(&frames, 8, 1, file) != 1) return false;
    if (frames != 0 && std::fwrite(c.data(), 4, frames, file) != frames) return false;
  }
  return true;
}

// Reads one block, which must have exactly the recorded shape.
bool read_planar(FILE* file, Channels* audio, const BlockShape& expect) {
  uint64_t count = 0;
  if (std::fread(&count, 8, 1, file) != 1) return false;
  if (count >= kMaxChannels + 1 || count != expect.channels) return false;
  audio->assign(count, {});
  for (auto& c : *audio) {
    uint64_t frames = 0;
    if (std::fread(&frames, 8, 1, file) != 1) return false;
    if (frames > kMaxFrames || frames != expect.frames) return false;
    seam::allocation_point();
    c.resize(frames);
    if (frames != 0 && std::fread(c.data(), 4, frames, file) != frames) return false;
  }
  return true;
}

}  // namespace

bool Document::spill(Step& step) {
  if (!step.spill_path.empty()) return true;
  const uint64_t size = step.bytes();
  const seam::Limits& lim = seam::limits();
  if (size < lim.spill_min) return false;
  const Channels none;
  const Channels& removed_out = step.held == Held::inserted ? none : step.removed;
  const Channels& inserted_out = step.held == Held::removed ? none : step.inserted;
  BlockShape removed_shape, inserted_shape;
  if (!shape_of(removed_out, &removed_shape) || !shape_of(inserted_out, &inserted_shape))
    return false;
  const std::string& folder = spill_dir();
  const uint64_t cost = size + kFileSlack;
  const uint64_t free = sysmem::free_disk(folder);
  if (disk_bytes + cost > lim.disk) return false;
  if (free != 0 && free < cost + lim.disk_reserve) return false;

  const std::string file_name = "step" + std::to_string(++g_seq) + ".raw";
  const std::string file_path = folder + "/" + file_name;
  const int dir = open_folder(folder);
  if (dir < 0) return false;
  const int fd =
      ::openat(dir, file_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    ::close(dir);
    return false;
  }
  bool ok = false;
  if (FILE* file = ::fdopen(fd, "wb")) {
    ok = write_planar(file, removed_out) && write_planar(file, inserted_out);
    ok = std::fclose(file) == 0 && ok;
  } else {
    ::close(fd);
  }
  if (!ok) ::unlinkat(dir, file_name.c_str(), 0);
  ::close(dir);
  if (!ok) {
    logger::warn("Undo spill failed: " + file_path);
    return false;
  }
  Channels().swap(step.removed);
  Channels().swap(step.inserted);
  step.spill_path = file_path;
  step.spill_bytes = cost;
  if (step.held != Held::inserted) step.removed_shape = removed_shape;
  if (step.held != Held::removed) step.inserted_shape = inserted_shape;
  disk_bytes += cost;
  return true;
}

bool Document::unspill(Step& step) {
  if (step.spill_path.empty()) return true;
  const int fd = ::open(step.spill_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const BlockShape removed_shape = step.held == Held::inserted ? BlockShape{} : step.removed_shape;
  const BlockShape inserted_shape = step.held == Held::removed ? BlockShape{} : step.inserted_shape;
  const uint64_t expected = block_bytes(removed_shape) + block_bytes(inserted_shape);
  FILE* file = nullptr;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      static_cast<uint64_t>(st.st_size) != expected || !(file = ::fdopen(fd, "rb"))) {
    ::close(fd);
    return false;
  }
  Channels removed_audio, inserted_audio;
  bool ok = false;
  try {
    ok = read_planar(file, &removed_audio, removed_shape) &&
         read_planar(file, &inserted_audio, inserted_shape);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  std::fclose(file);
  if (!ok) return false;
  step.removed = std::move(removed_audio);
  step.inserted = std::move(inserted_audio);
  ::unlink(step.spill_path.c_str());
  disk_bytes = minus(disk_bytes, step.spill_bytes);
  step.spill_path.clear();
  return true;
}

void Document::drop(Step& step) {
  if (step.spill_path.empty()) return;
  ::unlink(step.spill_path.c_str());
  disk_bytes = minus(disk_bytes, step.spill_bytes);
  step.spill_path.clear();
}

namespace seam {
void forget_spill_dir() { g_spill_dir.clear(); }
}  // namespace seam

}  // namespace doc
