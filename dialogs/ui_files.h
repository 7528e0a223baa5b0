// ui_files: how files get in and out of the editor: loading into a tab, saving through a
// temporary file, the open and save-as choosers (desktop portal, else the built-in browser), the
// export options dialog and the question to save before an action that would lose changes. The
// editor reaches them through its service slots (file_load, file_save, the choosers, the poll,
// ask_save_then); install_file_flows fills those slots.
// Threads: UI thread only. Decoding and encoding run as the editor's one background job; the job
// holds shared records of its own, never a dialog.
// Units: frames (int64), bytes; numbers shown as mebibytes.
// Failure: a failed load or save opens the message "err.title" with the codec's key, a cancelled
// job shows "status.cancelled"; a failed or cancelled save never touches the target file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/codec.h"

struct SessionTab;

namespace ui {
namespace files {

// ---- loading ----
void load(const std::string& path, const SessionTab* restore, bool from_session);
// Text after the last '/' or '\' (the whole path without one).
std::string name_of(const std::string& path);
// Text before the last '/' or '\'; "" without one, or when the only one comes first.
std::string dir_of(const std::string& path);
// The message for a codec failure "key|detail" on path (the detail goes only to the log).
void show_codec_error(const std::string& error, const std::string& path);

// ---- saving ----
void save(const std::string& path, const codec::ExportOptions& options, bool selection_only);
// The continuation run once after the next successful save.
extern std::function<void()> g_after_save;
void forget_after_save();

// ---- choosers ----
void open_dialog();
std::vector<std::string> split_globs(const char* globs);
void poll_dialog();
bool dialog_pending();
void save_as_dialog(bool selection_only);
std::string suggested_name(bool selection_only);
void save_chosen(std::string path, bool selection_only, bool confirmed);
void open_export_options(const std::string& path, codec::Format format, bool selection_only);
void open_builtin_browser(bool save, const std::string& name, bool selection);

// ---- save before continuing ----
void ask_save_then(std::function<void()> then);

}  // namespace files

// Puts the file flows into the editor's service slots, keeping the slots other modules filled.
void install_file_flows();

}  // namespace ui
