// The operating system, kernel, C library, processor and memory lines. The desktop, package and
// sound-card lines and the graphics adapters are not described yet.
#include <gnu/libc-version.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "crash/ovcrash_sysinfo.h"

namespace ovcrash {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.pop_back();
  size_t start = 0;
  while (start < s.size() && (s[start] == ' ' || s[start] == '\t')) ++start;
  return s.substr(start);
}

// Streams the whole file: /proc and /sys report a size of 0.
bool read_file(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  *out = text.str();
  return !out->empty();
}

const char* package_kind() {
  if (!env("SNAP").empty()) return "snap";
  if (!env("FLATPAK_ID").empty()) return "flatpak";
  if (!env("APPDIR").empty()) return "appimage";
  return "plain";
}

std::string os_value(const std::string& content, const std::string& key) {
  std::istringstream lines(content);
  std::string line;
  const std::string prefix = key + "=";
  while (std::getline(lines, line)) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::string value = line.substr(prefix.size());
    if (value.size() > 1 && (value[0] == '"' || value[0] == '\''))
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return "";
}

std::string os_line() {
  const std::string kind = package_kind();
  const char* first = "/etc/os-release";
  const char* second = "/usr/lib/os-release";
  if (kind == "snap") {
    first = "/var/lib/snapd/hostfs/etc/os-release";
    second = "/var/lib/snapd/hostfs/usr/lib/os-release";
  } else if (kind == "flatpak") {
    first = "/run/host/os-release";
    second = "/run/host/usr/lib/os-release";
  }
  std::string content;
  if (read_file(first, &content) || read_file(second, &content)) {
    std::string line = os_value(content, "PRETTY_NAME") + " (" + os_value(content, "ID");
    const std::string version = os_value(content, "VERSION_ID");
    const std::string like = os_value(content, "ID_LIKE");
    if (!version.empty()) line += " " + version;
    if (!like.empty()) line += ", like " + like;
    return line + ")";
  }
  if ((read_file("/etc/os-release", &content) || read_file("/usr/lib/os-release", &content)) &&
      kind != "plain")
    return "host not readable from the sandbox; sandbox: " + os_value(content, "PRETTY_NAME");
  return "unknown";
}

std::string cpu_line() {
  std::string content;
  if (!read_file("/proc/cpuinfo", &content)) return "unknown";
  std::istringstream lines(content);
  std::string line, model;
  long processors = 0;
  while (std::getline(lines, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = trim(line.substr(0, colon));
    if (key == "processor") ++processors;
    if (key == "model name" && model.empty()) model = trim(line.substr(colon + 1));
  }
  if (model.empty()) model = "unknown";
  long threads = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (threads < 1) threads = processors;
  return model + ", " + std::to_string(threads) + " threads";
}

long long meminfo_kib(const std::string& content, const char* key) {
  const size_t at = content.find(key);
  if (at == std::string::npos) return -1;
  size_t p = at + std::char_traits<char>::length(key);
  while (p < content.size() && content[p] == ' ') ++p;
  long long value = 0;
  while (p < content.size() && content[p] >= '0' && content[p] <= '9')
    value = value * 10 + (content[p++] - '0');
  return value;
}

std::string memory_line() {
  std::string content;
  if (!read_file("/proc/meminfo", &content)) return "unknown";
  const long long total = meminfo_kib(content, "MemTotal:");
  const long long available = meminfo_kib(content, "MemAvailable:");
  std::string line = total > 0 ? std::to_string(total / 1024) + " MB" : "unknown";
  if (available >= 0) line += ", available " + std::to_string(available / 1024) + " MB";
  return line;
}

}  // namespace

std::vector<std::string> system_lines() {
  std::vector<std::string> lines;
  lines.push_back("OS: " + os_line());
  struct utsname u {};
  if (::uname(&u) == 0)
    lines.push_back(std::string("Kernel: ") + u.sysname + " " + u.release + " " + u.version + " " +
                    u.machine);
  lines.push_back(std::string("glibc: ") + gnu_get_libc_version());
  lines.push_back("CPU: " + cpu_line());
  lines.push_back("RAM: " + memory_line());
  return lines;
}

std::string package_line() { return ""; }

std::vector<std::string> gpu_lines() { return {}; }

}  // namespace ovcrash
