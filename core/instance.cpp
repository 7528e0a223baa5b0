#include "core/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <random>

#include "core/paths.h"

namespace instance {
namespace {

bool g_locked = false;

std::string lock_path(const std::string& id) { return paths::cache_dir() + "/inst-" + id + ".lock"; }

// The lock file appears under its final name only once it is locked: it is made and locked under a
// private temporary name, then renamed into place, so no other process can ever find it unlocked.
bool create_locked(const std::string& id) {
  const std::string final_path = lock_path(id);
  const std::string tmp_path = paths::cache_dir() + "/.inst-" + id + ".lock.tmp";
  const int fd = ::open(tmp_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(tmp_path.c_str(), final_path.c_str()) != 0) {
    ::unlink(tmp_path.c_str());
    ::close(fd);
    return false;
  }
  return true;  // the descriptor stays open for the life of the process
}

}  // namespace

const std::string& id() {
  static std::once_flag once;
  static std::string s;
  std::call_once(once, [] {
    std::random_device device;
    const unsigned value = static_cast<unsigned>(device());
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d_%08x", static_cast<int>(::getpid()), value);
    s = buf;
    g_locked = create_locked(s);
  });
  return s;
}

bool locked() {
  id();
  return g_locked;
}

bool alive(const std::string& other) {
  if (other == id()) return true;
  const std::string path = lock_path(other);
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return true;
  }
  // Delete only the file we hold locked: another checker may have replaced or removed it already.
  struct stat held {}, named {};
  if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
      held.st_ino == named.st_ino)
    ::unlink(path.c_str());
  ::close(fd);
  return false;
}

}  // namespace instance
