// The silence and signal generator dialog: new audio of a chosen length inserted at the cursor
// or put in place of the selection.
#include <cmath>
#include <memory>
#include <new>

#include "core/ops.h"
#include "dialogs/dlg_internal.h"
#include "dialogs/ui_dialogs_edit.h"
#include "editor/ui_core_cmd.h"
#include "editor/ui_core_edit.h"
#include "editor/ui_core_view.h"
#include "editor/ui_services.h"
#include "settings/i18n.h"
#include "toolkit/ui_draw.h"
#include "toolkit/ui_widgets.h"

namespace ui {

namespace {

// The wave on the list's first row: the tone list starts at sine, the noise list at white.
int first_row_wave(bool tones) {
  return static_cast<int>(tones ? ops::Wave::sine : ops::Wave::white);
}

}  // namespace

bool Generate::draw(float w, float h) {
  const Card c = begin_card(w, h, 560, silence() ? 250 : 380, title_text(title_key()));
  rows(rows_of(c));
  const Answer a = button_rule(c, {i18n::T("btn.insert"), i18n::T("cancel")}, true);
  if (a == Answer::primary) return !insert();
  return a == Answer::stay;
}

const char* Generate::title_key() const {
  return silence() ? "cmd.gen_silence" : tone() ? "cmd.gen_tone" : "cmd.gen_noise";
}

void Generate::rows(Rows content) {
  constexpr float kNumberW = 160, kListW = 200;
  auto row = [&](const char* label_key, float field_w) {
    return field_of(next_row(&content, kFieldRowH, 14), i18n::T(label_key), field_w);
  };
  w_number("#gen.secs", row("dlg.duration", kNumberW), &seconds, 0.001f, 36000, 0.5f, 3, "s");
  if (silence()) return;
  if (tone()) {
    w_combo("#gen.wave", row("dlg.waveform", kListW),
            {i18n::T("wave.sine"), i18n::T("wave.square"), i18n::T("wave.saw"),
             i18n::T("wave.triangle")},
            &choice);
    w_number("#gen.freq", row("dlg.frequency", kNumberW), &freq, 1, 96000, 10, 1, "Hz");
  } else {
    w_combo("#gen.noise", row("dlg.noise_color", kListW),
            {i18n::T("noise.white"), i18n::T("noise.pink"), i18n::T("noise.brown")}, &choice);
  }
  w_number("#gen.level", row("dlg.level", kNumberW), &level, -96, 0, 1, 1, "dBFS");
}

// The new audio for the document; channels of zeros for silence.
Channels Generate::build(const doc::Document& d, int64_t frames) const {
  if (silence())
    return Channels(d.channels.size(), std::vector<float>(static_cast<size_t>(frames), 0.0f));
  const auto chosen = static_cast<ops::Wave>(first_row_wave(tone()) + choice);
  return ops::generate(chosen, dlg::channel_count(d), d.rate, frames, freq, level);
}

// True when the dialog is done (inserted, or the document refused); false keeps it open.
bool Generate::insert() const {
  Settings& s = dlg::prefs();
  s.gen_seconds = seconds;
  if (!silence()) {
    s.gen_freq = freq;
    s.gen_level = level;
  }
  if (!st().has_doc) run(cmd_new);
  doc::Document& d = *D();
  const int64_t frames = std::llround(static_cast<float>(d.rate) * seconds);
  if (!ram_for(3 * frames + dlg::doc_length(d), dlg::channel_count(d), 1)) return false;
  Channels audio;
  try {
    audio = build(d, frames);
  } catch (const std::bad_alloc&) {
    edit_failed();
    return false;
  }
  const doc::Selection sel = d.selection;
  const doc::Selection after{sel.start, sel.start + frames, dlg::all_channels(d)};
  if (!d.replace(sel.start, sel.end - sel.start, std::move(audio), title_key(), after)) {
    edit_failed();
    return true;
  }
  wave_after_edit();
  if (dlg::doc_length(d) == frames) wave_reset_view();
  set_status(title_text(title_key()), 4000);
  return true;
}

void open_generate_dialog(std::optional<ops::Wave> wave) {
  auto d = std::make_unique<Generate>();
  const Settings& s = dlg::prefs();
  d->wave = wave;
  d->seconds = s.gen_seconds;
  d->freq = s.gen_freq;
  d->level = s.gen_level;
  if (wave) d->choice = static_cast<int>(*wave) - first_row_wave(*wave < ops::Wave::white);
  push_dialog(std::move(d));
}

}  // namespace ui
