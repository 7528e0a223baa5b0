// The tube and compressor dialog: the tube unit, the compressor and the output panel.
#include <string>
#include <vector>

#include "dialogs/fx_dialog.h"
#include "settings/i18n.h"
#include "toolkit/ui_draw.h"
#include "toolkit/ui_widgets.h"

namespace ui {

namespace {

constexpr uint32_t kAccent = 0xffff9a3c;
// The two unit panels stacked, the output panel right of the compressor's; their knob rows.
constexpr float kPanelH = 200, kPanelGap = 14, kOutputW = 156, kKnobsDown = 100, kKnobsInset = 20;

// A unit panel's on switch and preset list, along its top.
gfx::Rect unit_switch_rect(const gfx::Rect& panel) {
  return {panel.x + kCardPad, panel.y + 14, 260, 30};
}
gfx::Rect unit_presets_rect(const gfx::Rect& panel) {
  return {from_right(panel, kCardPad, 240), panel.y + 12, 240, 32};
}

bool tube_knob(tube::Params& p, int i, float x, float y, float r, bool on) {
  float& v = p.knob[static_cast<size_t>(i)];
  return w_knob("#tube.k", i, x, y, r, &v, tube::knob_default(i), kAccent, tr("tube.", tube::knob_key(i)),
                tube::describe(i, v), tube::knob_bipolar(i), on);
}

}  // namespace

void TubeDlg::unit_presets_combo(int unit, const gfx::Rect& rect, int* row) {
  const std::vector<tube::UnitPreset>& list = tube::unit_presets(unit);
  const int count = static_cast<int>(list.size());
  std::vector<std::string> items;
  for (const tube::UnitPreset& p : list) items.push_back(tr("tube.", p.key.c_str()));
  int shown = -1;
  for (int i = 0; i < count && shown < 0; ++i) {
    tube::Params copy = params.tube;
    tube::apply_unit_preset(unit, i, &copy);
    if (tube::unit_same(unit, copy, params.tube)) shown = i;
  }
  if (shown < 0) {
    items.push_back(i18n::T("eq.preset_custom"));
    shown = count;
  }
  *row = shown;
  const std::string id = "#tube.preset" + std::to_string(unit);
  int index = shown;
  if (w_combo(id.c_str(), rect, items, &index) && index < count) {
    tube::apply_unit_preset(unit, index, &params.tube);
    chain->set(params);
  }
}

bool TubeDlg::draw(float w, float h) {
  const gfx::Rect card = frame(w, h, 1080, 590, title_text("fx.tube"));
  tube::Params& p = params.tube;
  bool changed = false;

  Rows body = fx_body(card, kFxPanelInset);
  const gfx::Rect t = next_row(&body, kPanelH, kPanelGap);
  rack_panel(t, kAccent, p.tube_on, 1);
  changed |= w_toggle("#tube.on", unit_switch_rect(t), i18n::T("tube.unit_tube"), &p.tube_on);
  unit_presets_combo(0, unit_presets_rect(t), &preset[0]);
  for (int i = 0; i < 8; ++i)
    changed |=
        tube_knob(p, i, column_centre(t, kKnobsInset, i, 8), t.y + kKnobsDown, 22, p.tube_on);

  const gfx::Rect below = next_row(&body, kPanelH);
  const gfx::Rect c{below.x, below.y, below.w - (kOutputW + kPanelGap), below.h};
  rack_panel(c, kAccent, p.comp_on, 2);
  changed |= w_toggle("#tube.comp", unit_switch_rect(c), i18n::T("tube.unit_comp"), &p.comp_on);
  unit_presets_combo(1, unit_presets_rect(c), &preset[1]);
  for (int i = 8; i < 15; ++i)
    changed |=
        tube_knob(p, i, column_centre(c, kKnobsInset, i - 8, 7), c.y + kKnobsDown, 22, p.comp_on);

  const gfx::Rect o{c.x + c.w + kPanelGap, c.y, kOutputW, kPanelH};
  rack_panel(o, 0, false, 3);
  gfx::text({o.x, o.y + 14, kOutputW, 20}, i18n::T("tube.group_output"), 12, C()->text_dim,
            gfx::Align::center, true, true);
  changed |= tube_knob(p, tube::Knob::output, o.x + 78, o.y + 90, 24, true);
  changed |= w_check("#tube.lim", {o.x + 16, o.y + 156, 136, 30}, i18n::T("fxs.limiter"), &p.limiter_on);

  if (changed) chain->set(params);
  meter_labels();
  return footer(card);
}

}  // namespace ui
