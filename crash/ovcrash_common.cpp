#include "crash/ovcrash_common.h"

#include <sys/stat.h>

#include <mutex>
#include <thread>

#include "core/own_files.h"
#include "core/untrusted.h"
#include "crash/ovcrash_posix.h"
#include "crash/ovcrash_sysinfo.h"

namespace ovcrash {
namespace {

constexpr size_t kPendingLimit = 262144;
constexpr size_t kCrashLogLimit = 49152;
constexpr size_t kMailtoBodyLimit = 6000;
constexpr const char* kLogMarker = "Log (last lines before the crash):\n";

App g_app = {"App", "?", "?", "", "", nullptr, nullptr};
std::string g_prev_log;

std::string join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

void log_lines(const char* prefix, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) detail::log("INFO", prefix + line);
}

struct AudioRecord {
  std::mutex m;
  std::string last;
};

AudioRecord& audio_record() {
  static AudioRecord* record = new AudioRecord;  // never destroyed: threads may record until exit
  return *record;
}

struct StateBlocks {
  std::mutex m;
  std::vector<std::pair<std::string, std::string>> blocks;  // name, text; first-recorded order
};

StateBlocks& state_blocks() {
  static StateBlocks* blocks = new StateBlocks;
  return *blocks;
}

// True when a was modified after b.
bool newer(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::lstat(a.c_str(), &sa) != 0 || ::lstat(b.c_str(), &sb) != 0) return false;
  if (sa.st_mtim.tv_sec != sb.st_mtim.tv_sec) return sa.st_mtim.tv_sec > sb.st_mtim.tv_sec;
  return sa.st_mtim.tv_nsec > sb.st_mtim.tv_nsec;
}

// What the mail thread owns: nothing of it is shared with the rest of the program.
struct Mail {
  std::string report;
  std::vector<std::string> attachments;
  std::string crash_log;
};

void mail_thread(const Mail& mail) {
  const App* app = detail::app();
  const std::string recipient = app->recipient ? app->recipient : "";
  std::string body = "Attached: crash report and log files. The same follows as text.\n\n" + mail.report;
  if (!mail.crash_log.empty()) body += "\n=== crash_log.txt (log of the crashed run) ===\n" + mail.crash_log;
  // The report quotes names from the system and an older log: the mail program shows them.
  body = untrusted::visible_lines(body);
  const std::string subject = detail::subject();
  if (detail::compose_with_attachments(recipient, subject, body, mail.attachments)) {
    detail::log("INFO", "Crash report: mail composed with " + std::to_string(mail.attachments.size()) +
                            " attachments");
    return;
  }
  detail::open_uri("mailto:" + recipient + "?subject=" + detail::url_encode(subject) + "&body=" +
                   detail::url_encode(
                       detail::mail_body(untrusted::visible_lines(mail.report), kMailtoBodyLimit)));
  const std::string report = report_path();
  const size_t slash = report.find_last_of("/\\");
  if (slash != std::string::npos) detail::open_uri(detail::folder_uri(report.substr(0, slash)));
  detail::log("WARN", "Crash report: no way to attach files - opened mailto and the folder");
}

}  // namespace

void send(const std::string& log_path) {
  Mail mail;
  detail::file_read(report_path(), &mail.report, kPendingLimit);
  // A link under one of these names would hand the mail program whatever it points at.
  auto attachable = [](const std::string& path) {
    if (!own_files::is_link(path)) return detail::file_exists(path);
    detail::log("WARN", "Crash report: a link, not attached: " + path);
    return false;
  };
  for (const std::string& path : {report_path(), crash_log_path()}) {
    const std::string sent = detail::sent_name(path);
    if (attachable(path) && detail::file_rename(path, sent)) mail.attachments.push_back(sent);
  }
  if (!log_path.empty() && attachable(log_path)) mail.attachments.push_back(log_path);
  for (const std::string& path : mail.attachments)
    if (path.find("crash_log") != std::string::npos) detail::file_read(path, &mail.crash_log, kCrashLogLimit);
  std::thread(mail_thread, std::move(mail)).detach();
}

