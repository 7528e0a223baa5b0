#include "core/con.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace con {
namespace {

void write_all(const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(1, data + done, size - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// The length of the valid UTF-8 sequence at p (end exclusive) and its code point; 0 when the
// byte at p starts none (stray continuation, overlong form, surrogate, beyond U+10FFFF, cut short).
size_t utf8_sequence(const unsigned char* p, const unsigned char* end, uint32_t* code) {
  const unsigned char b = p[0];
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (static_cast<size_t>(end - p) < length || p[1] < low || p[1] > high) return 0;
  uint32_t cp = b & (0xFFu >> (length + 1));
  for (size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3Fu);
  }
  *code = cp;
  return length;
}

// Characters that steer the terminal or reorder the text around them.
bool steers(uint32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    if (*p < 0x80) {
      out += *p < 0x20 || *p == 0x7F ? '?' : static_cast<char>(*p);
      ++p;
      continue;
    }
    uint32_t cp = 0;
    const size_t length = utf8_sequence(p, end, &cp);
    if (length == 0 || steers(cp)) {
      out += '?';
      p += length == 0 ? 1 : length;
      continue;
    }
    out.append(reinterpret_cast<const char*>(p), length);
    p += length;
  }
  return out;
}

void print(const std::string& text) { write_all(text.data(), text.size()); }

void printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) {
    va_end(args);
    return;
  }
  std::string text(static_cast<size_t>(length), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  write_all(text.data(), text.size());
}

}  // namespace con
