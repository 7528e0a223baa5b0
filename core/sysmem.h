// sysmem: how much memory the process can still have and how much disk a file system has free.
// Any thread; nothing is cached, every call reads the system files again.
// Units: bytes. Failure: a figure that cannot be read is 0 (free_disk) or counts as no limit.
#pragma once

#include <cstdint>
#include <string>

namespace sysmem {

// A figure that sets no limit.
inline constexpr uint64_t kUnlimited = UINT64_MAX;

// The smallest of what the machine has free (MemAvailable of /proc/meminfo), what the process's
// cgroup still allows (cgroup_room) and what its address-space limit leaves (address_space_room).
// 0 when none of them can be read; at least 1 when one can, even when nothing is left.
uint64_t available_ram();
// MemAvailable of the meminfo file in bytes, 0 when it cannot be read.
uint64_t meminfo_available(const std::string& meminfo_path = "/proc/meminfo");
// What the cgroup v2 that the cgroup file (as /proc/self/cgroup, the "0::" line) names still
// allows under the cgroup v2 mount at root: the smallest memory.max minus memory.current of that
// cgroup and its ancestors (0 when one is over its limit). kUnlimited when every memory.max
// reads "max", or nothing can be read.
uint64_t cgroup_room(const std::string& cgroup_file, const std::string& root);
// Where the cgroup v2 hierarchy is mounted (from /proc/self/mountinfo), "" when it is not.
std::string cgroup2_root();
// RLIMIT_AS minus the process's VmSize (/proc/self/status), 0 when that is used up; kUnlimited
// without a limit or when VmSize cannot be read.
uint64_t address_space_room();
// Bytes available to an unprivileged user on the file system holding path, 0 on failure.
uint64_t free_disk(const std::string& path);

}  // namespace sysmem
