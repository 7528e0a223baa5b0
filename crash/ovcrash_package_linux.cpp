// How the program was installed: snap, Flatpak, AppImage, or the distribution package (dpkg, rpm
// or pacman database) that owns the executable.
#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "crash/ovcrash_common.h"
#include "crash/ovcrash_posix.h"
#include "crash/ovcrash_sysinfo.h"
#include "crash/ovcrash_sysinfo_internal.h"

namespace ovcrash {
namespace sysinfo {
namespace {

constexpr int kRpmTimeoutMs = 3000;
constexpr size_t kRpmOutputBytes = 255;

std::string flatpak_text(const std::string& root) {
  std::string text = "flatpak " + env("FLATPAK_ID");
  std::string info;
  if (!read_file(root + "/.flatpak-info", &info)) return text;
  std::istringstream lines(info);
  std::string line;
  // Every such line counts, in whichever section it stands.
  while (std::getline(lines, line)) {
    if (line.rfind("branch=", 0) == 0) text += " branch " + line.substr(7);
    if (line.rfind("app-commit=", 0) == 0) text += " commit " + line.substr(11, 12);
  }
  return text;
}

// The first ".list" file of the dpkg info folder that holds exe, without ".list"; "" for none.
std::string scan_dpkg_lists(const std::string& info, const std::string& exe) {
  DIR* dir = ::opendir(info.c_str());
  if (!dir) return "";
  std::string owner;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".list") != 0) continue;
    if (list_has(info + "/" + name, exe)) {
      owner = name.substr(0, name.size() - 5);
      break;
    }
  }
  ::closedir(dir);
  return owner;
}

std::string dpkg_version(const std::string& status, const std::string& package) {
  std::ifstream in(status);
  std::string line;
  bool in_stanza = false;
  // Only a Version line after the package's own Package line counts.
  while (std::getline(in, line)) {
    if (line.rfind("Package: ", 0) == 0) in_stanza = line.substr(9) == package;
    if (in_stanza && line.rfind("Version: ", 0) == 0) return line.substr(9);
  }
  return "";
}

// rpm is asked with a time-out, so a hanging database never holds up the start.
std::string from_rpm(const std::string& root, const std::string& exe) {
  const std::string rpm = root + "/usr/bin/rpm";
  if (::access(rpm.c_str(), X_OK) != 0) return "";
  std::string out;
  const int status = detail::run_program({rpm, "-qf", "--qf", "%{NAME} %{VERSION}-%{RELEASE}", exe},
                                         kRpmTimeoutMs, &out, kRpmOutputBytes);
  out = trim(out);
  if (status != 0 || out.empty() || out.find("not owned") != std::string::npos) return "";
  return "rpm " + out;
}

std::string from_pacman(const std::string& root, const std::string& exe) {
  const std::string local = root + "/var/lib/pacman/local";
  if (exe.empty() || ::access(local.c_str(), R_OK) != 0) return "";
  DIR* dir = ::opendir(local.c_str());
  if (!dir) return "";
  const std::string sought = exe.substr(1);  // the lists hold paths relative to the root
  std::string owner;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    if (list_has(local + "/" + name + "/files", sought)) {
      owner = "arch " + name;
      break;
    }
  }
  ::closedir(dir);
  return owner;
}

std::string owner_of(const std::string& root, const std::string& exe) {
  std::string owner;
  if (::access((root + "/var/lib/dpkg/status").c_str(), R_OK) == 0) {
    const App* app = detail::app();
    owner = from_dpkg(root, exe, app->id ? app->id : "");
  }
  if (owner.empty()) owner = from_rpm(root, exe);
  if (owner.empty()) owner = from_pacman(root, exe);
  return owner.empty() ? "unpackaged" : owner;
}

}  // namespace

bool list_has(const std::string& path, const std::string& line) {
  std::ifstream in(path, std::ios::binary);
  std::string entry;
  while (std::getline(in, entry))
    if (entry == line) return true;
  return false;
}

std::string from_dpkg(const std::string& root, const std::string& exe, const std::string& name) {
  const std::string info = root + "/var/lib/dpkg/info";
  std::string owner;
  if (!name.empty())
    for (const std::string& candidate : {name, name + ":amd64", name + ":arm64"})
      if (list_has(info + "/" + candidate + ".list", exe)) {
        owner = candidate;
        break;
      }
  if (owner.empty()) owner = scan_dpkg_lists(info, exe);
  if (owner.empty()) return "";
  const std::string package = owner.substr(0, owner.find(':'));
  const std::string version = dpkg_version(root + "/var/lib/dpkg/status", package);
  return "deb " + package + (version.empty() ? "" : " " + version);
}

std::string self_exe() {
  char path[1024];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n < 0 ? std::string() : std::string(path, static_cast<size_t>(n));
}

std::string package_line(const std::string& root, const std::string& exe) {
  const std::string kind = package_kind();
  if (kind == "snap")
    return "snap " + env("SNAP_INSTANCE_NAME") + " " + env("SNAP_VERSION") + " rev " + env("SNAP_REVISION");
  if (kind == "flatpak") return flatpak_text(root);
  if (kind == "appimage") return "appimage " + env("APPIMAGE");
  return owner_of(root, exe) + " (" + exe + ")";
}

}  // namespace sysinfo

std::string package_line() { return sysinfo::package_line("", sysinfo::self_exe()); }

}  // namespace ovcrash
