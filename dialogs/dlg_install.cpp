// Puts the card dialogs into the editor's service slots.
#include "dialogs/ui_dialogs.h"
#include "dialogs/ui_dialogs_info.h"
#include "editor/ui_services.h"

namespace ui {

void install_dialogs() {
  Services s = services();
  s.open_message = open_message_dialog;
  s.open_confirm = open_confirm_dialog;
  s.open_gain = open_gain_dialog;
  s.open_normalize = open_normalize_dialog;
  s.open_fade = open_fade_dialog;
  s.open_insert_silence = [] { open_generate_dialog(std::nullopt); };
  s.open_generate = open_generate_dialog;
  s.open_mix_paste = open_mix_paste_dialog;
  s.open_stats = open_stats_dialog;
  s.open_tempo = open_tempo_dialog;
  s.open_resample = open_resample_dialog;
  s.open_settings = open_settings_dialog;
  s.open_about = open_settings_dialog;
  s.open_shortcuts = open_shortcuts_dialog;
  s.open_marker_list = open_marker_list_dialog;
  s.open_marker_rename = open_marker_rename_dialog;
  s.open_crash_notice = open_crash_notice_dialog;
  install_services(std::move(s));
}

}  // namespace ui
