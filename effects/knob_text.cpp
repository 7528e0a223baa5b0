#include "effects/knob_text.h"

#include <cstdarg>
#include <cstdio>

namespace knob_text {

std::string format(const char* fmt, ...) {
  char buf[32];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return buf;
}

}  // namespace knob_text
