#include "core/sysmem.h"

#include <sys/statvfs.h>

#include <cstdio>
#include <cstring>

#include "core/file_guard.h"

namespace sysmem {

uint64_t available_ram() {
  io::FileGuard f(std::fopen("/proc/meminfo", "re"));
  if (!f) return 0;
  char line[256];
  uint64_t result = 0;
  while (std::fgets(line, sizeof line, f.get())) {
    if (std::strncmp(line, "MemAvailable:", 13) != 0) continue;
    unsigned long long kb = 0;
    if (std::sscanf(line + 13, "%llu", &kb) == 1) result = static_cast<uint64_t>(kb) * 1024;
    break;
  }
  return result;
}

uint64_t free_disk(const std::string& path) {
  struct statvfs s {};
  if (::statvfs(path.c_str(), &s) != 0) return 0;
  return static_cast<uint64_t>(s.f_bavail) * s.f_frsize;
}

}  // namespace sysmem
