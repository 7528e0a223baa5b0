// The effects-rack dialog: eight module panels, the master panel and presets.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "dialogs/fx_dialog.h"
#include "settings/i18n.h"
#include "toolkit/ui_draw.h"
#include "toolkit/ui_widgets.h"

namespace ui {

namespace {

constexpr uint32_t kAccent = 0xffb98cff;
// Four module panels a row, two rows, left of the master panel.
constexpr float kModuleGap = 10, kMasterW = 180, kMasterGap = 14;

std::string percent(float v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d %%", static_cast<int>(std::lround(100 * v)));
  return buf;
}

std::string db_text(float v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%+.1f dB", static_cast<double>(v));
  return buf;
}

bool module_panel(fxs::Module& m, int i, const gfx::Rect& r) {
  bool changed = false;
  rack_panel(r, kAccent, m.on, i);
  const std::string on_id = "#fxs.on" + std::to_string(i);
  changed |= w_toggle(on_id.c_str(), {r.x + 22, r.y + 12, r.w - 40, 30}, tr("fxs.", fxs::module_key(i)), &m.on);
  const fxs::Module def = fxs::default_module(i);
  for (int k = 0; k < 2; ++k)
    changed |= w_knob("#fxs.k", 4 * i + k, r.x + (0.25f + 0.5f * static_cast<float>(k)) * r.w, r.y + 82, 19, &m.knob[k],
                      def.knob[k], kAccent, tr("fxs.", fxs::knob_key(i, k)), fxs::describe(i, k, m.knob[k]),
                      fxs::knob_bipolar(i, k), m.on);
  changed |= w_knob("#fxs.mix", i, r.x + r.w / 2, r.y + r.h - 62, 16, &m.mix, def.mix, 0xffffc266, i18n::T("fxs.mix"),
                    percent(m.mix), false, m.on);
  return changed;
}

bool master_panel(fxs::Params& p, const gfx::Rect& m) {
  bool changed = false;
  rack_panel(m, kAccent, true, 9);
  gfx::text({m.x, m.y + 14, m.w, 20}, i18n::T("fxs.master"), 12, C()->text_dim, gfx::Align::center,
            true, true);
  const float x = m.x + 90;
  changed |= w_knob("#fxs.fx_amount", 0, x, m.y + 80, 22, &p.fx_amount, 1, kAccent, i18n::T("fxs.fx_amount"),
                    percent(p.fx_amount), false, true);
  float out = (p.output + 30) / 36;
  if (w_knob("#fxs.out", 0, x, m.y + 190, 22, &out, 30.0f / 36.0f, kAccent, i18n::T("fxs.output"), db_text(p.output),
             false, true)) {
    p.output = 36 * out - 30;
    changed = true;
  }
  float width = p.width / 2;
  if (w_knob("#fxs.knob_width", 0, x, m.y + 300, 22, &width, 0.5f, kAccent, i18n::T("fxs.knob_width"),
             percent(p.width), true, true)) {
    p.width = 2 * width;
    changed = true;
  }
  changed |= w_check("#fxs.lim", {m.x + 16, m.y + m.h - 44, 156, 30}, i18n::T("fxs.limiter"), &p.limiter);
  return changed;
}

}  // namespace

bool FxsDlg::draw(float w, float h) {
  const gfx::Rect card = frame(w, h, 1160, 680, title_text("fx.studio"));
  fxs::Params& p = params.fxs;
  bool changed = false;

  const std::vector<fxs::Preset>& rows = fxs::presets();
  const int count = static_cast<int>(rows.size());
  std::vector<std::string> items;
  for (const fxs::Preset& r : rows) items.push_back(tr("fxs.", r.key));
  int row = fxs::match_preset(p);
  if (row < 0) {
    items.push_back(i18n::T("eq.preset_custom"));
    row = count;
  }
  if (w_combo("#fxs.preset", fx_preset_rect(card), items, &row) && row < count) {
    p = rows[static_cast<size_t>(row)].params;
    changed = true;
  }

  const Rows body = fx_body(card, kFxPanelInset);
  const float mw = (body.w - kMasterW - kMasterGap - 3 * kModuleGap) / 4,
              mh = (card.h - kFxBodyTop - kFxFooterRoom - kModuleGap) / 2;
  for (int i = 0; i < fxs::kModules; ++i) {
    const gfx::Rect r{body.x + static_cast<float>(i % 4) * (mw + kModuleGap),
                      body.y + static_cast<float>(i / 4) * (mh + kModuleGap), mw, mh};
    changed |= module_panel(p.module[i], i, r);
  }
  changed |= master_panel(
      p, {from_right(card, kFxPanelInset, kMasterW), body.y, kMasterW, 2 * mh + kModuleGap});

  if (changed) chain->set(params);
  meter_labels();
  return footer(card);
}

}  // namespace ui
