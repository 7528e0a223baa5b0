// The sealed settings file: read with a fallback chain, written through a private temporary file
// so that a crash or a full disk at any moment leaves the old or the new settings readable.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/logger.h"
#include "core/own_files.h"
#include "core/paths.h"
#include "settings/save_crypt.h"
#include "settings/settings.h"

namespace settings {
namespace {

constexpr long long kMaxFile = 1048576;
constexpr const char kTmpPrefix[] = "settings.dat.tmp.";

bool read_all(int fd, std::string* data) {
  size_t done = 0;
  while (done < data->size()) {
    const ssize_t n = ::read(fd, data->data() + done, data->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// opened, empty (missing or empty file) or damaged. The record is touched only when opened.
// A link under the name is not read: it may point at anything, and the next save replaces it.
savecrypt::Opened read_sealed(const std::string& path, Settings* s) {
  const int fd = own_files::open_file(path, O_RDONLY);
  if (fd < 0) {
    if (errno == ELOOP) logger::warn("Settings file is a link, not read: " + path);
    return savecrypt::empty;
  }
  struct stat st {};
  const long long size = ::fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
  std::string data(size > 0 && size <= kMaxFile ? static_cast<size_t>(size) : 0, '\0');
  const bool read = !data.empty() && read_all(fd, &data);
  ::close(fd);
  if (size < 1) return savecrypt::empty;
  if (size > kMaxFile || !read) return savecrypt::damaged;
  std::string text;
  if (savecrypt::open(data, &text) != savecrypt::opened) return savecrypt::damaged;
  *s = Settings{};
  deserialize(text, s);
  return savecrypt::opened;
}

bool write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Temporary files of saves that were killed before their rename: those of processes that no
// longer run are removed (a live instance's file is left alone).
void sweep_stale_temporaries(const std::string& folder) {
  const int dir = own_files::open_folder(folder);
  if (dir < 0) return;
  for (const std::string& name : own_files::names(dir)) {
    if (name.rfind(kTmpPrefix, 0) != 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + sizeof kTmpPrefix - 1, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) own_files::remove_at(dir, name);
  }
  ::close(dir);
}

}  // namespace

std::string file_path() { return paths::config_dir() + "/settings.dat"; }

Settings load() {
  const std::string path = file_path();
  Settings s;
  const savecrypt::Opened result = read_sealed(path, &s);
  if (result == savecrypt::opened) return s;
  if (result == savecrypt::damaged) {
    const std::string aside = path + ".manipuliert";
    std::rename(path.c_str(), aside.c_str());
    logger::warn("Settings damaged - moved aside as " + aside);
  }
  Settings backup;
  if (read_sealed(path + ".bak", &backup) == savecrypt::opened) {
    logger::warn("Settings loaded from the backup");
    return backup;
  }
  return Settings{};
}

bool save(const Settings& s) {
  const std::string sealed = savecrypt::seal(serialize(s));
  const std::string folder = paths::config_dir();
  const std::string path = folder + "/settings.dat";
  sweep_stale_temporaries(folder);
  // Each process writes its own temporary file, created exclusively, so two instances saving at
  // once never interleave or remove each other's file. A leftover under our own process id can
  // only come from a dead process that had the same id.
  const std::string tmp = folder + "/" + kTmpPrefix + std::to_string(::getpid());
  ::unlink(tmp.c_str());
  const int fd = own_files::open_file(tmp, O_WRONLY | O_CREAT | O_EXCL, 0600);
  bool ok = fd >= 0 && write_all(fd, sealed);
  if (fd >= 0) {
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
  }
  if (!ok) {
    logger::error("Settings not writable: " + tmp);
    ::unlink(tmp.c_str());
    return false;
  }
  // A link is no settings worth keeping as the backup.
  struct stat st {};
  if (own_files::is_link(path))
    own_files::remove(path);
  else if (::stat(path.c_str(), &st) == 0)
    std::rename(path.c_str(), (path + ".bak").c_str());
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    logger::error("Settings could not be replaced");
    return false;
  }
  const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

void add_recent(Settings* s, const std::string& path) {
  if (path.empty()) return;
  std::erase(s->recent, path);
  s->recent.insert(s->recent.begin(), path);
  if (s->recent.size() > 10) s->recent.resize(10);
}

}  // namespace settings
