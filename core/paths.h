// paths: the per-user configuration and cache folders (created 0700 on every call, an existing one
// of this user narrowed to 0700, recomputed from the environment each time), the self-test
// redirection, the package kind and the system language.
#pragma once

#include <string>

namespace paths {

std::string config_dir();
std::string cache_dir();
// From now on config_dir() is folder and cache_dir() is folder + "/cache". Main thread, before
// any other thread exists.
void set_config_dir_for_selftest(const std::string& folder);
// "snap", "flatpak", "appimage" or "plain".
const char* package_kind();
bool is_sandboxed();
std::string display(const std::string& path);
// A language code from ORVL_LANG, LANGUAGE, LC_ALL, LC_MESSAGES, LANG; "en" when none gives one.
std::string system_language();

}  // namespace paths
