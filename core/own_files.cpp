#include "core/own_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace own_files {
namespace {

bool own_folder(int fd, bool private_only) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (!private_only || (st.st_mode & (S_IWGRP | S_IWOTH)) == 0);
}

int checked_folder(int fd, bool private_only) {
  if (fd < 0) return -1;
  if (!own_folder(fd, private_only)) {
    ::close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

int opened(int fd) {
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    errno = EPERM;
    return -1;
  }
  // Only the open itself must not wait on a pipe; reads and writes of a file block as usual.
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int open_folder(const std::string& folder, bool private_only) {
  return checked_folder(::open(folder.c_str(), kDirFlags), private_only);
}

int open_folder_at(int parent, const std::string& name, bool private_only) {
  return checked_folder(::openat(parent, name.c_str(), kDirFlags), private_only);
}

void make_private_folder(const std::string& path) {
  std::string prefix;
  for (char c : path) {
    if (c == '/' && prefix.size() > 1) ::mkdir(prefix.c_str(), 0700);
    prefix += c;
  }
  if (prefix.size() > 1) ::mkdir(prefix.c_str(), 0700);
  // A folder made earlier, by hand or by an older version, may be open to others.
  const int fd = ::open(path.c_str(), kDirFlags);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
    ::fchmod(fd, 0700);
  ::close(fd);
}

bool is_link_at(int folder, const std::string& name) {
  struct stat st {};
  return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

bool is_link(const std::string& path) { return is_link_at(AT_FDCWD, path); }

int open_at(int folder, const std::string& name, int flags, mode_t mode) {
  const int all = flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = ::openat(folder, name.c_str(), all, mode);
  if (fd < 0 && (flags & O_CREAT) && (errno == ELOOP || errno == EEXIST) && is_link_at(folder, name) &&
      ::unlinkat(folder, name.c_str(), 0) == 0)
    fd = ::openat(folder, name.c_str(), all, mode);
  return opened(fd);
}

int open_file(const std::string& path, int flags, mode_t mode) {
  // The folders above are the user's to arrange; only the name of ours is held to the rules.
  return open_at(AT_FDCWD, path, flags, mode);
}

bool remove_at(int folder, const std::string& name) {
  return ::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT;
}

bool remove(const std::string& path) { return remove_at(AT_FDCWD, path); }

std::vector<std::string> names(int folder) {
  std::vector<std::string> out;
  const int copy = ::dup(folder);
  if (copy < 0) return out;
  DIR* d = ::fdopendir(copy);
  if (!d) {
    ::close(copy);
    return out;
  }
  ::rewinddir(d);
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") out.push_back(name);
  }
  ::closedir(d);
  return out;
}

Emptied remove_folder_at(int parent, const std::string& name) {
  struct stat st {};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Emptied::missing;
  if (S_ISLNK(st.st_mode)) return ::unlinkat(parent, name.c_str(), 0) == 0 ? Emptied::link_removed : Emptied::not_own;
  const int fd = open_folder_at(parent, name);
  if (fd < 0) return Emptied::not_own;
  for (const std::string& entry : names(fd))
    if (entry[0] != '.') ::unlinkat(fd, entry.c_str(), 0);
  ::close(fd);
  return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 ? Emptied::removed : Emptied::kept_hidden;
}

}  // namespace own_files
