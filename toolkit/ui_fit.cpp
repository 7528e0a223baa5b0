// Single-line fitting: shortening with an ellipsis at either end, and shrink-then-shorten.
#include "toolkit/ui_draw.h"
#include "toolkit/ui_internal.h"

namespace ui {

namespace {

const std::string kEllipsis = "\xE2\x80\xA6";

size_t last_char_start(const std::string& s) {
  size_t i = s.size();
  while (i > 0) {
    --i;
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) break;
  }
  return i;
}

}  // namespace

std::string ellipsize(const std::string& text, float size, float max_w, bool bold) {
  if (gfx::text_width(text, size, bold) <= max_w) return text;
  gfx::check_line("ELLIPSIS\t" + text);
  std::string copy = text;
  while (!copy.empty()) {
    copy.resize(last_char_start(copy));
    if (copy.empty()) break;
    std::string candidate = copy + kEllipsis;
    if (gfx::text_width(candidate, size, bold) <= max_w) return candidate;
  }
  return kEllipsis;
}

std::string ellipsize_left(const std::string& text, float size, float max_w) {
  if (gfx::text_width(text, size, false) <= max_w) return text;
  std::string copy = text;
  while (!copy.empty()) {
    copy.erase(0, utf8_char_len(copy, 0));
    if (copy.empty()) break;
    std::string candidate = kEllipsis + copy;
    if (gfx::text_width(candidate, size, false) <= max_w) return candidate;
  }
  return kEllipsis;
}

void text_fit(const gfx::Rect& r, const std::string& text, float max_size, float min_size, uint32_t colour,
              gfx::Align align, bool bold) {
  float size = max_size;
  if (max_size > min_size) {
    while (gfx::text_width(text, size, bold) > r.w) {
      size -= 0.5f;
      if (!(size > min_size)) break;
    }
  }
  gfx::text(r, ellipsize(text, size, r.w, bold), size, colour, align, bold, true);
}

}  // namespace ui
