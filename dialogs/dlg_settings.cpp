// The settings dialog: preferences that take effect when touched, the memory figures of the
// active document, and the about column; closing writes the settings file.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "core/codec.h"
#include "core/sysmem.h"
#include "dialogs/dlg_internal.h"
#include "dialogs/ui_dialogs_info.h"
#include "editor/ui_core_cmd.h"
#include "editor/ui_core_text.h"
#include "settings/i18n.h"
#include "settings/theme.h"
#include "toolkit/ui_draw.h"
#include "toolkit/ui_widgets.h"

namespace ui {

namespace {

constexpr float kRow = 34, kToggleH = 32;

std::string mib(uint64_t bytes) { return std::to_string(bytes >> 20); }

// The dark / light switch; a click runs the theme command, also on the active half.
void theme_switch(float xc, float y, float c) {
  const gfx::Rect r{xc, y, 0.58f * c, kRow};
  gfx::fill_round_rect(r, 8, C()->field);
  const gfx::Rect halves[2] = {{xc, y, 0.29f * c, kRow}, {xc + 0.29f * c, y, 0.29f * c, kRow}};
  const int active = theme::dark() ? 0 : 1;
  const gfx::Rect& a = halves[active];
  gfx::fill_round_rect({a.x + 3, a.y + 3, a.w - 6, a.h - 6}, 6, theme::with_alpha(C()->accent, 0.85f));
  const char* keys[2] = {"theme_dark", "theme_light"};
  const uint32_t on_ink[2] = {0xff1b1300u, 0xffffffffu};
  for (int i = 0; i < 2; ++i)
    gfx::text(halves[i], i18n::T(keys[i]), 14, i == active ? on_ink[i] : C()->text_dim, gfx::Align::center,
              i == active, true);
  if (clicked(id_of("#set.dark", 0), halves[0])) run(cmd_theme_dark);
  if (clicked(id_of("#set.light", 0), halves[1])) run(cmd_theme_light);
}

// The two drop-downs of the recording format; a pick writes the setting.
void format_row(SettingsDlg& d, float xc, float y, float c) {
  std::vector<std::string> rate_items;
  for (int r : d.rates) rate_items.push_back(std::to_string(r) + " Hz");
  if (w_combo("#set.rate", {xc, y, 0.29f * c - 4, kRow}, rate_items, &d.rate_index))
    dlg::prefs().rec_rate = d.rates[static_cast<size_t>(d.rate_index)];
  const std::vector<std::string> ch_items = {i18n::T("ch.mono"), i18n::T("ch.stereo")};
  if (w_combo("#set.ch", {xc + 0.29f * c + 4, y, 0.29f * c - 4, kRow}, ch_items, &d.channels_index))
    dlg::prefs().rec_channels = d.channels_index == 0 ? 1 : 2;
}

// Undo figures of the active document and the free memory; returns the free-memory line's top.
float memory_lines(float x0, float y6, float c) {
  const doc::Document* d = D();
  const std::string usage =
      d ? fmt("dlg.undo_usage", std::to_string(d->undo_steps.size()), mib(d->undo_ram + d->redo_ram),
              mib(d->disk_bytes))
        : fmt("dlg.undo_usage", "0", "0", "0");
  const float h = gfx::wrapped_height(usage, 12, c);
  gfx::text_wrapped({x0, y6, c, h + 2}, usage, 12, C()->text_dim, gfx::Align::left);
  const float y7 = y6 + h + 6;
  gfx::text({x0, y7, c, 20}, fmt("dlg.ram_free", mib(sysmem::available_ram()), "", ""), 12, C()->text_dim,
            gfx::Align::left, false, true);
  return y7;
}

}  // namespace

SettingsDlg::SettingsDlg() : rates{44100, 48000, 88200, 96000} {
  const Settings& s = dlg::prefs();
  const auto it = std::find(rates.begin(), rates.end(), s.rec_rate);
  rate_index = it == rates.end() ? 0 : static_cast<int>(it - rates.begin());
  channels_index = s.rec_channels == 1 ? 0 : 1;
}

bool SettingsDlg::draw(float w, float h) {
  gfx::fill_rect({0, 0, w, h}, C()->scrim);
  const float cw = std::min(w - 30, 900.0f), ch = std::min(h - 30, 620.0f);
  const float x = std::round((w - cw) / 2), y = std::round((h - ch) / 2);
  card({x, y, cw, ch});
  const float x0 = x + 28, c = cw / 2 - 44, xc = x0 + 0.42f * c;
  Settings& s = dlg::prefs();
  gfx::text({x0, y + 24, c, 28}, i18n::T("settings"), 18, C()->text_strong, gfx::Align::left, true, true);

  Rows rows{x0, y + 70, c};
  // The labels take the row's left 40 %.
  auto row_label = [&](const gfx::Rect& row, const char* key) {
    label({row.x, row.y, 0.4f * c, row.h}, i18n::T(key));
  };
  const gfx::Rect language = next_row(&rows, kRow, 12);
  row_label(language, "language");
  w_lang_button("#set.lang", {xc, language.y, 0.58f * c, kRow});
  const gfx::Rect appearance = next_row(&rows, kRow, 12);
  row_label(appearance, "appearance");
  theme_switch(xc, appearance.y, c);
  const gfx::Rect format = next_row(&rows, kRow, 18);
  row_label(format, "dlg.new_format");
  format_row(*this, xc, format.y, c);
  bool follow = s.follow;
  if (w_toggle("#set.follow", next_row(&rows, kToggleH, 10), i18n::T("cmd.follow"), &follow))
    run(cmd_follow);
  bool monitor = s.in_preview;
  if (w_toggle("#set.mon", next_row(&rows, kToggleH, 20), i18n::T("dev.monitor"), &monitor))
    s.in_preview = monitor;
  const float y7 = memory_lines(rows.x, rows.y, c);
  if (!codec::mp3_encoder_available())
    gfx::text_wrapped({x0, y7 + 30, c, 60}, i18n::T("about.no_lame"), 12, C()->warning, gfx::Align::left);

  gfx::line(x + cw / 2, y + 24, x + cw / 2, y + ch - 70, C()->border, 1);
  about_column(x + cw / 2 + 20, cw / 2 - 48, y + 24, y + ch - 70);

  const std::string close = i18n::T("close");
  const float b = gfx::text_width(close, 14, true) + 40;
  const bool closed = w_button("#set.close", {x + cw - 24 - b, y + ch - 54, b, 36}, close, true, true);
  if (closed || esc() || enter()) {
    settings::save(s);
    return false;
  }
  return true;
}

void open_settings_dialog() { push_dialog(std::make_unique<SettingsDlg>()); }

}  // namespace ui
