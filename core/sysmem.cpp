#include "core/sysmem.h"

#include <sys/resource.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/file_guard.h"

namespace sysmem {

namespace {

// The number after the first line of path that begins with key, times scale; 0 when missing.
uint64_t field(const char* path, const char* key, uint64_t scale) {
  io::FileGuard f(std::fopen(path, "re"));
  if (!f) return 0;
  const size_t n = std::strlen(key);
  char line[256];
  uint64_t result = 0;
  while (std::fgets(line, sizeof line, f.get())) {
    if (std::strncmp(line, key, n) != 0) continue;
    unsigned long long v = 0;
    if (std::sscanf(line + n, "%llu", &v) == 1) result = static_cast<uint64_t>(v) * scale;
    break;
  }
  return result;
}

// The first line of a small file, "" when it cannot be read.
std::string first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// A decimal number filling the whole text; false for anything else ("max" included).
bool number(const std::string& text, uint64_t* value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  unsigned long long v = 0;
  if (std::sscanf(text.c_str(), "%llu", &v) != 1) return false;
  *value = v;
  return true;
}

// The cgroup v2 path of the process: what follows "0::" in the cgroup file, "" when none.
std::string own_cgroup(const std::string& cgroup_file) {
  std::ifstream in(cgroup_file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("0::", 0) == 0) return line.substr(3);
  return "";
}

}  // namespace

uint64_t meminfo_available(const std::string& meminfo_path) {
  return field(meminfo_path.c_str(), "MemAvailable:", 1024);
}

uint64_t cgroup_room(const std::string& cgroup_file, const std::string& root) {
  std::string path = own_cgroup(cgroup_file);
  if (root.empty() || path.empty() || path[0] != '/') return kUnlimited;
  uint64_t room = kUnlimited;
  // A limit of any ancestor holds as well. The top one has no limit on a host, yet is the
  // container's own cgroup inside a cgroup namespace.
  for (;;) {
    const std::string folder = path == "/" ? root : root + path;
    uint64_t max = 0, current = 0;
    if (number(first_line(folder + "/memory.max"), &max) && number(first_line(folder + "/memory.current"), &current))
      room = std::min(room, max > current ? max - current : 0);
    if (path == "/") break;
    const size_t cut = path.find_last_of('/');
    path = cut == 0 ? "/" : path.substr(0, cut);
  }
  return room;
}

std::string cgroup2_root() {
  // mountinfo: id parent major:minor root mount-point options [tags] - type source options
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos || line.compare(dash + 3, 8, "cgroup2 ") != 0) continue;
    std::istringstream fields(line.substr(0, dash));
    std::string id, parent, device, root, mount_point;
    if (fields >> id >> parent >> device >> root >> mount_point && root == "/") return mount_point;
  }
  return "";
}

uint64_t address_space_room() {
  rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnlimited;
  const uint64_t used = field("/proc/self/status", "VmSize:", 1024);
  if (used == 0) return kUnlimited;
  const uint64_t cap = static_cast<uint64_t>(limit.rlim_cur);
  return cap > used ? cap - used : 0;
}

uint64_t available_ram() {
  const uint64_t machine = meminfo_available();
  const uint64_t limited = std::min(cgroup_room("/proc/self/cgroup", cgroup2_root()), address_space_room());
  if (limited == kUnlimited) return machine;
  // A limit that leaves nothing must not read as the unknown figure 0.
  return std::max<uint64_t>(machine == 0 ? limited : std::min(machine, limited), 1);
}

uint64_t free_disk(const std::string& path) {
  struct statvfs s {};
  if (::statvfs(path.c_str(), &s) != 0) return 0;
  return static_cast<uint64_t>(s.f_bavail) * s.f_frsize;
}

}  // namespace sysmem
