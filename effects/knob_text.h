// Formatting of knob readouts shared by the effect modules: one printf-style value into a
// short text (the readouts are at most 31 characters).
#pragma once

#include <cstdio>
#include <string>

namespace knob_text {

template <class... A>
std::string format(const char* fmt, A... a) {
  char buf[32];
  std::snprintf(buf, sizeof buf, fmt, a...);
  return buf;
}

}  // namespace knob_text
