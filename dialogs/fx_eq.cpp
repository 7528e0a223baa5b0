// The equaliser dialog: presets, the response graph and the band and preamp faders.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/doc.h"
#include "dialogs/fx_dialog.h"
#include "editor/ui_core.h"
#include "settings/i18n.h"
#include "toolkit/ui_draw.h"
#include "toolkit/ui_widgets.h"

namespace ui {

namespace {

// Draws the equaliser's controls and applies their input to params.eq in the same pass. A chosen
// preset or a moved fader changes that curve in place, and chain->set() then passes all the
// parameters to the chain in playback. The frame, the meters, and the handling of Cancel and Apply
// come from FxDialog: frame() has to run first, as it supplies the card and the meter area, and
// footer() last, as its result decides whether the dialog stays open.
constexpr uint32_t kAccent = 0xff46d2ff;
// One more than the 200 steps in response_graph(), so both ends are reached: i = 0 gives 20 Hz,
// 100 about 632 Hz and 200 gives 20 kHz.
constexpr int kPoints = 201;
// The graph over the faders; the band faders leave kPreampRoom for the preamp's at the right.
constexpr float kGraphH = 150, kGraphGap = 20, kPreampRoom = 90, kFaderTextH = 36;

std::string db_value(float v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%+.1f", static_cast<double>(v));
  return buf;
}

// The response of the curve at the document's rate, 20 Hz to 20 kHz on a log axis, +-15 dB.
void response_graph(const gfx::Rect& well, const eq::Curve& curve, float rate) {
  display_well(well, 6);
  const float wx = well.x, wy = well.y, ww = well.w, wh = well.h;
  auto x_of = [&](double f) { return wx + static_cast<float>(std::log(f / 20) * ww / std::log(1000.0)); };
  // 15 dB ends 6 pixels inside the well: at a height of 150, +6 dB lies 27.6 pixels above the
  // middle.
  auto y_of = [&](float db) { return wy + wh / 2 - db / 15 * (wh / 2 - 6); };
  for (double f : {50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0})
    gfx::line(x_of(f), wy + 2, x_of(f), wy + wh - 2, 0x14ffffff, 1);
  for (float db : {-12.0f, -6.0f, 0.0f, 6.0f, 12.0f})
    gfx::line(wx + 2, y_of(db), wx + ww - 2, y_of(db), db == 0 ? 0x30ffffff : 0x12ffffff, 1);
  std::vector<float> pts;
  pts.reserve(2 * kPoints);
  for (int i = 0; i < kPoints; ++i) {
    const double f = 20 * std::pow(1000.0, i / 200.0);
    // Bands and preamp can add up to more than 15 dB; the curve then runs flat along the edge.
    const float y = std::clamp(y_of(eq::response_db(curve, rate, static_cast<float>(f))), wy + 2, wy + wh - 2);
    pts.push_back(x_of(f));
    pts.push_back(y);
  }
  gfx::fill_under(pts.data(), kPoints, y_of(0), theme::with_alpha(kAccent, 0.35f), theme::with_alpha(kAccent, 0.02f));
  gfx::polyline(pts.data(), kPoints, kAccent, 2);
}

}  // namespace

bool EqDlg::draw(float w, float h) {
  const gfx::Rect card = frame(w, h, 960, 600, title_text("fx.eq"));
  eq::Curve& curve = params.eq;
  const theme::Colors* c = C();

  int count = 0;
  const eq::Preset* rows = eq::presets(&count);
  std::vector<std::string> items;
  for (int i = 0; i < count; ++i) items.push_back(tr("eq.", rows[i].key));
  // Matched anew in each pass, so moving a fader off a preset shows the custom entry. That entry
  // sits at index count, which the test below excludes because it has no curve to load.
  int row = eq::match_preset(curve);
  preset[0] = row;
  if (row < 0) {
    items.push_back(i18n::T("eq.preset_custom"));
    row = count;
  }
  if (w_combo("#eq.preset", fx_preset_rect(card), items, &row) && row < count) {
    curve = eq::preset_curve(row);
    chain->set(params);
  }

  Rows body = fx_body(card, kCardPad);
  response_graph(next_row(&body, kGraphH, kGraphGap), curve, static_cast<float>(D()->rate));

  // The faders fill the body down to the footer's room, less their two text lines.
  bool changed = false;
  // At the full card height of 600 the faders get 600 - 246 - 90 - 36 = 228 pixels.
  const float cwid = (body.w - kPreampRoom) / 10,
              fh = card.h - (kFxBodyTop + kGraphH + kGraphGap) - kFxFooterRoom - kFaderTextH,
              fy = body.y;
  for (int i = 0; i < 10; ++i) {
    const float x = body.x + static_cast<float>(i) * cwid;
    changed |= w_vfader("#eq.band", i, {x, fy, cwid, fh}, &curve.band[static_cast<size_t>(i)], -12, 12, 0, kAccent);
    gfx::text({x, fy + fh, cwid, 16}, eq::band_label(i), 12, c->text, gfx::Align::center, true, true);
    gfx::text({x, fy + fh + 16, cwid, 16}, db_value(curve.band[static_cast<size_t>(i)]), 10.5f, c->text_dim,
              gfx::Align::center, false, true);
  }
  const float px = from_right(card, kCardPad, 80);
  changed |= w_vfader("#eq.pre", 0, {px, fy, 80, fh}, &curve.preamp, -24, 12, 0, 0xffffc266);
  text_fit({px - 10, fy + fh, 100, 16}, i18n::T("eq.preamp"), 12, 8, c->text, gfx::Align::center, true);
  gfx::text({px, fy + fh + 16, 80, 16}, db_value(curve.preamp), 10.5f, c->text_dim, gfx::Align::center, false,
            true);
  if (changed) chain->set(params);
  meter_labels();
  return footer(card);
}

}  // namespace ui
