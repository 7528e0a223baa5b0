// The dialog and file-flow services: installed implementations, else a logged no-op.
#include "editor/ui_services.h"

#include <utility>

#include "core/logger.h"
#include "editor/ui_core.h"
#include "editor/ui_core_text.h"

namespace ui {

namespace {

Services g_services;

void not_installed(const char* what, const std::string& detail = "") {
  logger::info(std::string("No dialog for ") + what +
               (detail.empty() ? "" : ": " + log_text(detail)));
}

// Calls the slot when installed, else logs the request.
template <class Slot, class... Args>
void call(const Slot& slot, const char* what, Args&&... args) {
  if (slot)
    slot(std::forward<Args>(args)...);
  else
    not_installed(what);
}

}  // namespace

void install_services(Services services) { g_services = std::move(services); }
const Services& services() { return g_services; }

void open_mix_paste() { call(g_services.open_mix_paste, "open_mix_paste"); }
void open_insert_silence() { call(g_services.open_insert_silence, "open_insert_silence"); }
void open_settings() { call(g_services.open_settings, "open_settings"); }
void open_about() { call(g_services.open_about, "open_about"); }
void open_gain() { call(g_services.open_gain, "open_gain"); }
void open_normalize() { call(g_services.open_normalize, "open_normalize"); }
void open_fade() { call(g_services.open_fade, "open_fade"); }
void open_denoise() { call(g_services.open_denoise, "open_denoise"); }
void open_resample() { call(g_services.open_resample, "open_resample"); }
void open_stats() { call(g_services.open_stats, "open_stats"); }
void open_tempo() { call(g_services.open_tempo, "open_tempo"); }
void open_shortcuts() { call(g_services.open_shortcuts, "open_shortcuts"); }
void open_marker_list() { call(g_services.open_marker_list, "open_marker_list"); }
void open_marker_rename(int index) { call(g_services.open_marker_rename, "open_marker_rename", index); }
void open_generate(std::optional<ops::Wave> wave) {
  call(g_services.open_generate, "open_generate", wave);
}
void open_effect(int kind, bool repeat) { call(g_services.open_effect, "open_effect", kind, repeat); }
void open_crash_notice() { call(g_services.open_crash_notice, "open_crash_notice"); }
void take_noise_profile() { call(g_services.take_noise_profile, "take_noise_profile"); }
void file_open_dialog() { call(g_services.file_open_dialog, "file_open_dialog"); }
void file_save_as_dialog(bool selection_only) {
  call(g_services.file_save_as_dialog, "file_save_as_dialog", selection_only);
}
void poll_file_dialog() {
  if (g_services.poll_file_dialog) g_services.poll_file_dialog();  // every frame: nothing to log
}
void forget_after_save() {
  if (g_services.forget_after_save) g_services.forget_after_save();
}
bool file_dialog_pending() { return g_services.file_dialog_pending && g_services.file_dialog_pending(); }

// What the user was told or asked goes into the log too, so a report shows what they saw.
void open_message(const std::string& title, const std::string& text) {
  if (g_services.open_message) {
    logger::info("Message: " + log_text(title + ": " + text));
    g_services.open_message(title, text);
  } else {
    not_installed("open_message", title + ": " + text);
  }
}

void open_confirm(const std::string& title, const std::string& text, const std::vector<std::string>& buttons,
                  std::function<void(int)> on_choice) {
  if (g_services.open_confirm) {
    logger::info("Question: " + log_text(title + ": " + text));
    g_services.open_confirm(title, text, buttons, std::move(on_choice));
  } else {
    not_installed("open_confirm", title + ": " + text);
  }
}

void file_load(const std::string& path, const SessionTab* restore, bool from_session) {
  if (g_services.file_load)
    g_services.file_load(path, restore, from_session);
  else
    not_installed("file_load", path);
}

void file_save(const std::string& path, const codec::ExportOptions& options, bool selection_only) {
  if (g_services.file_save)
    g_services.file_save(path, options, selection_only);
  else
    not_installed("file_save", path);
}

void ask_save_then(std::function<void()> then) {
  if (g_services.ask_save_then) {
    g_services.ask_save_then(std::move(then));
    return;
  }
  if (st().has_doc && !st().tabs.empty() && D()->dirty) {
    not_installed("ask_save_then");  // nobody can ask: keep the unsaved document
    return;
  }
  if (then) then();
}

}  // namespace ui
