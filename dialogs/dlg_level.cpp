// The gain dialog (a fixed amount with the peak before and after) and the normalisation dialog
// (to a peak or a loudness target).
#include <cmath>
#include <memory>

#include "dialogs/dlg_internal.h"
#include "dialogs/ui_dialogs_edit.h"
#include "editor/ui_core_edit.h"
#include "editor/ui_core_text.h"
#include "settings/i18n.h"
#include "toolkit/ui_draw.h"
#include "toolkit/ui_widgets.h"

namespace ui {

namespace {

constexpr float kSilent = -144;
// The gain slider starts nearer the label than a field does.
constexpr float kSliderX = 200;

}  // namespace

bool Gain::draw(float w, float h) {
  const Card c = begin_card(w, h, 560, 280, title_text("cmd.gain"));
  Rows rows = rows_of(c);
  const gfx::Rect amount = next_row(&rows, kFieldRowH, 16);
  w_slider("#gain.db", field_of(amount, i18n::T("dlg.gain_amount"), c.w - kSliderX, kSliderX),
           &gain_db, -48, 48, 0, db1, false);
  const float after = peak_db + gain_db;
  const bool clips = after > 0;
  note(&rows,
       fmt("dlg.peak_before_after", dlg::format("%+.1f dB", peak_db),
           dlg::format("%+.1f dB", after)),
       clips ? C()->warning : C()->text_dim);
  if (clips) note(&rows, i18n::T("dlg.will_clip"), C()->warning);
  const Answer a = button_rule(c, {i18n::T("btn.apply"), i18n::T("cancel")}, true);
  if (a == Answer::primary) apply();
  return a == Answer::stay;
}

void Gain::apply() const {
  dlg::prefs().gain_db = gain_db;
  const float db = gain_db;
  process_selection(
      "cmd.gain",
      [db](Channels& ch, int, const Progress&) {
        ops::gain(ch, db);
        return true;
      },
      false);
}

bool Normalize::draw(float w, float h) {
  const Card c = begin_card(w, h, 600, 380, title_text("cmd.normalize"));
  Rows rows = rows_of(c);
  const gfx::Rect modes = next_row(&rows, 30, 20);
  w_radio("#norm.mode", 0, split_row(modes, 0, 2), i18n::T("dlg.norm_peak"), &mode);
  w_radio("#norm.mode", 1, split_row(modes, 1, 2), i18n::T("dlg.norm_loudness"), &mode);
  if (mode == 0)
    peak_rows(rows);
  else
    loudness_rows(rows);
  const bool can_apply = mode == 0 || measured.lufs > kSilent;
  const Answer a = button_rule(c, {i18n::T("btn.apply"), i18n::T("cancel")}, can_apply);
  if (a == Answer::primary) apply();
  return a == Answer::stay;
}

float Normalize::loudest() const {
  return std::max(measured.peak_db[0], measured.channels >= 2 ? measured.peak_db[1] : kSilent);
}

void Normalize::peak_rows(Rows rows) {
  w_number("#norm.peak", field_of(next_row(&rows, kFieldRowH, 12), i18n::T("dlg.target_peak"), 140),
           &target_peak, -60, 0, 0.1f, 1, "dBFS");
  w_check("#norm.indep", next_row(&rows, 30, 14), i18n::T("dlg.norm_independent"), &independent);
  note(&rows, fmt("dlg.current_peak", db_text(loudest())), C()->text_dim);
}

void Normalize::loudness_rows(Rows rows) {
  w_number("#norm.lufs", field_of(next_row(&rows, kFieldRowH, 12), i18n::T("dlg.target_lufs"), 140),
           &target_lufs, -60, 0, 0.5f, 1, "LUFS");
  gfx::text_wrapped(next_row(&rows, 40, 4), i18n::T("dlg.lufs_hint"), 12, C()->text_dim,
                    gfx::Align::left);
  const bool known = measured.lufs > kSilent;
  note(&rows, fmt("dlg.current_lufs", known ? dlg::format("%.1f LUFS", measured.lufs) : "\u2014"),
       C()->text_dim);
  if (known && target_lufs - measured.lufs + loudest() > 0)
    note(&rows, i18n::T("dlg.will_clip"), C()->warning);
}

void Normalize::apply() const {
  Settings& s = dlg::prefs();
  s.norm_mode = mode;
  s.norm_peak = target_peak;
  s.norm_lufs = target_lufs;
  s.norm_indep = independent;
  if (mode == 1) {
    const float lufs = target_lufs;
    // No measurable loudness at run time: the audio stays as it was and the step reports failure.
    process_selection(
        "cmd.normalize",
        [lufs](Channels& ch, int rate, const Progress&) {
          return !std::isnan(ops::normalize_loudness(ch, rate, lufs));
        },
        false);
    return;
  }
  const float peak = target_peak;
  const bool indep = independent;
  process_selection(
      "cmd.normalize",
      [peak, indep](Channels& ch, int, const Progress&) {
        ops::normalize_peak(ch, peak, indep);
        return true;
      },
      false);
}

void open_gain_dialog() {
  auto d = std::make_unique<Gain>();
  d->gain_db = dlg::prefs().gain_db;
  int64_t start = 0, end = 0;
  int mask = 0;
  target_range(&start, &end, &mask);
  const float p = D()->peak(start, end - start, mask);
  const float db = p > 0 ? 20 * std::log10(p) : kSilent;
  d->peak_db = db > kSilent ? db : kSilent;
  push_dialog(std::move(d));
}

void open_normalize_dialog() {
  auto d = std::make_unique<Normalize>();
  const Settings& s = dlg::prefs();
  d->mode = s.norm_mode;
  d->target_peak = s.norm_peak;
  d->target_lufs = s.norm_lufs;
  d->independent = s.norm_indep;
  int64_t start = 0, end = 0;
  int mask = 0;
  target_range(&start, &end, &mask);
  d->measured = dlg::measure_in_place(*D(), start, end, mask);
  push_dialog(std::move(d));
}

}  // namespace ui