void record_system() {
  const std::string package = package_line();
  detail::set_header_package(package);
  const std::vector<std::string> lines = system_lines(package);
  log_lines("System: ", lines);
  set_context(Context::system, join(lines));
}

void record_graphics(const std::vector<std::string>& lines) {
  std::vector<std::string> all = gpu_lines();
  all.insert(all.end(), lines.begin(), lines.end());
  log_lines("Graphics: ", all);
  set_context(Context::graphics, join(all));
}

void record_audio(const std::vector<std::string>& lines) {
  const std::string text = join(lines);
  AudioRecord& record = audio_record();
  std::lock_guard<std::mutex> lock(record.m);
  if (text == record.last) return;
  record.last = text;
  log_lines("Audio: ", lines);
  set_context(Context::audio, text);
}

void record_state(const std::string& name, const std::vector<std::string>& lines) {
  std::string block;
  for (const std::string& line : lines) block += "  " + line + "\n";
  StateBlocks& state = state_blocks();
  std::lock_guard<std::mutex> lock(state.m);
  bool found = false;
  for (auto& entry : state.blocks) {
    if (entry.first != name) continue;
    entry.second = block;
    found = true;
    break;
  }
  if (!found) state.blocks.emplace_back(name, block);
  std::string text;
  for (const auto& entry : state.blocks) text += entry.first + ":\n" + entry.second;
  set_context(Context::app_state, text);
}

std::string rotate_log(const std::string& path) {
  const std::string target = path + ".1";
  g_prev_log.clear();
  // A link in the log's place is no log of ours: removed, so it is neither kept nor mailed.
  if (own_files::is_link(path)) {
    own_files::remove(path);
    detail::log("WARN", "Removed a link in place of the log: " + path);
  } else if (detail::file_exists(path) && detail::file_rename(path, target)) {
    g_prev_log = target;
  }
  return g_prev_log;
}

bool pending(std::string* text) {
  std::string report;
  if (own_files::is_link(report_path())) {
    detail::log("WARN", "Crash report is a link, not read: " + report_path());
    return false;
  }
  if (!detail::file_read(report_path(), &report, kPendingLimit) || report.empty()) return false;
  const std::string copy = crash_log_path();
  // A copy made for an earlier report belongs to another run: a crash of the run that made it
  // wrote the report anew, and that run's log is the one to keep beside it.
  if (!g_prev_log.empty() && (!detail::file_exists(copy) || newer(report_path(), copy)))
    detail::file_copy(g_prev_log, copy);
  if (text) *text = report;
  return true;
}

void discard() {
  detail::file_remove(report_path());
  detail::file_remove(crash_log_path());
}

namespace detail {

void set_app(const App& app) { g_app = app; }

const App* app() { return &g_app; }

void log(const std::string& level, const std::string& message) {
  if (g_app.log) g_app.log(level, message);
}

std::string subject() {
  auto text = [](const char* t) { return std::string(t ? t : ""); };
  return text(g_app.name) + " " + text(g_app.version) + " (Build " + text(g_app.build) + ") crash report";
}

std::string mail_body(const std::string& report, size_t limit) {
  std::string text = report;
  const size_t marker = text.find(kLogMarker);
  if (marker != std::string::npos && text.size() > limit) {
    const size_t marker_end = marker + std::char_traits<char>::length(kLogMarker);
    const size_t from = std::min(text.size(), marker_end + (text.size() - limit) + 8);
    const size_t line_end = text.find('\n', from);
    if (line_end != std::string::npos) text = text.substr(0, marker_end) + "[...]" + text.substr(line_end);
  }
  if (text.size() > limit) text = text.substr(0, limit) + "\n[...]";
  return text;
}

std::string url_encode(const std::string& text, bool keep_slash) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~' || (keep_slash && c == '/');
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string sent_name(const std::string& path) {
  const size_t txt = path.rfind(".txt");
  if (txt == std::string::npos) return path + "-sent";
  return path.substr(0, txt) + "-sent.txt";
}

}  // namespace detail
}  // namespace ovcrash
