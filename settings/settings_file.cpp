// The sealed settings file: read with a fallback chain, written through a private temporary file
// so that a crash or a full disk at any moment leaves the old or the new settings readable.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "core/logger.h"
#include "core/paths.h"
#include "settings/save_crypt.h"
#include "settings/settings.h"

namespace settings {
namespace {

constexpr long long kMaxFile = 1048576;
constexpr const char kTmpPrefix[] = "settings.dat.tmp.";

// opened, empty (missing or empty file) or damaged. The record is touched only when opened.
savecrypt::Opened read_sealed(const std::string& path, Settings* s) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) return savecrypt::empty;
  const long long size = static_cast<long long>(f.tellg());
  if (size < 1) return savecrypt::empty;
  if (size > kMaxFile) return savecrypt::damaged;
  std::string data(static_cast<size_t>(size), '\0');
  f.seekg(0);
  if (!f.read(data.data(), size)) return savecrypt::damaged;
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
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.rfind(kTmpPrefix, 0) != 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + sizeof kTmpPrefix - 1, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) ::unlink((folder + "/" + name).c_str());
  }
  ::closedir(dir);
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
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) std::rename(path.c_str(), (path + ".bak").c_str());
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
