// ovcrash: the crash library. It knows nothing of the program except the application record it is
// installed with (names, version, build, recipient, id, a log and an open-address callback), which
// it copies once and keeps for the life of the process.
// This header: the record, the report's context slots and their recording functions, log rotation,
// the pending report of the last run and its discard. Recording functions may run on any thread
// (record_audio and record_state serialise themselves); rotate_log, pending and discard belong to
// the UI thread. Log lines leave the library only through the record's callback ("INFO"/"WARN").
#pragma once

#include <string>
#include <vector>

namespace ovcrash {

// Plain record copied by value: the texts point at NUL-terminated texts of static lifetime.
struct App {
  const char* name;
  const char* version;
  const char* build;
  const char* recipient;
  const char* id;
  void (*log)(const std::string& level, const std::string& message);  // null: no logging
  void (*open_uri)(const std::string& uri);  // null: the library starts xdg-open itself
};

// The report's four context slots; each is a section of the report when not empty. Ints: they
// are the slot numbers set_context takes.
struct Context {
  enum : int { graphics = 0, audio = 1, system = 2, app_state = 3 };
};

// The system description: logged as "System: " lines and published in the System slot; the
// installation line also goes into the report header. Called once at start, never fails.
void record_system();
// The graphics adapters followed by lines, logged as "Graphics: " and published in the Graphics slot.
void record_graphics(const std::vector<std::string>& lines);
// Logs ("Audio: ") and publishes lines only when they differ from the last ones recorded.
void record_audio(const std::vector<std::string>& lines);
// Replaces (or appends) the named block of application state; all blocks go into the AppState slot.
void record_state(const std::string& name, const std::vector<std::string>& lines);

// Renames an existing log at path to path + ".1" and remembers it as the previous run's log.
// Returns that path, or "" when nothing was rotated.
std::string rotate_log(const std::string& path);
// True when a non-empty report waits (its first 256 KiB go to *text when text is not null); the
// previous run's log is then copied to crash_log_path() unless that file exists already.
bool pending(std::string* text);
// Deletes the report and the copied log; failures are ignored.
void discard();
// Gives the report and the copied log their "-sent" names and, on a detached thread, has a mail
// to the recipient composed with them and log_path (the current log, "" for none) attached; when
// no mail program takes attachments, opens a "mailto:" address with the shortened report and the
// report's folder. UI thread; returns at once.
void send(const std::string& log_path);

namespace detail {

void set_app(const App& app);
// Never null; before set_app a record named "App", version and build "?", no callbacks.
const App* app();
// Calls the record's log callback when one is set.
void log(const std::string& level, const std::string& message);

// name + " " + version + " (Build " + build + ") crash report".
std::string subject();
// report cut to at most limit bytes for a "mailto:" body: the oldest quoted log lines go first
// ("[...]" in their place), else the end ("\n[...]").
std::string mail_body(const std::string& report, size_t limit);
// Every byte but the RFC 3986 unreserved characters as "%XX"; keep_slash also keeps "/".
std::string url_encode(const std::string& text, bool keep_slash = false);
// The path with ".txt" (its last occurrence) replaced by "-sent.txt", else path + "-sent".
std::string sent_name(const std::string& path);
// Hands the composition with its attachments to a mail program (ovcrash_mail_linux): the default
// one when it is Thunderbird, the desktop's Email portal, or xdg-email. Mail thread.
bool compose_with_attachments(const std::string& address, const std::string& subject,
                              const std::string& body, const std::vector<std::string>& attachments);

}  // namespace detail
}  // namespace ovcrash
