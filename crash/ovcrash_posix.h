// ovcrash capture: the fatal-signal handler and the report file it writes, the report and log
// paths, the context slots, and the small file functions of the library.
// The handler writes only from fixed buffers filled beforehand: everything it quotes (names,
// paths, the environment values of the header, the slots) is copied here in normal context.
// install, set_log_file, set_report_dir and detail::set_header_package run on the main thread
// during start-up; set_context may run on any thread, one writer per slot at a time.
#pragma once

#include <string>
#include <vector>

#include "crash/ovcrash_common.h"

namespace ovcrash {

// Keeps app and installs the handler for SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL and SIGTRAP.
// Until set_report_dir the report goes to the early path "<runtime folder>/<name>_crash.txt".
// Called once per process.
void install(const App& app);
// The log whose last 2500 bytes a report quotes (at most 1023 bytes of path are kept).
void set_log_file(const std::string& path);
// Reports go to folder + "/crash_report.txt" from now on; a report at the earlier path that is a
// regular file of this user is moved there.
void set_report_dir(const std::string& folder);
std::string report_path();
// The copied log "crash_log.txt" beside the report.
std::string crash_log_path();
// Publishes text (cut to 2047 bytes) as slot's section; an empty text removes the section.
// Slots above 3 are ignored.
void set_context(int slot, const std::string& text);

namespace detail {

// The installation line of the report header (at most 511 bytes).
void set_header_package(const std::string& line);
bool file_exists(const std::string& path);
bool file_rename(const std::string& from, const std::string& to);
void file_remove(const std::string& path);
// Byte copy; false when either file cannot be opened or the source is empty.
bool file_copy(const std::string& from, const std::string& to);
// The file's first bytes, read in 4096-byte chunks while fewer than limit are held; false (out
// untouched) when it cannot be opened.
bool file_read(const std::string& path, std::string* out, size_t limit);
// "file://" and the folder, percent-encoded but for "/".
std::string folder_uri(const std::string& folder);
// Runs argv[0] (a path, or a name looked up along the search path) with argv, no shell. With out,
// its standard output up to limit bytes goes there and its standard error is discarded; without,
// both are the caller's. Waits at most timeout_ms (kNoTimeLimit: as long as it runs), then kills
// it. Returns its exit status, or -1 when it could not be started, ended by a signal or was
// killed for taking too long.
constexpr int kNoTimeLimit = -1;
int run_program(const std::vector<std::string>& argv, int timeout_ms, std::string* out, size_t limit);
// Opens uri through the record's callback, else with a detached xdg-open; never waits for it.
void open_uri(const std::string& uri);

}  // namespace detail
}  // namespace ovcrash
