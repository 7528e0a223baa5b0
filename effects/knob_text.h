// Formatting of knob readouts shared by the effect modules: one printf-style value into a
// short text (the readouts are at most 31 characters; a longer one is cut there). Any thread.
#pragma once

#include <string>

namespace knob_text {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace knob_text
