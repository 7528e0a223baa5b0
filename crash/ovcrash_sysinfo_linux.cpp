// The system description: operating system, kernel, C library, processor, memory, session,
// installation and sound cards, and the graphics adapters, from the files of a root folder.
#include <dirent.h>
#include <gnu/libc-version.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "crash/ovcrash_sysinfo.h"
#include "crash/ovcrash_sysinfo_internal.h"

namespace ovcrash {
namespace sysinfo {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  // getenv returns null for an unset variable and a std::string must not be built from null, so
  // both unset and empty come out as "" and callers cannot tell them apart.
  return v ? std::string(v) : std::string();
}

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.pop_back();
  // A string of nothing but blanks was already emptied by the loop above, so start stays 0 and
  // substr returns "" without throwing.
  size_t start = 0;
  while (start < s.size() && (s[start] == ' ' || s[start] == '\t')) ++start;
  return s.substr(start);
}

bool read_file(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened leaves *out untouched, while an empty one sets it to "" before
  // false is returned.
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  *out = text.str();
  return !out->empty();
}

const char* package_kind() {
  // The order decides when several variables are set: SNAP wins over FLATPAK_ID, and that over
  // APPDIR.
  if (!env("SNAP").empty()) return "snap";
  if (!env("FLATPAK_ID").empty()) return "flatpak";
  if (!env("APPDIR").empty()) return "appimage";
  return "plain";
}

std::string os_value(const std::string& content, const std::string& key) {
  std::istringstream lines(content);
  std::string line;
  // The "=" and the match at the line's start keep keys apart: "ID" finds neither "ID_LIKE=debian"
  // nor "VERSION_ID=12".
  const std::string prefix = key + "=";
  while (std::getline(lines, line)) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::string value = line.substr(prefix.size());
    // Only the opening quote is tested and the last character goes with it: "12" in quotes has 4
    // characters and substr(1, 2) leaves 12. A value of one character is kept as it is.
    if (value.size() > 1 && (value[0] == '"' || value[0] == '\''))
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return "";
}

std::string os_line(const std::string& root) {
  const std::string kind = package_kind();
  // The host's own file where the sandbox exposes it.
  std::string first = "/etc/os-release", second = "/usr/lib/os-release";
  if (kind == "snap") {
    first = "/var/lib/snapd/hostfs/etc/os-release";
    second = "/var/lib/snapd/hostfs/usr/lib/os-release";
  } else if (kind == "flatpak") {
    first = "/run/host/os-release";
    second = "/run/host/usr/lib/os-release";
  }
  std::string content;
  // The second path is read only when the first is missing or empty. With PRETTY_NAME Ubuntu
  // 22.04, ID ubuntu, VERSION_ID 22.04 and ID_LIKE debian the line becomes "Ubuntu 22.04 (ubuntu
  // 22.04, like debian)".
  if (read_file(root + first, &content) || read_file(root + second, &content)) {
    std::string line = os_value(content, "PRETTY_NAME") + " (" + os_value(content, "ID");
    const std::string version = os_value(content, "VERSION_ID");
    const std::string like = os_value(content, "ID_LIKE");
    if (!version.empty()) line += " " + version;
    if (!like.empty()) line += ", like " + like;
    return line + ")";
  }
  // Reached when neither host file gave text. In a snap or flatpak these two paths describe the
  // sandbox, so the text says so; for the other kinds they are the paths that have just failed,
  // which leads to "unknown".
  if ((read_file(root + "/etc/os-release", &content) || read_file(root + "/usr/lib/os-release", &content)) &&
      kind != std::string("plain"))
    return "host not readable from the sandbox; sandbox: " + os_value(content, "PRETTY_NAME");
  return "unknown";
}

std::string cpu_line(const std::string& root) {
  std::string content;
  if (!read_file(root + "/proc/cpuinfo", &content)) return "unknown";
  std::istringstream lines(content);
  std::string line, model;
  long processors = 0;
  while (std::getline(lines, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // The key is trimmed because /proc/cpuinfo pads it with tabs before the colon. Cutting at the
    // first colon keeps later ones inside the value.
    const std::string key = trim(line.substr(0, colon));
    if (key == "processor") ++processors;
    if (key == "model name" && model.empty()) model = trim(line.substr(colon + 1));
  }
  if (model.empty()) model = "unknown";
  // The count comes from the running machine even when root is a fixture folder; the "processor"
  // entries counted above serve only when sysconf gives no usable number.
  long threads = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (threads < 1) threads = processors;
  return model + ", " + std::to_string(threads) + " threads";
}

namespace {

// Returns the number after key, or -1 when key is absent, so that a real 0 stays distinct. For
// "MemTotal:       8192000 kB" the blanks are skipped and the digits read up to the next blank,
// giving 8192000. The key must include its colon, since only blanks are skipped before the digits.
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

// Byte-wise ascending names of the DRM card entries ("card0", not "card0-HDMI-A-1" or
// "renderD128"); false when the folder cannot be opened.
bool drm_cards(const std::string& folder, std::vector<std::string>* names) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // rfind with position 0 is a prefix test: it looks at the start of the name only.
    if (name.rfind("card", 0) == 0 && name.find('-') == std::string::npos) names->push_back(name);
  }
  ::closedir(dir);
  // readdir gives no fixed order, so sorting keeps the report stable. Being byte-wise, it puts
  // "card10" before "card2".
  std::sort(names->begin(), names->end());
  return true;
}

