#include "core/logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>

#include "core/own_files.h"
#include "core/untrusted.h"

namespace logger {
namespace {

constexpr size_t kTailLines = 500;

// Never destroyed: detached threads (the crash mail) may still log while the process exits.
struct State {
  std::mutex m;
  std::string path;
  FILE* f = nullptr;
  std::deque<std::string> tail;
};

State& state() {
  static State* state = new State;
  return *state;
}

// A newline or escape sequence inside a message must not become a line of its own or reach a
// terminal that shows the log; what is left that could steer or reorder (C1 controls,
// bidirectional formatting, broken UTF-8) becomes visible.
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
  std::lock_guard<std::mutex> lock(state().m);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  std::string line = stamp;
  line += ' ';
  line += tag;
  line += ' ';
  line += untrusted::visible(escape_controls(message));
  state().tail.push_back(line);
  if (state().tail.size() > kTailLines) state().tail.pop_front();
  if (state().f) {
    std::fputs(line.c_str(), state().f);
    std::fputc('\n', state().f);
    std::fflush(state().f);
  }
}

}  // namespace

void init(const std::string& folder, const std::string& name) {
  std::lock_guard<std::mutex> lock(state().m);
  if (state().f) return;
  state().path = folder + "/" + name + ".log";
  // A link under the log's name is replaced, never written through; the log is the user's only.
  const int fd = own_files::open_file(state().path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  state().f = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
  if (fd >= 0 && !state().f) ::close(fd);
}

void shutdown() {
  std::lock_guard<std::mutex> lock(state().m);
  if (state().f) std::fclose(state().f);
  state().f = nullptr;
}

std::string file_path() {
  std::lock_guard<std::mutex> lock(state().m);
  return state().path;
}

void info(const std::string& message) { write("INFO ", message); }
void warn(const std::string& message) { write("WARN ", message); }
void error(const std::string& message) { write("ERROR", message); }

std::vector<std::string> tail(size_t n) {
  std::lock_guard<std::mutex> lock(state().m);
  const size_t count = n < state().tail.size() ? n : state().tail.size();
  return std::vector<std::string>(state().tail.end() - static_cast<std::ptrdiff_t>(count), state().tail.end());
}

}  // namespace logger
