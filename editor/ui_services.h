// ui_services: the dialogs and file flows the editor opens or polls, reached by name. The
// dialogs library installs the real implementations at start-up (it includes the editor, never
// the reverse); until a slot is installed its call logs the request and shows nothing, so the
// editor and its tests run without any dialog.
// Threads: UI thread only. Every opener returns at once; what a dialog applies later goes through
// the editor's own operations.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/codec.h"
#include "core/ops.h"

struct SessionTab;

namespace ui {

struct Services {
  std::function<void()> open_mix_paste, open_insert_silence, open_settings, open_about, open_gain,
      open_normalize, open_fade, open_denoise, open_resample, open_stats, open_tempo, open_shortcuts,
      open_marker_list, open_crash_notice, take_noise_profile;
  std::function<void(int index)> open_marker_rename;
  std::function<void(std::optional<ops::Wave> wave)> open_generate;
  std::function<void(int kind, bool repeat)> open_effect;
  std::function<void(const std::string& title, const std::string& text)> open_message;
  std::function<void(const std::string& title, const std::string& text, const std::vector<std::string>& buttons,
                     std::function<void(int)> on_choice)>
      open_confirm;
  std::function<void(const std::string& path, const SessionTab* restore, bool from_session)> file_load;
  std::function<void(const std::string& path, const codec::ExportOptions& options, bool selection_only)> file_save;
  std::function<void()> file_open_dialog;
  std::function<void(bool selection_only)> file_save_as_dialog;
  std::function<bool()> file_dialog_pending;
  std::function<void()> poll_file_dialog, forget_after_save;
  std::function<void(std::function<void()> then)> ask_save_then;
};

// Replaces the installed implementations (empty slots fall back to the logging default).
void install_services(Services services);
const Services& services();

void open_mix_paste();
void open_insert_silence();
void open_settings();
void open_about();
void open_gain();
void open_normalize();
void open_fade();
void open_denoise();
void open_resample();
void open_stats();
void open_tempo();
void open_shortcuts();
void open_marker_list();
void open_marker_rename(int index);
// No wave: silence; else the tone or noise dialog with that wave chosen.
void open_generate(std::optional<ops::Wave> wave);
void open_effect(int kind, bool repeat);
void open_message(const std::string& title, const std::string& text);
void open_confirm(const std::string& title, const std::string& text, const std::vector<std::string>& buttons,
                  std::function<void(int)> on_choice);
void open_crash_notice();
void take_noise_profile();
void file_load(const std::string& path, const SessionTab* restore, bool from_session);
void file_save(const std::string& path, const codec::ExportOptions& options, bool selection_only);
void file_open_dialog();
void file_save_as_dialog(bool selection_only);
bool file_dialog_pending();
void poll_file_dialog();
void forget_after_save();
// Without an installed question: runs then at once unless the shown document is dirty.
void ask_save_then(std::function<void()> then);

}  // namespace ui
