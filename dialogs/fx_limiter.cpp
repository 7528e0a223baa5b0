// The limiter dialog: two channel panels, the master panel with coupling, and presets.
#include <algorithm>
#include <string>
#include <vector>

#include "dialogs/fx_dialog.h"
#include "settings/i18n.h"
#include "settings/theme.h"
#include "toolkit/ui_draw.h"
#include "toolkit/ui_widgets.h"

namespace ui {

namespace {

constexpr uint32_t kAccent = 0xffff5a6e;
// The two channel panels stacked left of the master panel.
constexpr float kChannelH = 172, kPanelGap = 14, kMasterW = 176, kMasterH = 358;

std::string value_text(int k, float v) {
  std::string s = lim::describe(k, v);
  return s.empty() ? i18n::T("power_off") : s;
}

bool lim_knob(lim::Params& p, int k, float x, float y, float r, uint32_t colour, bool on) {
  return w_knob("#lim.k", k, x, y, r, &p.knob[k], lim::knob_default(k), colour, tr("lim.", lim::knob_key(k)),
                value_text(k, p.knob[k]), false, on);
}

// Takes a preset's channel switches, true-peak flag and knobs 0..14; the output stays.
void pick_preset(lim::Params& p, const lim::Params& preset) {
  const float output = p.knob[lim::Knob::output];
  p = preset;
  p.knob[lim::Knob::output] = output;
}

}  // namespace

bool LimDlg::draw(float w, float h) {
  const gfx::Rect card = frame(w, h, 1080, 560, title_text("fx.limiter"));
  lim::Params& p = params.lim;
  bool changed = false;

  const std::vector<lim::Preset>& rows = lim::presets();
  const int count = static_cast<int>(rows.size());
  std::vector<std::string> items;
  int row = -1;
  for (int i = 0; i < count; ++i) {
    items.push_back(tr("lim.", rows[static_cast<size_t>(i)].key));
    if (row < 0 && lim::same(rows[static_cast<size_t>(i)].params, p)) row = i;
  }
  if (row < 0) {
    items.push_back(i18n::T("eq.preset_custom"));
    row = count;
  }
  if (w_combo("#lim.preset", fx_preset_rect(card), items, &row) && row < count) {
    pick_preset(p, rows[static_cast<size_t>(row)].params);
    changed = true;
  }

  Rows body = fx_body(card, kFxPanelInset);
  for (int c = 0; c < 2; ++c) {
    const uint32_t colour = c == 0 ? theme::left_color() : theme::right_color();
    const gfx::Rect lane = next_row(&body, kChannelH, kPanelGap);
    const gfx::Rect panel{lane.x, lane.y, lane.w - (kMasterW + kPanelGap), lane.h};
    rack_panel(panel, colour, !p.off[c], c + 1);
    gfx::text({panel.x + kCardPad, panel.y + 12, 60, 26}, c == 0 ? "L" : "R", 17, colour,
              gfx::Align::left, true, true);
    bool on = !p.off[c];
    if (w_toggle(c == 0 ? "lim.onL" : "lim.onR", {panel.x + 60, panel.y + 12, 200, 28}, i18n::T("power_on"), &on)) {
      p.off[c] = !on;
      changed = true;
    }
    for (int i = 0; i < lim::kRoles; ++i) {
      const int k = lim::kRoles * c + i;
      const float before = p.knob[k];
      if (!lim_knob(p, k, column_centre(panel, 20, i, lim::kRoles), panel.y + 86, 21, colour,
                    !p.off[c]))
        continue;
      changed = true;
      if (gang) {
        float& other = p.knob[lim::kRoles - lim::kRoles * c + i];
        other = std::clamp(other + p.knob[k] - before, 0.0f, 1.0f);
      }
    }
  }

  const gfx::Rect m{from_right(card, kFxPanelInset, kMasterW), card.y + kFxBodyTop, kMasterW,
                    kMasterH};
  rack_panel(m, 0, false, 4);
  w_check("#lim.gang", {m.x + 16, m.y + 16, 152, 30}, i18n::T("lim.gang"), &gang);
  changed |= w_check("#lim.tp", {m.x + 16, m.y + 50, 152, 30}, i18n::T("lim.true_peak"), &p.true_peak);
  changed |= lim_knob(p, lim::Knob::link, m.x + 88, m.y + 140, 22, kAccent, true);
  changed |= lim_knob(p, lim::Knob::output, m.x + 88, m.y + 260, 22, kAccent, true);

  if (changed) chain->set(params);
  meter_labels();
  return footer(card);
}

}  // namespace ui
