#include "core/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <random>

#include "core/own_files.h"
#include "core/paths.h"

namespace instance {
namespace {

bool g_locked = false;

// The lock file appears under its final name only once it is locked: it is made and locked under a
// private temporary name, then renamed into place, so no other process can ever find it unlocked.
bool create_locked(const std::string& id) {
  const int folder = own_files::open_folder(paths::cache_dir());
  if (folder < 0) return false;
  const std::string final_name = "inst-" + id + ".lock";
  const std::string tmp_name = ".inst-" + id + ".lock.tmp";
  const int fd = own_files::open_at(folder, tmp_name, O_RDWR | O_CREAT | O_EXCL, 0600);
  bool held = fd >= 0;
  if (held && (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
               ::renameat(folder, tmp_name.c_str(), folder, final_name.c_str()) != 0)) {
    own_files::remove_at(folder, tmp_name);
    ::close(fd);
    held = false;
  }
  ::close(folder);
  return held;  // the lock's descriptor stays open for the life of the process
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
  const int folder = own_files::open_folder(paths::cache_dir());
  if (folder < 0) return false;
  const std::string name = "inst-" + other + ".lock";
  const int fd = own_files::open_at(folder, name, O_RDWR);
  if (fd < 0) {
    // Nobody holds a lock through a link: it is removed as one, and its target stays untouched.
    if (errno == ELOOP) own_files::remove_at(folder, name);
    ::close(folder);
    return false;
  }
  const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  // Delete only the file we hold locked: another checker may have replaced or removed it already.
  struct stat held {}, named {};
  if (!busy && ::fstat(fd, &held) == 0 && ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      held.st_dev == named.st_dev && held.st_ino == named.st_ino)
    own_files::remove_at(folder, name);
  ::close(fd);
  ::close(folder);
  return busy;
}

}  // namespace instance