std::string trimmed_file(const std::string& path) {
  std::string content;
  // The result can be ignored: content starts empty, so a missing file yields "", which gpu_lines
  // takes as "attribute absent".
  read_file(path, &content);
  return trim(content);
}

std::string driver_of(const std::string& device) {
  char target[512];
  // readlink writes no terminating zero, so the string below is built from the returned length.
  // device must end in "/", as the name is appended directly. A target ending in "/drivers/i915"
  // gives "i915".
  const ssize_t n = ::readlink((device + "driver").c_str(), target, sizeof target - 1);
  if (n < 0) return "?";
  const std::string link(target, static_cast<size_t>(n));
  const size_t slash = link.rfind('/');
  return slash == std::string::npos ? link : link.substr(slash + 1);
}

}  // namespace

std::string memory_line(const std::string& root) {
  std::string content;
  if (!read_file(root + "/proc/meminfo", &content)) return "unknown";
  const long long total = meminfo_kib(content, "MemTotal:");
  const long long available = meminfo_kib(content, "MemAvailable:");
  // The test rejects both a missing total (-1) and a total of 0, whereas an available value of 0
  // is still printed. The division drops the remainder: 16314468 KiB becomes 15932 MB.
  std::string line = total > 0 ? std::to_string(total / 1024) + " MB" : "unknown";
  if (available >= 0) line += ", available " + std::to_string(available / 1024) + " MB";
  return line;
}

std::string session_line() {
  auto or_unknown = [](const char* name) {
    const std::string v = env(name);
    return v.empty() ? std::string("?") : v;
  };
  std::string line = "Session: desktop " + or_unknown("XDG_CURRENT_DESKTOP") + ", type " +
                     or_unknown("XDG_SESSION_TYPE");
  // Both parts can appear together, since a Wayland session running Xwayland sets DISPLAY as well.
  if (!env("WAYLAND_DISPLAY").empty()) line += ", Wayland " + env("WAYLAND_DISPLAY");
  if (!env("DISPLAY").empty()) line += ", X " + env("DISPLAY");
  return line + ", lang " + or_unknown("LANG");
}

std::vector<std::string> alsa_cards(const std::string& root) {
  std::string content;
  // read_file is false for an empty file too, so "none" below means that the file had text but no
  // numbered line.
  if (!read_file(root + "/proc/asound/cards", &content)) return {"ALSA cards: not readable"};
  std::vector<std::string> lines;
  std::istringstream in(content);
  std::string line;
  // Each card takes two lines; the first begins with its number, the second (its long name)
  // with blanks.
  while (std::getline(in, line)) {
    line = trim(line);
    if (!line.empty() && line[0] >= '0' && line[0] <= '9') lines.push_back("ALSA card " + line);
  }
  if (lines.empty()) return {"ALSA cards: none"};
  return lines;
}

std::vector<std::string> gpu_lines(const std::string& root) {
  const std::string folder = root + "/sys/class/drm";
  std::vector<std::string> names;
  if (!drm_cards(folder, &names)) return {"GPUs: /sys/class/drm not readable"};
  std::vector<std::string> lines;
  for (const std::string& name : names) {
    const std::string d = folder + "/" + name + "/device/";
    // A card without these PCI files still gets its line, with nothing on either side of the
    // colon.
    std::string line = "GPU " + name + ": PCI " + trimmed_file(d + "vendor") + ":" + trimmed_file(d + "device");
    const std::string sub_vendor = trimmed_file(d + "subsystem_vendor");
    if (!sub_vendor.empty()) line += " (subsystem " + sub_vendor + ":" + trimmed_file(d + "subsystem_device") + ")";
    line += ", driver " + driver_of(d);
    if (trimmed_file(d + "boot_vga") == "1") line += ", boot_vga";
    lines.push_back(line);
  }
  if (lines.empty()) return {"GPUs: none in /sys/class/drm"};
  return lines;
}

std::vector<std::string> system_lines(const std::string& root) {
  // self_exe names the running program even when root is a fixture folder; only the package search
  // is done under root.
  return system_lines(root, package_line(root, self_exe()));
}

std::vector<std::string> system_lines(const std::string& root, const std::string& package) {
  std::vector<std::string> lines;
  lines.push_back("OS: " + os_line(root));
  struct utsname u {};
  // The kernel line is left out when uname fails. Like the glibc and session lines, it describes
  // the running system whatever root is.
  if (::uname(&u) == 0)
    lines.push_back(std::string("Kernel: ") + u.sysname + " " + u.release + " " + u.version + " " + u.machine);
  lines.push_back(std::string("glibc: ") + gnu_get_libc_version());
  lines.push_back("CPU: " + cpu_line(root));
  lines.push_back("RAM: " + memory_line(root));
  lines.push_back(session_line());
  lines.push_back("Package: " + package);
  for (const std::string& card : alsa_cards(root)) lines.push_back(card);
  return lines;
}

}  // namespace sysinfo

// An empty root leaves paths such as "/proc/meminfo" absolute, which means the machine itself.
std::vector<std::string> system_lines() { return sysinfo::system_lines(""); }

// The qualification and both arguments matter: the sysinfo overload with a single string takes it
// as the root folder, while this function's single string is the package text.
std::vector<std::string> system_lines(const std::string& package) { return sysinfo::system_lines("", package); }

std::vector<std::string> gpu_lines() { return sysinfo::gpu_lines(""); }

}  // namespace ovcrash
