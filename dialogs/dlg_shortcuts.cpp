// The shortcuts list, rebuilt from the command table in every pass, and the mouse hints.
#include <algorithm>
#include <memory>

#include "dialogs/ui_dialogs_info.h"
#include "editor/ui_core_cmd.h"
#include "settings/i18n.h"
#include "settings/theme.h"
#include "toolkit/ui_draw.h"

namespace ui {

std::vector<int> shortcut_commands() {
  std::vector<int> ids;
  for (int id = 1; id <= kCmdCount; ++id)
    if (!cmd_shortcut(id).empty()) ids.push_back(id);
  return ids;
}

namespace {

constexpr float kRowH = 25, kGap = 28;

void entry(int id, float x, float y, float c, bool last_row) {
  const std::string s = cmd_shortcut(id);
  const float sw = gfx::text_width(s, 12, true) + 6;
  const std::string name = ellipsize(title_text(cmd_key(id)), 12, c - sw - 14, false);
  gfx::text({x, y, c - sw - 10, kRowH}, name, 12, C()->text, gfx::Align::left, false, true);
  gfx::text({x + c - sw, y, sw, kRowH}, s, 12, C()->accent, gfx::Align::right, true, true);
  if (!last_row) gfx::line(x, y + 24.5f, x + c, y + 24.5f, theme::with_alpha(C()->border, 0.5f), 1);
}

}  // namespace

bool Shortcuts::draw(float w, float h) {
  const std::vector<int> ids = shortcut_commands();
  const int n = static_cast<int>(ids.size());
  const float cw = std::min(w - 30, 1100.0f), tw = cw - 2 * kCardPad;
  const std::string hints = i18n::T("dlg.mouse_hints");
  const float hh = gfx::wrapped_height(hints, 12, tw);
  int cols = 2, r = (n + 1) / 2;
  float k = static_cast<float>(r) * kRowH + 62 + 18 + hh + 76;
  if (k > h - 30) {
    cols = 3;
    r = (n + 2) / 3;
    k = 62 + static_cast<float>(r) * kRowH + 18 + hh + 76;
  }
  const Card card = begin_card(w, h, cw, std::min(k, h - 30), title_text("cmd.shortcuts"));
  const float c = (card.w - kGap * static_cast<float>(cols - 1)) / static_cast<float>(cols);
  for (int i = 0; i < n; ++i) {
    const int col = i / r, row = i % r;
    entry(ids[static_cast<size_t>(i)], card.x + static_cast<float>(col) * (c + kGap),
          card.y + static_cast<float>(row) * kRowH, c, row == r - 1);
  }
  gfx::text_wrapped({card.x, card.y + static_cast<float>(r) * kRowH + 18, tw, hh + 4}, hints, 12, C()->text_dim,
                    gfx::Align::left);
  return button_rule(card, {i18n::T("close")}, true) == Answer::stay;
}

void open_shortcuts_dialog() { push_dialog(std::make_unique<Shortcuts>()); }

}  // namespace ui
