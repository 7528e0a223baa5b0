// platform: the window shell's small services that the rest of the program reaches by name: the
// millisecond clock of every timed behaviour of the interface, the request to end the frame loop,
// and handing an address to the desktop.
// Threads: ticks_ms and quit on the UI thread only; open_uri from any thread.
// Units: milliseconds since SDL's timer started, 64 bits (never wraps).
// Failure: open_uri reports nothing to the caller; a refused or failed address is logged.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

uint64_t ticks_ms();
// Ends the frame loop after the current turn; any number of calls, the loop ends once.
void quit();
// Opens an http, https, mailto or file address with the desktop; never blocks on the opened
// program. Anything else is refused with a log warning.
void open_uri(const std::string& uri);

// Exposed for the tests: the 32-to-64-bit widening of SDL's counter, and the address check.
uint64_t widen_ticks(uint32_t now, uint32_t* last, uint64_t* high);
bool uri_allowed(const std::string& uri);
// Replaces the clock (null: SDL's again), so timed behaviour can be tested frame by frame.
void set_clock_for_tests(uint64_t (*clock)());
// Skips SDL's own opener so that the xdg-open path runs (tests only).
void use_xdg_open_for_tests(bool on);

}  // namespace platform
