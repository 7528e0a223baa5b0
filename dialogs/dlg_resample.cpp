// The resample dialog: the whole document to another rate from a fixed list, as the background
// job; markers and the selection keep their moment in time.
#include <algorithm>
#include <cmath>
#include <memory>

#include "core/ops_tempo.h"
#include "dialogs/dlg_internal.h"
#include "dialogs/ui_dialogs_edit.h"
#include "editor/ui_core_edit.h"
#include "editor/ui_core_text.h"
#include "editor/ui_core_view.h"
#include "settings/i18n.h"
#include "toolkit/ui_draw.h"
#include "toolkit/ui_widgets.h"

namespace ui {

namespace {

int64_t moved(int64_t frame, int from, int to) {
  return std::llround(static_cast<double>(frame) * to / from);
}

void resample_done(const std::shared_ptr<Channels>& audio, int from, int to, bool ok,
                   bool cancelled) {
  if (!dlg::job_succeeded(ok, cancelled)) return;
  doc::Document& d = *D();
  codec::Audio a;
  a.rate = to;
  a.channels = std::move(*audio);
  a.markers = d.markers;
  for (codec::Marker& m : a.markers) m.position = moved(m.position, from, to);
  doc::Selection after = d.selection;
  after.start = moved(after.start, from, to);
  after.end = moved(after.end, from, to);
  if (!d.replace_all(std::move(a), "cmd.resample", after)) {
    edit_failed();
    return;
  }
  wave_after_edit();
  wave_reset_view();
  set_status(i18n::T("cmd.resample"), 4000);
}

}  // namespace

bool Resample::draw(float w, float h) {
  const Card c = begin_card(w, h, 560, 280, title_text("cmd.resample"));
  const doc::Document& d = *D();
  Rows rows = rows_of(c);
  gfx::text(next_row(&rows, 24, 16), fmt("dlg.current_rate", std::to_string(d.rate) + " Hz"), 14,
            C()->text_dim, gfx::Align::left, false, true);
  const gfx::Rect rate = field_of(next_row(&rows, kFieldRowH, 16), i18n::T("dlg.new_rate"), 200);
  std::vector<std::string> items;
  for (int r : rates) items.push_back(std::to_string(r) + " Hz");
  w_combo("#rs.rate", rate, items, &index);
  gfx::text_wrapped(next_row(&rows, 40), i18n::T("dlg.resample_hint"), 12, C()->text_dim,
                    gfx::Align::left);
  const bool differs = chosen() != d.rate;
  const Answer a = button_rule(c, {i18n::T("btn.apply"), i18n::T("cancel")}, differs);
  if (a == Answer::primary) apply();
  return a == Answer::stay;
}

int Resample::chosen() const {
  return rates[static_cast<size_t>(std::clamp(index, 0, static_cast<int>(rates.size()) - 1))];
}

void Resample::apply() const {
  const int to = chosen();
  dlg::prefs().resample_to = to;
  doc::Document& d = *D();
  const int from = d.rate;
  const auto frames = static_cast<uint64_t>(dlg::doc_length(d));
  const auto factor = static_cast<uint64_t>(std::max(1, to / std::max(from, 1)));
  if (!d.ensure_ram(frames * factor * d.channels.size() * 12)) {
    edit_failed();
    return;
  }
  auto audio = std::make_shared<Channels>(d.copy(0, dlg::doc_length(d), dlg::all_channels(d)));
  start_job(
      i18n::T("cmd.resample"),
      [audio, from, to](const Progress& progress) {
        return ops::resample(*audio, from, to, progress);
      },
      [audio, from, to](bool ok, bool cancelled) {
        resample_done(audio, from, to, ok, cancelled);
      });
}

void open_resample_dialog() {
  auto d = std::make_unique<Resample>();
  const auto it = std::find(d->rates.begin(), d->rates.end(), dlg::prefs().resample_to);
  if (it != d->rates.end()) d->index = static_cast<int>(it - d->rates.begin());
  push_dialog(std::move(d));
}

}  // namespace ui
