// The statistics dialog: peak, RMS, DC and clipped samples per channel and the loudness of the
// target range, measured once when it opens.
#include <algorithm>
#include <memory>

#include "core/ops.h"
#include "dialogs/dlg_internal.h"
#include "dialogs/ui_dialogs_edit.h"
#include "editor/ui_core_edit.h"
#include "editor/ui_core_text.h"
#include "settings/i18n.h"
#include "settings/theme.h"
#include "toolkit/ui_draw.h"

namespace ui {

namespace {

// The values' row right of the label column, and its label.
gfx::Rect values_of(const gfx::Rect& row, float lw, const char* key) {
  label({row.x, row.y, lw - 8, row.h}, i18n::T(key));
  return {row.x + lw, row.y, row.w - lw, row.h};
}

// Wide enough for the longest label (and at least 200), but never more than 55 % of the content.
float label_width(float content_w) {
  float widest = 0;
  for (const char* k : {"stat.peak", "stat.rms", "stat.dc", "stat.clipped", "stat.lufs"})
    widest = std::max(widest, gfx::text_width(i18n::T(k), 14, false));
  return std::min(std::max(widest + 16, 200.0f), 0.55f * content_w);
}

}  // namespace

bool Stats::draw(float w, float h) {
  const Card c = begin_card(w, h, 600, 420, title_text("cmd.stats"));
  gfx::text({c.x, c.y - 12, c.w, 20},
            i18n::T(from_selection ? "dlg.stats_selection" : "dlg.stats_file"), 12, C()->text_dim,
            gfx::Align::left, false, true);
  const int n = measured.channels;
  const int columns = std::max(n, 1);
  const float lw = label_width(c.w);
  Rows rows = rows_of(c, 16);
  const gfx::Rect head = next_row(&rows, 24, 10);
  for (int i = 0; i < n; ++i)
    gfx::text(split_row({head.x + lw, head.y, head.w - lw, head.h}, i, columns),
              i18n::T(n == 1   ? "ch.mono"
                      : i == 0 ? "ch.left"
                               : "ch.right"),
              14, i == 0 ? theme::left_color() : theme::right_color(), gfx::Align::center, true,
              true);
  // Each row's rule sits in the gap under it.
  constexpr float kLineH = 26, kRuleDown = 30, kLineGap = 10;
  auto row = [&](const char* key, auto value_of) {
    const gfx::Rect r = next_row(&rows, kLineH, kLineGap);
    const gfx::Rect values = values_of(r, lw, key);
    for (int i = 0; i < n; ++i)
      gfx::text(split_row(values, i, columns), value_of(i), 14, C()->text_strong,
                gfx::Align::center, false, true);
    gfx::line(r.x, r.y + kRuleDown, r.x + r.w, r.y + kRuleDown, C()->border, 1);
  };
  row("stat.peak", [&](int i) { return db_text(measured.peak_db[i]); });
  row("stat.rms", [&](int i) { return db_text(measured.rms_db[i]); });
  row("stat.dc", [&](int i) { return dlg::format("%.3f %%", 100.0 * measured.dc[i]); });
  row("stat.clipped", [&](int i) { return std::to_string(measured.clipped[i]); });
  gfx::text(values_of(next_row(&rows, kLineH), lw, "stat.lufs"),
            measured.lufs > -144 ? dlg::format("%.1f LUFS", measured.lufs) : std::string("\u2014"),
            14, C()->text_strong, gfx::Align::center, true, true);
  return button_rule(c, {i18n::T("close")}, true) == Answer::stay;
}

void open_stats_dialog() {
  auto d = std::make_unique<Stats>();
  int64_t start = 0, end = 0;
  int mask = 0;
  target_range(&start, &end, &mask);
  doc::Document& doc = *D();
  d->from_selection = doc.selection.start != doc.selection.end;
  // A refused check shows "err.ram" beneath the dialog, which opens with the empty measurement.
  if (ram_for(end - start, dlg::channel_count(doc), 1))
    d->measured = dlg::measure_in_place(doc, start, end, dlg::all_channels(doc));
  push_dialog(std::move(d));
}

}  // namespace ui
