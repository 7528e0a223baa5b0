// ui_core_cmd: the editor's command table (ids 1 to 110 shared by menus, toolbar, shortcuts,
// the welcome page and the dialogs) with each command's key, shortcuts, toolbar place, enabling
// rule and check rule; and the dispatcher ui::run that carries a command out.
// Threads: UI thread only. The rules read ui::State, the active document, the sound engine's
// state and the settings at the moment of asking.
// Failure: a disabled or unknown command is ignored without a message; the steps report their own
// failures (memory refused, an edit that failed inside the document, a failed undo or redo).
#pragma once

#include <array>
#include <string>

namespace ui {

// Unscoped: a command id is an int wherever it travels (tables, shortcuts, run, the log), and
// the numbers are fixed.
enum Cmd : int {
  cmd_new = 1, cmd_open, cmd_save, cmd_save_as, cmd_save_selection, cmd_close, cmd_quit,
  cmd_recent_0, cmd_recent_1, cmd_recent_2, cmd_recent_3, cmd_recent_4, cmd_recent_5, cmd_recent_6,
  cmd_recent_7, cmd_recent_8, cmd_recent_9, cmd_clear_recent, cmd_undo, cmd_redo, cmd_cut, cmd_copy,
  cmd_paste, cmd_paste_over, cmd_paste_mix, cmd_paste_mix_dlg, cmd_paste_new, cmd_delete, cmd_trim,
  cmd_insert_silence, cmd_select_all, cmd_select_none, cmd_select_left, cmd_select_right,
  cmd_select_both, cmd_select_to_start, cmd_select_to_end, cmd_settings, cmd_zoom_in, cmd_zoom_out,
  cmd_zoom_sel, cmd_zoom_all, cmd_vzoom_in, cmd_vzoom_out, cmd_vzoom_reset, cmd_follow, cmd_theme_dark,
  cmd_theme_light, cmd_tab_next, cmd_tab_prev, cmd_gain, cmd_normalize, cmd_fade_in, cmd_fade_out,
  cmd_fade_dialog, cmd_silence, cmd_reverse, cmd_invert, cmd_dc, cmd_noise_profile, cmd_denoise,
  cmd_resample, cmd_stats, cmd_fx_eq, cmd_fx_tube, cmd_fx_limiter, cmd_fx_studio, cmd_fx_repeat,
  cmd_ch_ltor, cmd_ch_rtol, cmd_ch_swap, cmd_ch_to_mono, cmd_ch_to_stereo, cmd_ch_keep_l,
  cmd_ch_keep_r, cmd_gen_silence, cmd_gen_tone, cmd_gen_noise, cmd_play, cmd_pause, cmd_play_sel,
  cmd_play_between, cmd_stop, cmd_loop, cmd_record, cmd_home, cmd_end, cmd_back, cmd_forward,
  cmd_mark_add, cmd_mark_prev, cmd_mark_next, cmd_mark_delete, cmd_mark_rename, cmd_mark_clear,
  cmd_mark_list, cmd_select_between, cmd_shortcuts, cmd_about, cmd_log, cmd_bpm, cmd_tempo,
  cmd_show_kicks, cmd_snap_off, cmd_snap_kick, cmd_snap_1, cmd_snap_2, cmd_snap_4, cmd_snap_8,
  cmd_snap_16,
};
constexpr int kCmdCount = 110;

// One shortcut: key code (characters by their code, named keys from 256) and modifier bits
// (1 Ctrl, 2 Shift, 4 Alt).
struct ShortcutRow {
  int id;
  int key;
  int mods;
};
// One toolbar button: its command, icon (ui::IconId) and a group gap before it.
struct ToolRow {
  int id;
  int icon;
  bool gap;
};

// The shortcuts and the toolbar in their order, drawn from the command table.
extern const std::array<ShortcutRow, 48> kShortcuts;
extern const std::array<ToolRow, 25> kTools;

// The command's translation key; "" for the recent-file ids 8 to 17 and unknown ids.
const char* cmd_key(int id);
bool cmd_enabled(int id);
bool cmd_checked(int id);
// The text of the command's first shortcut ("Ctrl+Shift+S"), "" when it has none.
std::string cmd_shortcut(int id);
// The command of the shortcut with exactly this key and these modifiers, 0 when none.
int cmd_for_key(int key, int mods);
// A toolbar tooltip: the command's title and, when it has one, its shortcut.
std::string tip_for_cmd(int id);

// Carries out the command when it is enabled.
void run(int id);

}  // namespace ui
