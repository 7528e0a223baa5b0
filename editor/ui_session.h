// ui_session: the editor's session and open queue, its start-up entry points and the quit flow.
// Threads: UI thread only. Nothing here fails: a file that cannot be opened is reported in the
// status line or a message when its turn comes.
#pragma once

#include <string>

namespace ui {

// The open tabs into the settings, and the settings file written (end of the run).
void persist();
void restore_session();
void set_secondary_instance();
void queue_open_path(const std::string& path);
void open_path(const std::string& path);
void restore_session_step();
void set_crash_report(const std::string& text);
void show_message(const std::string& title, const std::string& text);
// Starts the quit flow; true when the frame loop was told to end.
bool request_quit();

}  // namespace ui
