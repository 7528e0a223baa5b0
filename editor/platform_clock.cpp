// The interface clock on the monotonic system clock, counted from its first use.
#include "editor/platform.h"

#include <chrono>

namespace platform {

uint64_t ticks_ms() {
  using clock = std::chrono::steady_clock;
  static const clock::time_point start = clock::now();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count());
}

}  // namespace platform
