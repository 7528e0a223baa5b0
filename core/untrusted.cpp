#include "core/untrusted.h"

#include <cstdint>

namespace untrusted {
namespace {

enum class Form { console, window };

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD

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

// Characters that steer a terminal or reorder the text around them.
bool steers(uint32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

// U+2400 + c for the C0 controls, U+2421 for DEL, as UTF-8.
void append_picture(std::string& out, unsigned char c) {
  const uint32_t cp = c == 0x7F ? 0x2421 : 0x2400 + c;
  out += static_cast<char>(0xE0 | (cp >> 12));
  out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (cp & 0x3F));
}

std::string clean(const std::string& text, Form form) {
  std::string out;
  out.reserve(text.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    if (*p < 0x80) {
      if (*p >= 0x20 && *p != 0x7F)
        out += static_cast<char>(*p);
      else if (form == Form::console)
        out += '?';
      else
        append_picture(out, *p);
      ++p;
      continue;
    }
    uint32_t cp = 0;
    const size_t length = utf8_sequence(p, end, &cp);
    if (length == 0 || steers(cp)) {
      out += form == Form::console ? "?" : kReplacement;
      p += length == 0 ? 1 : length;
      continue;
    }
    out.append(reinterpret_cast<const char*>(p), length);
    p += length;
  }
  return out;
}

}  // namespace

std::string printable(const std::string& text) { return clean(text, Form::console); }

std::string visible(const std::string& text) { return clean(text, Form::window); }

std::string visible_lines(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
    out += clean(text.substr(from, at - from), Form::window) + '\n';
  return out + clean(text.substr(from), Form::window);
}

}  // namespace untrusted
