// crash_handler: the program's one door to the crash library, called by name only from the
// executable (its entry and start-up); the libraries that report here get these calls handed in.
// install() is the first call of the program; the start-up then rotates the log, names the log and
// report paths, records the system and picks up the report of the last run. UI thread unless said
// otherwise; no state here.
#pragma once

#include <string>
#include <vector>

namespace crash_handler {

// Installs the fatal-signal handler with the program's record (ORVL_* of build_info.h, the crash
// mail addressed to ORVL_CONTACT). open_uri opens the mail's fallback address and the report
// folder, from the mail thread; the program passes the window shell's opener, which applies its
// own checks (null: the library starts xdg-open itself). Cannot fail.
void install(void (*open_uri)(const std::string& uri) = nullptr);
// The log file a report quotes the tail of.
void set_log_path(const std::string& path);
// Reports live in the folder of path (paths::config_dir() when path has no "/"); an early report
// is moved there.
void set_report_path(const std::string& path);
std::string report_path();
// True when the last run left a report; its text goes to *text.
bool pending_report(std::string* text);
// Deletes the report and the copied log.
void clear_report();
// Renames an existing log at path to path + ".1" and remembers it as the previous run's log.
void rotate_log(const std::string& path);
// Logs the system description ("System: ...") and keeps it for a report.
void record_system();
void record_graphics(const std::vector<std::string>& lines);
// Any thread (the sound engine's device-list thread).
void record_audio(const std::vector<std::string>& lines);
void record_state(const std::string& name, const std::vector<std::string>& lines);
// Sends the pending report with the copied and the current log through the user's mail program,
// on a thread of its own; returns at once.
void send_report();

}  // namespace crash_handler
