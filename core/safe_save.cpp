// safe_save: the temporary file beside the target, made durable and renamed over it.
#include "core/safe_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "core/codec.h"

namespace safe_save {

namespace {

constexpr const char* kSuffix = ".orvl-tmp";

// A link is followed so that the file it points to is replaced and the link stays a link.
std::string resolve(const std::string& output) {
  struct stat st {};
  if (::lstat(output.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return output;
  char* real = ::realpath(output.c_str(), nullptr);
  if (!real) return output;  // a dangling link is replaced like a missing file
  std::string resolved = real;
  std::free(real);
  return resolved;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool sync_path(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

bool failure(const char* detail, std::string* error) {
  *error = codec::fail("err.write", detail);
  return false;
}

}  // namespace

bool prepare(const std::string& output, Target* target, std::string* error) {
  *target = Target{};
  target->path = resolve(output);
  target->tmp = target->path + kSuffix;
  struct stat st {};
  if (::stat(target->path.c_str(), &st) == 0) {
    // A folder, device or pipe of that name is no file to replace.
    if (!S_ISREG(st.st_mode)) return failure("not a regular file", error);
    target->existed = true;
    target->mode = st.st_mode & 0777;
  }
  // A leftover of a run that was killed outright; the name is this program's own.
  ::unlink(target->tmp.c_str());
  const int fd = ::open(target->tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        target->existed ? 0600 : 0666);
  if (fd < 0) return failure("fopen", error);
  ::close(fd);
  return true;
}

bool commit(const Target& target, std::string* error) {
  // The writer has closed its file; only a sync makes the content survive a power cut before the
  // rename does.
  const int fd = ::open(target.tmp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  bool good = fd >= 0 && ::fsync(fd) == 0;
  if (good && target.existed) good = ::fchmod(fd, target.mode) == 0;
  if (fd >= 0 && ::close(fd) != 0) good = false;
  if (!good) {
    discard(target);
    return failure("fsync", error);
  }
  if (::rename(target.tmp.c_str(), target.path.c_str()) != 0) {
    discard(target);
    return failure("rename", error);
  }
  sync_path(folder_of(target.path), O_RDONLY | O_DIRECTORY);
  return true;
}

void discard(const Target& target) {
  if (!target.tmp.empty()) ::unlink(target.tmp.c_str());
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace safe_save
