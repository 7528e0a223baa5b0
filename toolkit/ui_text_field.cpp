// Text field: one line of UTF-8 edited in the caller's string while it has the keyboard.
#include "toolkit/ui_draw.h"
#include "toolkit/ui_internal.h"
#include "toolkit/ui_widgets.h"

namespace ui {

namespace {

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 character at s[i] (shortest form, no surrogates, at most
// U+10FFFF), or 0 when the bytes there do not form one.
size_t valid_char_len(const std::string& s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  size_t n = 0;
  uint32_t cp = 0, min = 0;
  if (b0 < 0x80) return 1;
  if ((b0 & 0xE0) == 0xC0) n = 2, cp = b0 & 0x1Fu, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0) n = 3, cp = b0 & 0x0Fu, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0) n = 4, cp = b0 & 0x07u, min = 0x10000;
  else return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (!continuation(b)) return 0;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

size_t count_chars(const std::string& s) {
  size_t n = 0;
  for (char c : s) n += continuation(static_cast<unsigned char>(c)) ? 0 : 1;
  return n;
}

// Appends the typed characters that are well-formed and not control characters, up to the limit.
void append_typed(std::string* text, const std::string& typed, size_t max_chars) {
  size_t have = count_chars(*text);
  for (size_t i = 0; i < typed.size();) {
    const size_t n = valid_char_len(typed, i);
    if (n == 0) {  // a stray byte: dropped alone
      ++i;
      continue;
    }
    const auto b0 = static_cast<unsigned char>(typed[i]);
    if (b0 >= 32 && b0 != 127) {
      if (have >= max_chars) return;
      text->append(typed, i, n);
      ++have;
    }
    i += n;
  }
}

void remove_last_char(std::string* text) {
  if (text->empty()) return;
  size_t i = text->size() - 1;
  while (i > 0 && continuation(static_cast<unsigned char>((*text)[i]))) --i;
  text->resize(i);
}

void draw_text_field(const gfx::Rect& r, const std::string& text, bool focused) {
  const theme::Colors* c = C();
  gfx::fill_round_rect(r, 6, c->field);
  gfx::stroke_round_rect(r, 6, focused ? c->accent : c->border, focused ? 1.6f : 1);
  // The end of a long text stays visible.
  std::string shown = text;
  float w = gfx::text_width(shown, 14, false);
  while (!shown.empty() && w > r.w - 24) {
    shown.erase(0, utf8_char_len(shown, 0));
    w = gfx::text_width(shown, 14, false);
  }
  gfx::text({r.x + 12, r.y, r.w - 24, r.h}, shown, 14, c->text_strong, gfx::Align::left, false, true);
  if (focused) {
    const float x = r.x + 12 + w + 1;
    gfx::line(x, r.y + 7, x, r.y + r.h - 7, c->accent, 1.4f);
  }
}

}  // namespace

bool w_text(const char* id, const gfx::Rect& r, std::string* text, size_t max_chars, bool autofocus) {
  const uint32_t me = id_of(id, 0);
  if (autofocus && g_focus == 0) take_focus(me);
  bool entered = false;
  Input& s = *in();
  if (!popup_blocks()) {
    const bool left_press = s.pressed && s.button == Button::left;
    bool handle = g_focus == me;
    if (left_press && inside(r, s.press_x, s.press_y)) {
      take_focus(me);
      handle = true;
    } else if (left_press) {
      if (g_focus == me) g_focus = 0;
      handle = false;
    }
    if (handle) {
      append_typed(text, s.text, max_chars);
      if (s.key == Key::backspace) remove_last_char(text);
      entered = s.key == Key::enter;
    }
  }
  draw_text_field(r, *text, g_focus == me);
  return entered;
}

}  // namespace ui
