#include <cstdlib>

#include "core/own_files.h"
#include "core/paths.h"

namespace paths {
namespace {

std::string g_selftest_dir;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string user_dir(const char* xdg, const char* below_home, const char* fallback) {
  std::string dir;
  if (!env(xdg).empty())
    dir = env(xdg) + "/Orvantel";
  else if (!env("HOME").empty())
    dir = env("HOME") + below_home;
  else
    dir = fallback;
  own_files::make_private_folder(dir);
  return dir;
}

}  // namespace

std::string config_dir() {
  if (!g_selftest_dir.empty()) return g_selftest_dir;
  return user_dir("XDG_CONFIG_HOME", "/.config/Orvantel", ".Orvantel");
}

std::string cache_dir() {
  if (!g_selftest_dir.empty()) {
    const std::string dir = g_selftest_dir + "/cache";
    own_files::make_private_folder(dir);
    return dir;
  }
  return user_dir("XDG_CACHE_HOME", "/.cache/Orvantel", ".Orvantel-cache");
}

void set_config_dir_for_selftest(const std::string& folder) { g_selftest_dir = folder; }

const char* package_kind() {
  if (!env("SNAP").empty()) return "snap";
  if (!env("FLATPAK_ID").empty()) return "flatpak";
  if (!env("APPDIR").empty()) return "appimage";
  return "plain";
}

bool is_sandboxed() {
  const std::string kind = package_kind();
  return kind == "snap" || kind == "flatpak";
}

std::string display(const std::string& path) { return path; }

std::string system_language() {
  for (const char* name : {"ORVL_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string v = env(name);
    if (v.empty()) continue;
    for (char cut : {':', '.', '@'}) {
      const size_t at = v.find(cut);
      if (at != std::string::npos) v.resize(at);
    }
    if (v.size() > 1 && v != "C" && v != "POSIX") return v;
  }
  return "en";
}

}  // namespace paths
