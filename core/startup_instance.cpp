// Instance slots, the banner and the sweep of dead instances' leftovers.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "build_info.h"
#include "core/instance.h"
#include "core/logger.h"
#include "core/own_files.h"
#include "core/paths.h"
#include "core/startup.h"

namespace startup {

namespace {

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// An owner written as a bare process id is the older naming of spill folders.
bool pid_owner_gone(const std::string& owner) {
  char* end = nullptr;
  errno = 0;
  const long pid = std::strtol(owner.c_str(), &end, 10);
  if (end == owner.c_str() || *end != '\0' || errno != 0 || pid <= 0 || pid > 0x7fffffff) return false;
  if (pid == static_cast<long>(getpid())) return false;
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

bool spill_stale(const std::string& owner) {
  if (owner.find('_') == std::string::npos) return pid_owner_gone(owner);
  return !instance::alive(owner);
}

void remove_spill(int cache, const std::string& folder, const std::string& name) {
  switch (own_files::remove_folder_at(cache, name)) {
    case own_files::Emptied::removed:
    case own_files::Emptied::kept_hidden: logger::info("Removed stale undo spill: " + folder); break;
    case own_files::Emptied::link_removed: logger::warn("Removed a link in place of an undo spill: " + folder); break;
    case own_files::Emptied::not_own: logger::warn("Undo spill left, not a folder of this user: " + folder); break;
    case own_files::Emptied::missing: break;
  }
}

}  // namespace

int take_instance_slot(const std::string& folder, int* fd) {
  *fd = -1;
  const int dir = own_files::open_folder(folder);
  if (dir < 0) return 0;
  int slot = 0;
  for (int n = 1; n <= kSlots && slot == 0; ++n) {
    const int f = own_files::open_at(dir, "instance-" + std::to_string(n) + ".lock", O_RDWR | O_CREAT, 0600);
    if (f < 0) break;
    if (flock(f, LOCK_EX | LOCK_NB) == 0) {
      *fd = f;
      slot = n;
    } else {
      close(f);
    }
  }
  close(dir);
  return slot;
}

std::string instance_name(int slot) {
  if (slot == 1) return ORVL_DISPLAY_NAME;
  if (slot >= 2 && slot <= kSlots) return ORVL_DISPLAY_NAME "-" + std::to_string(slot);
  return ORVL_DISPLAY_NAME "-" + instance::id();
}

std::string banner() {
  std::string b = ORVL_DISPLAY_NAME " " ORVL_VERSION " (Build " ORVL_BUILD ", ";
  b += paths::package_kind();
  if (const char* rev = std::getenv("SNAP_REVISION")) b += std::string(" rev ") + rev;
  return b + ")";
}

void sweep_cache(const std::string& cache) {
  const int dir = own_files::open_folder(cache);
  if (dir < 0) return;
  for (const std::string& name : own_files::names(dir)) {
    if (starts_with(name, "inst-")) {
      const std::string rest = name.substr(5);
      if (rest.size() > 5 && ends_with(rest, ".lock")) instance::alive(rest.substr(0, rest.size() - 5));
    } else if (starts_with(name, "undo-")) {
      if (spill_stale(name.substr(5))) remove_spill(dir, cache + "/" + name, name);
    }
  }
  close(dir);
}

}  // namespace startup
