// platform: the window shell's small services that the editor reaches by name: the millisecond
// clock of every timed behaviour of the interface. UI thread only.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since the clock started; never wraps.
uint64_t ticks_ms();

}  // namespace platform
