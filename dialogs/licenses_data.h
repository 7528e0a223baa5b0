// licenses_data: the components of other projects this build uses, each with its licence and
// project address, grouped by how they reach the program. All of them are the distribution's
// shared libraries; the versions are those of the packages the build is made against.
// Threads: read-only constant data, any thread.
// Failure: none.
#pragma once

#include <array>

namespace licenses_data {

struct Entry {
  int group;  // 0 built in, 1 loaded when installed, 2 loaded from the system
  const char* name;
  const char* license;
  const char* url;
};

extern const std::array<Entry, 46> kEntries;

// Rows of each group, in group order.
std::array<int, 3> group_counts();

}  // namespace licenses_data
