#include "crash/ovcrash_common.h"

#include <mutex>

#include "crash/ovcrash_posix.h"
#include "crash/ovcrash_sysinfo.h"

namespace ovcrash {
namespace {

constexpr size_t kPendingLimit = 262144;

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

}  // namespace

void record_system() {
  detail::set_header_package(package_line());
  const std::vector<std::string> lines = system_lines();
  log_lines("System: ", lines);
  set_context(System, join(lines));
}

void record_graphics(const std::vector<std::string>& lines) {
  std::vector<std::string> all = gpu_lines();
  all.insert(all.end(), lines.begin(), lines.end());
  log_lines("Graphics: ", all);
  set_context(Graphics, join(all));
}

void record_audio(const std::vector<std::string>& lines) {
  const std::string text = join(lines);
  AudioRecord& record = audio_record();
  std::lock_guard<std::mutex> lock(record.m);
  if (text == record.last) return;
  record.last = text;
  log_lines("Audio: ", lines);
  set_context(Audio, text);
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
  set_context(AppState, text);
}

std::string rotate_log(const std::string& path) {
  const std::string target = path + ".1";
  g_prev_log.clear();
  if (detail::file_exists(path) && detail::file_rename(path, target)) g_prev_log = target;
  return g_prev_log;
}

bool pending(std::string* text) {
  std::string report;
  if (!detail::file_read(report_path(), &report, kPendingLimit) || report.empty()) return false;
  const std::string copy = crash_log_path();
  if (!g_prev_log.empty() && !detail::file_exists(copy)) detail::file_copy(g_prev_log, copy);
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

}  // namespace detail
}  // namespace ovcrash
