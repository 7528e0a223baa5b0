// The marker list (jump, rename, delete, play between) and the rename dialog. Changes go through
// the document's own marker step; while a background job runs they wait, because a save job
// reads the markers in place.
#include <algorithm>
#include <memory>

#include "dialogs/dlg_internal.h"
#include "dialogs/ui_dialogs_info.h"
#include "editor/ui_core_cmd.h"
#include "editor/ui_core_text.h"
#include "editor/ui_core_view.h"
#include "settings/i18n.h"
#include "settings/theme.h"
#include "toolkit/ui_draw.h"
#include "toolkit/ui_widgets.h"

namespace ui {

namespace {

constexpr size_t kNameChars = 64;
// The row of marker tools above the bottom buttons, and the list ending just above it.
constexpr float kToolRowUp = 112, kToolH = 34, kToolGap = 10, kListBottomUp = kToolRowUp + 18;

int marker_count() {
  const doc::Document* d = D();
  return d ? static_cast<int>(d->markers.size()) : 0;
}

// Selects marker m and puts the cursor on it.
void jump_to(int m) {
  doc::Document& d = *D();
  const int64_t pos = d.markers[static_cast<size_t>(m)].position;
  d.selection = {pos, pos, dlg::all_channels(d)};
  scroll_to_show(pos);
  redraw();
}

void marker_row(const doc::Document& d, int m, bool selected, const gfx::Rect& r) {
  if (selected)
    gfx::fill_round_rect(r, 6, theme::with_alpha(C()->accent, 0.28f));
  else if (hover(r))
    gfx::fill_round_rect(r, 6, theme::with_alpha(C()->text, 0.06f));
  const codec::Marker& mk = d.markers[static_cast<size_t>(m)];
  gfx::text({r.x + 10, r.y, 40, 28}, std::to_string(m + 1), 14, 0xffffd24au, gfx::Align::left, true, true);
  gfx::text({r.x + 50, r.y, 140, 28}, time_text(mk.position, d.rate, true), 14, C()->text_strong,
            gfx::Align::left, false, true);
  gfx::text({r.x + 200, r.y, r.w - 210, 28}, ellipsize(name_text(mk.name), 14, r.w - 210, false),
            14, C()->text, gfx::Align::left, false, true);
}

float clamp_width(float text_w, float low, float high) {
  return text_w <= low ? low : std::min(text_w, high);
}

}  // namespace

bool MarkerList::draw(float w, float h) {
  const Card card = begin_card(w, h, 640, 560, title_text("cmd.mark_list"));
  const int n = marker_count();
  if (selected >= n) selected = n - 1;
  const gfx::Rect list{card.x, card.y, card.w, card.rect.y + card.rect.h - kListBottomUp - card.y};
  gfx::fill_round_rect(list, 8, C()->field);
  const int v = std::max(1, static_cast<int>(list.h / 30));
  const Input* input = in();
  if (input->wheel != 0 && inside(list, input->mx, input->my)) scroll += input->wheel > 0 ? -1 : 1;
  scroll = scroll < 0 ? 0 : std::min(scroll, std::max(0, n - v));

  for (int i = 0; i < v && scroll + i < n; ++i) {
    const int m = scroll + i;
    const gfx::Rect r{list.x + 4, list.y + 4 + 30 * static_cast<float>(i), list.w - 8, 28};
    if (clicked(id_of("#mk.row", m), r)) {
      selected = m;
      jump_to(m);
    }
    marker_row(*D(), m, m == selected, r);
  }

  const float y = card.rect.y + card.rect.h - kToolRowUp;
  const bool chosen = selected >= 0, editable = chosen && !job_running();
  const std::string rename = i18n::T("cmd.mark_rename"), del = i18n::T("btn.delete"),
                    play = i18n::T("cmd.play_between");
  const float rw = clamp_width(gfx::text_width(rename, 14, false) + 28, 150, 0.4f * card.w);
  const float dw = clamp_width(gfx::text_width(del, 14, false) + 28, 110, 0.25f * card.w);
  if (w_button("#mk.rename", {card.x, y, rw, kToolH}, rename, false, editable))
    open_marker_rename_dialog(selected);
  if (w_button("#mk.del", {card.x + rw + kToolGap, y, dw, kToolH}, del, false, editable)) {
    std::vector<codec::Marker> rest = D()->markers;
    rest.erase(rest.begin() + selected);
    D()->set_markers(std::move(rest), "cmd.mark_delete");
    selected = -1;
    redraw();
  }
  const float x3 = card.x + rw + dw + 2 * kToolGap;
  const float pw = std::max(160.0f, std::min(gfx::text_width(play, 14, false) + 28, card.w - (x3 - card.x)));
  if (w_button("#mk.play", {x3, y, pw, kToolH}, play, false, chosen)) run(cmd_play_between);

  const int b = buttons(card, {i18n::T("close")}, true);
  return !(b == 0 || esc());
}

MarkerRename::~MarkerRename() { g_focus = 0; }

bool MarkerRename::draw(float w, float h) {
  if (index < 0 || index >= marker_count()) return false;
  const Card card = begin_card(w, h, 520, 230, fmt("dlg.marker_title", std::to_string(index + 1)));
  const bool entered = w_text("#mk.name", {card.x, card.y, card.w, 36}, &name, kNameChars, true);
  const bool can_rename = !job_running();
  const int b = buttons(card, {i18n::T("btn.ok"), i18n::T("cancel")}, can_rename);
  if (in()->key == Key::escape || b == 1) return false;
  if (!(b == 0 || entered) || !can_rename) return true;
  std::vector<codec::Marker> renamed = D()->markers;
  renamed[static_cast<size_t>(index)].name = name;
  D()->set_markers(std::move(renamed), "cmd.mark_rename");
  redraw();
  return false;
}

void open_marker_list_dialog() { push_dialog(std::make_unique<MarkerList>()); }

void open_marker_rename_dialog(int index) {
  if (index < 0) return;
  auto d = std::make_unique<MarkerRename>();
  d->index = index;
  const doc::Document* doc = D();
  if (doc && index < static_cast<int>(doc->markers.size())) d->name = doc->markers[static_cast<size_t>(index)].name;
  push_dialog(std::move(d));
}

}  // namespace ui
