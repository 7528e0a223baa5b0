#include "core/logger.h"

#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>

namespace logger {
namespace {

constexpr size_t kTailLines = 500;

std::mutex g_m;
std::string g_path;
FILE* g_f = nullptr;
std::deque<std::string> g_tail;

// A newline or escape sequence inside a message must not become a line of its own or reach a
// terminal that shows the log.
std::string escape_controls(const std::string& message) {
  std::string out;
  out.reserve(message.size());
  for (unsigned char c : message) {
    if (c >= 0x20 && c != 0x7F) {
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

void write(const char* tag, const std::string& message) {
  std::lock_guard<std::mutex> lock(g_m);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  std::string line = stamp;
  line += ' ';
  line += tag;
  line += ' ';
  line += escape_controls(message);
  g_tail.push_back(line);
  if (g_tail.size() > kTailLines) g_tail.pop_front();
  if (g_f) {
    std::fputs(line.c_str(), g_f);
    std::fputc('\n', g_f);
    std::fflush(g_f);
  }
}

}  // namespace

void init(const std::string& folder, const std::string& name) {
  std::lock_guard<std::mutex> lock(g_m);
  if (g_f) return;
  g_path = folder + "/" + name + ".log";
  g_f = std::fopen(g_path.c_str(), "we");
}

void shutdown() {
  std::lock_guard<std::mutex> lock(g_m);
  if (g_f) std::fclose(g_f);
  g_f = nullptr;
}

std::string file_path() {
  std::lock_guard<std::mutex> lock(g_m);
  return g_path;
}

void info(const std::string& message) { write("INFO ", message); }
void warn(const std::string& message) { write("WARN ", message); }
void error(const std::string& message) { write("ERROR", message); }

std::vector<std::string> tail(size_t n) {
  std::lock_guard<std::mutex> lock(g_m);
  const size_t count = n < g_tail.size() ? n : g_tail.size();
  return std::vector<std::string>(g_tail.end() - static_cast<std::ptrdiff_t>(count), g_tail.end());
}

}  // namespace logger
