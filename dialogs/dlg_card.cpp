// The card kit: the frame, row labels, bottom button row and key tests of the card dialogs.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dialogs/ui_dialogs.h"
#include "settings/theme.h"
#include "toolkit/ui_draw.h"
#include "toolkit/ui_widgets.h"

namespace ui {

namespace {

constexpr float kPad = 26, kTitleGap = 62, kButtonH = 36, kButtonGap = 10, kButtonMinW = 110;

bool key_for_dialog(int code) { return in()->key == code && g_focus == 0 && !w_popup_open(); }

}  // namespace

Card begin_card(float win_w, float win_h, float want_w, float want_h, const std::string& title) {
  gfx::fill_rect({0, 0, win_w, win_h}, C()->scrim);
  const float w = std::min(want_w, win_w - 30), h = std::min(want_h, win_h - 30);
  Card c;
  c.rect = {std::round((win_w - w) / 2), std::round((win_h - h) / 2), w, h};
  card(c.rect);
  gfx::text({c.rect.x + kPad, c.rect.y + 18, w - 2 * kPad, 28}, title, 17, C()->text_strong,
            gfx::Align::left, true, true);
  c.x = c.rect.x + kPad;
  c.y = c.rect.y + kTitleGap;
  c.w = w - 2 * kPad;
  return c;
}

void label(const Card& card, float y, const std::string& text) {
  text_fit({card.x, y, 220, 34}, text, 14, 9, C()->text_dim, gfx::Align::left, false);
}

gfx::Rect button_rect(const Card& card, const std::vector<std::string>& labels, int i) {
  float right = card.rect.x + card.rect.w - kPad;
  gfx::Rect r;
  for (int k = 0; k <= i && k < static_cast<int>(labels.size()); ++k) {
    const float w =
        std::max(kButtonMinW, 36 + gfx::text_width(labels[static_cast<size_t>(k)], 14, k == 0));
    r = {right - w, card.rect.y + card.rect.h - 58, w, kButtonH};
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
