// sysmem: how much memory the system can still give and how much disk a file system has free.
#pragma once

#include <cstdint>
#include <string>

namespace sysmem {

// MemAvailable of /proc/meminfo in bytes, 0 when it cannot be read.
uint64_t available_ram();
// Bytes available to an unprivileged user on the file system holding path, 0 on failure.
uint64_t free_disk(const std::string& path);

}  // namespace sysmem
