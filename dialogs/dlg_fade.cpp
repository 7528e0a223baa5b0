// The fade dialog: direction and curve with a preview; applying runs the plain fade command with
// the chosen curve stored for it.
#include <cmath>
#include <memory>

#include "core/ops.h"
#include "dialogs/dlg_internal.h"
#include "dialogs/ui_dialogs_edit.h"
#include "editor/ui_core_cmd.h"
#include "settings/i18n.h"
#include "toolkit/ui_draw.h"
#include "toolkit/ui_widgets.h"

namespace ui {

namespace {

constexpr float kPreviewW = 160;

// The gain of the fade curve at t (0..1), as the fade operation ramps.
float fade_gain(ops::FadeShape shape, float t) {
  if (shape == ops::FadeShape::logarithmic) {
    if (t <= 0) return 0;
    float g = std::pow(10.0f, 3 * (t - 1));
    if (20 * t < 1) g *= 20 * t;
    return g;
  }
  if (shape == ops::FadeShape::cosine) return 0.5f - 0.5f * std::cos(3.14159265f * t);
  return t;
}

// The chosen curve over its small box, as the fade will shape the gain.
void preview(const gfx::Rect& box, int direction, int shape) {
  gfx::fill_round_rect(box, 4, C()->field);
  float pts[82];
  for (int k = 0; k <= 40; ++k) {
    const float f = static_cast<float>(k) / 40;
    const float g = fade_gain(static_cast<ops::FadeShape>(shape), direction == 0 ? f : 1 - f);
    pts[2 * k] = box.x + 4 + (box.w - 8) * f;
    pts[2 * k + 1] = box.y + box.h - 4 - (box.h - 8) * g;
  }
  gfx::polyline(pts, 41, C()->accent, 2);
}

}  // namespace

bool Fade::draw(float w, float h) {
  const Card c = begin_card(w, h, 560, 330, title_text("cmd.fade_dialog"));
  Rows rows = rows_of(c);
  const gfx::Rect directions = next_row(&rows, 30, 20);
  w_radio("#fade.dir", 0, split_row(directions, 0, 2), i18n::T("cmd.fade_in"), &direction);
  w_radio("#fade.dir", 1, split_row(directions, 1, 2), i18n::T("cmd.fade_out"), &direction);
  label(label_box(next_row(&rows, kFieldRowH)), i18n::T("dlg.fade_shape"));
  const gfx::Rect shapes_row = next_row(&rows, 30, 10);
  const char* shapes[] = {"dlg.shape_linear", "dlg.shape_log", "dlg.shape_cosine"};
  for (int i = 0; i < 3; ++i)
    w_radio("#fade.shape", i, split_row(shapes_row, i, 3), i18n::T(shapes[i]), &shape);
  const gfx::Rect curve = next_row(&rows, 50);
  preview({curve.x, curve.y, kPreviewW, curve.h}, direction, shape);
  const doc::Selection& sel = D()->selection;
  const bool can_apply = sel.start != sel.end;
  const Answer a = button_rule(c, {i18n::T("btn.apply"), i18n::T("cancel")}, can_apply);
  if (a == Answer::primary) {
    dlg::prefs().fade_shape = shape;
    run(direction == 0 ? cmd_fade_in : cmd_fade_out);
  }
  return a == Answer::stay;
}

void open_fade_dialog() {
  auto d = std::make_unique<Fade>();
  d->shape = dlg::prefs().fade_shape;
  push_dialog(std::move(d));
}

}  // namespace ui
