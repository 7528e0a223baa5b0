// The tempo-change dialog: from one tempo to another, keeping the pitch or like a turntable, as
// the background job over a copy of the target range; a whole-file change carries the tab's
// tempo analysis along.
#include <cmath>
#include <cstdlib>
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

// What the completion needs of the moment Apply was taken.
struct TempoJob {
  Channels audio;
  int64_t start = 0, end = 0;
  double ratio = 1;
  float to = 0;
  bool whole_file = false;
  int tab = 0;
};

// The tab's tempo analysis at the new tempo: beats and kicks move with the audio.
void carry_analysis(Tab& tab, const TempoJob& job, uint64_t revision) {
  if (!job.whole_file || tab.bpm <= 0) return;
  const float alt = tab.alt_bpm;
  tab.bpm = job.to;
  tab.alt_bpm = alt <= 0 ? 0 : job.to > alt ? job.to * 0.5f : job.to * 2;
  for (auto* list : {&tab.kicks, &tab.beats})
    for (int64_t& p : *list) p = std::llround(static_cast<double>(p) * job.ratio);
  tab.bpm_revision = revision;
}

void tempo_done(const std::shared_ptr<TempoJob>& job, bool ok, bool cancelled) {
  if (!dlg::job_succeeded(ok, cancelled)) return;
  doc::Document& d = *D();
  const int64_t n = job->audio.empty() ? 0 : static_cast<int64_t>(job->audio[0].size());
  const doc::Selection after{job->start, job->start + n, dlg::all_channels(d)};
  if (!d.replace(job->start, job->end - job->start, std::move(job->audio), "cmd.tempo", after)) {
    edit_failed();
    return;
  }
  wave_after_edit();
  if (job->tab >= 0 && job->tab < static_cast<int>(st().tabs.size()))
    carry_analysis(*st().tabs[static_cast<size_t>(job->tab)], *job, d.revision);
  set_status(fmt("status.tempo_done", dlg::format("%.1f", job->to)), 6000);
  redraw();
}

}  // namespace

bool TempoDlg::draw(float w, float h) {
  const Card c = begin_card(w, h, 600, 420, title_text("cmd.tempo"));
  const doc::Document& d = *D();
  int64_t start = 0, end = 0;
  int mask = 0;
  target_range(&start, &end, &mask);
  const bool whole = d.selection.start == d.selection.end;
  scope_line(c, whole ? i18n::T("fx.scope_file")
                      : fmt("fx.scope_selection", time_text(end - start, d.rate, true)));
  Rows rows = rows_of(c, kBelowScope);
  constexpr float kBpmW = 150;
  w_number("#tempo.from",
           field_of(next_row(&rows, kFieldRowH, 12), i18n::T("dlg.tempo_from"), kBpmW), &from, 30,
           300, 0.1f, 1, "BPM");
  w_number("#tempo.to", field_of(next_row(&rows, kFieldRowH, 16), i18n::T("dlg.tempo_to"), kBpmW),
           &to, 30, 300, 0.1f, 1, "BPM");
  w_radio("#tempo.mode", 0, next_row(&rows, 30, 4), i18n::T("dlg.tempo_keep_pitch"), &mode);
  w_radio("#tempo.mode", 1, next_row(&rows, 30, 14), i18n::T("dlg.tempo_turntable"), &mode);
  const double r = ratio();
  const double p = (static_cast<double>(to) / std::max(static_cast<double>(from), 1.0) - 1) * 100;
  const auto new_len = static_cast<int64_t>(static_cast<double>(end - start) * r);
  note(&rows, fmt("dlg.tempo_info", dlg::format("%+.2f %%", p), time_text(new_len, d.rate, true)),
       C()->text_dim);
  const bool differs = std::fabs(r - 1) > 0.0001;
  const Answer a = button_rule(c, {i18n::T("btn.apply"), i18n::T("cancel")}, differs);
  if (a == Answer::primary) apply();
  return a == Answer::stay;
}

double TempoDlg::ratio() const {
  return static_cast<double>(from) / std::max(static_cast<double>(to), 1.0);
}

void TempoDlg::apply() const {
  doc::Document& d = *D();
  int64_t start = 0, end = 0;
  int mask = 0;
  target_range(&start, &end, &mask);
  const double r = ratio();
  const auto n = static_cast<uint64_t>(static_cast<double>(end - start) * r);
  if (!d.ensure_ram(d.channels.size() * n * 12)) {
    edit_failed();
    return;
  }
  auto job = std::make_shared<TempoJob>();
  job->audio = d.copy(start, end - start, dlg::all_channels(d));
  job->start = start;
  job->end = end;
  job->ratio = r;
  job->to = to;
  job->whole_file = d.selection.start == d.selection.end;
  job->tab = st().active;
  const int rate = d.rate;
  const bool keep_pitch = mode == 0;
  start_job(
      title_text("cmd.tempo"),
      [job, rate, r, keep_pitch](const Progress& progress) {
        return ops::change_tempo(job->audio, rate, r, keep_pitch, progress);
      },
      [job](bool ok, bool cancelled) { tempo_done(job, ok, cancelled); });
}

void open_tempo_dialog() {
  auto d = std::make_unique<TempoDlg>();
  const float bpm = active_tab().bpm;
  if (bpm > 0) d->from = d->to = std::round(bpm * 10) / 10;
  push_dialog(std::move(d));
}

}  // namespace ui
