// The card kit: the frame, content rows and columns, labels and fields, bottom button row and key
// tests of the card dialogs.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dialogs/ui_dialogs.h"
#include "settings/theme.h"
#include "toolkit/ui_draw.h"
#include "toolkit/ui_widgets.h"

namespace ui {

namespace {

constexpr float kTitleGap = 62, kButtonH = 36, kButtonGap = 10, kButtonMinW = 110;
// The bottom row's top, up from the card's bottom edge.
constexpr float kButtonRowUp = 58;
constexpr float kFixedButtonW = 140;

bool key_for_dialog(int code) { return in()->key == code && g_focus == 0 && !w_popup_open(); }

}  // namespace

Card begin_card(float win_w, float win_h, float want_w, float want_h, const std::string& title) {
  gfx::fill_rect({0, 0, win_w, win_h}, C()->scrim);
  const float w = std::min(want_w, win_w - 30), h = std::min(want_h, win_h - 30);
  Card c;
  c.rect = {std::round((win_w - w) / 2), std::round((win_h - h) / 2), w, h};
  card(c.rect);
  gfx::text({c.rect.x + kCardPad, c.rect.y + 18, w - 2 * kCardPad, 28}, title, 17, C()->text_strong,
            gfx::Align::left, true, true);
  c.x = c.rect.x + kCardPad;
  c.y = c.rect.y + kTitleGap;
  c.w = w - 2 * kCardPad;
  return c;
}

Rows rows_of(const Card& card, float down) { return {card.x, card.y + down, card.w}; }

gfx::Rect next_row(Rows* rows, float h, float gap) {
  const gfx::Rect r{rows->x, rows->y, rows->w, h};
  rows->y += h + gap;
  return r;
}

gfx::Rect split_row(const gfx::Rect& row, int i, int n) {
  const float k = static_cast<float>(n);
  return {row.x + static_cast<float>(i) * row.w / k, row.y, row.w / k, row.h};
}

float column_centre(const gfx::Rect& r, float inset, int i, int n) {
  return r.x + inset + (static_cast<float>(i) + 0.5f) * (r.w - 2 * inset) / static_cast<float>(n);
}

float from_right(const gfx::Rect& r, float inset, float w) { return r.x + r.w - inset - w; }

void label(const gfx::Rect& box, const std::string& text) {
  text_fit(box, text, 14, 9, C()->text_dim, gfx::Align::left, false);
}

gfx::Rect label_box(const gfx::Rect& row) { return {row.x, row.y, kLabelW, row.h}; }

gfx::Rect field_of(const gfx::Rect& row, const std::string& label_text, float field_w,
                   float field_x) {
  label(label_box(row), label_text);
  return {row.x + field_x, row.y, field_w, row.h};
}

void note(Rows* rows, const std::string& text, uint32_t colour) {
  gfx::text(next_row(rows, kNoteH), text, 12, colour, gfx::Align::left, false, true);
}

void scope_line(const Card& card, const std::string& text) {
  gfx::text({card.x, card.y - 14, card.w, 20}, text, 12, C()->text_dim, gfx::Align::left, false,
            true);
}

gfx::Rect fixed_button_rect(const gfx::Rect& card, int i) {
  const float right = from_right(card, kCardPad, kFixedButtonW);
  return {right - static_cast<float>(i) * (kFixedButtonW + kButtonGap),
          card.y + card.h - kButtonRowUp, kFixedButtonW, kButtonH};
}

gfx::Rect button_rect(const Card& card, const std::vector<std::string>& labels, int i) {
  float right = card.rect.x + card.rect.w - kCardPad;
  gfx::Rect r;
  for (int k = 0; k <= i && k < static_cast<int>(labels.size()); ++k) {
    const float w =
        std::max(kButtonMinW, 36 + gfx::text_width(labels[static_cast<size_t>(k)], 14, k == 0));
    r = {right - w, card.rect.y + card.rect.h - kButtonRowUp, w, kButtonH};
    right -= w + kButtonGap;
  }
  return r;
}

int buttons(const Card& card, const std::vector<std::string>& labels, bool primary_enabled) {
  int hit = -1;
  for (int i = 0; i < static_cast<int>(labels.size()); ++i) {
    const std::string id = "#dlg.btn" + std::to_string(i);
    const bool enabled = i != 0 || primary_enabled;
    if (w_button(id.c_str(), button_rect(card, labels, i), labels[static_cast<size_t>(i)], i == 0,
                 enabled) &&
        enabled)
      hit = i;
  }
  return hit;
}

Answer button_rule(const Card& card, const std::vector<std::string>& labels, bool primary_enabled) {
  int b = buttons(card, labels, primary_enabled);
  if (enter() && primary_enabled) b = 0;
  if (esc()) return Answer::close;
  return b < 0 ? Answer::stay : b == 0 ? Answer::primary : Answer::close;
}

std::string db1(float db) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%+.1f dB", static_cast<double>(db));
  return buf;
}

bool esc() { return key_for_dialog(Key::escape); }
bool enter() { return key_for_dialog(Key::enter); }

}  // namespace ui
