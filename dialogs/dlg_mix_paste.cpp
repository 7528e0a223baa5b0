// The mix-paste dialog: the two gains of a mixed paste and the predicted peak of the result.
#include <algorithm>
#include <cmath>
#include <memory>

#include "core/ops.h"
#include "dialogs/dlg_internal.h"
#include "dialogs/ui_dialogs_edit.h"
#include "editor/ui_core_edit.h"
#include "editor/ui_core_text.h"
#include "settings/i18n.h"
#include "toolkit/ui_draw.h"
#include "toolkit/ui_widgets.h"

namespace ui {

namespace {

// The clipboard's length at the document's rate.
int64_t clip_frames(const doc::Document& d) {
  const doc::Clip& clip = doc::clipboard();
  const int64_t n = clip.channels.empty() ? 0 : static_cast<int64_t>(clip.channels[0].size());
  return n * d.rate / std::max(1, clip.rate);
}

}  // namespace

bool MixPaste::draw(float w, float h) {
  if (clip_db != used_clip_db || base_db != used_base_db) predict();
  const doc::Document& d = *D();
  const Card c = begin_card(w, h, 620, 330, title_text("cmd.paste_mix_dlg"));
  scope_line(c, fmt("dlg.mix_at", time_text(d.selection.start, d.rate, true),
                    time_text(clip_frames(d), d.rate, true)));
  Rows rows = rows_of(c, kBelowScope);
  // The sliders start where the label box ends.
  const gfx::Rect clip_row = next_row(&rows, kFieldRowH, 14);
  w_slider("#mix.clip", field_of(clip_row, i18n::T("dlg.mix_clip_level"), c.w - kLabelW, kLabelW),
           &clip_db, -24, 6, 0, db1, false);
  const gfx::Rect base_row = next_row(&rows, kFieldRowH, 18);
  w_slider("#mix.base", field_of(base_row, i18n::T("dlg.mix_base_level"), c.w - kLabelW, kLabelW),
           &base_db, -24, 6, 0, db1, false);
  const bool clips = peak_db > 0;
  note(&rows, fmt("dlg.mix_peak", db_text(peak_db)), clips ? C()->warning : C()->text_dim);
  if (clips) note(&rows, i18n::T("dlg.will_clip"), C()->warning);
  const Answer a = button_rule(c, {i18n::T("btn.insert"), i18n::T("cancel")}, true);
  if (a == Answer::primary) do_paste(PasteMode::mix, clip_db, base_db);
  return a == Answer::stay;
}

namespace {

// Sample i of channel c of the clip as doc::fit_channels brings it to n channels, computed in
// the same order, so that the prediction equals the paste without a copy of the clip.
float fitted(const Channels& clip, size_t n, size_t c, size_t i) {
  if (clip.size() == n) return clip[c][i];
  if (n == 2) return clip[0][i];
  const float g = 1.0f / static_cast<float>(clip.size());
  float v = 0.0f;
  for (const auto& ch : clip) v += ch[i] * g;
  return v;
}

}  // namespace

// The peak of clip x gain(clip) + document x gain(base) where they overlap, the clip alone past
// the document's end. Both are read in place: a long clip or document needs no copy here.
void MixPaste::predict() {
  const doc::Document& d = *D();
  const Channels& clip = doc::clipboard().channels;
  // The channel count doc::fit_channels gives.
  const size_t channels = clip.empty() || clip.size() == d.channels.size() ? d.channels.size() : d.channels.size() == 2 ? 2 : 1;
  const int64_t n = clip.empty() ? 0 : static_cast<int64_t>(clip[0].size());
  const int64_t p = std::max<int64_t>(d.selection.start, 0), room = dlg::doc_length(d) - p;
  const int64_t overlap = room < 0 ? 0 : std::min(room, n);
  const float gc = ops::db_to_gain(clip_db), gb = ops::db_to_gain(base_db);
  float m = 0;
  for (size_t c = 0; c < channels; ++c) {
    for (int64_t i = 0; i < n; ++i) {
      const auto k = static_cast<size_t>(i);
      const float cc = fitted(clip, channels, c, k);
      const float v = i < overlap ? cc * gc + d.channels[c][static_cast<size_t>(p + i)] * gb : cc * gc;
      m = std::max(m, std::fabs(v));
    }
  }
  peak_db = ops::gain_to_db(m);
  used_clip_db = clip_db;
  used_base_db = base_db;
}

void open_mix_paste_dialog() { push_dialog(std::make_unique<MixPaste>()); }

}  // namespace ui
