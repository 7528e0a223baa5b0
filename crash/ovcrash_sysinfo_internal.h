// ovcrash system description, internal: the pieces behind system_lines, package_line and
// gpu_lines, shared by the module's files and reached by its tests. Every function that reads
// system files takes the root folder they are found under ("" for the machine itself, a fixture
// folder in the tests). No state; any thread; a missing source gives a fallback text.
#pragma once

#include <string>
#include <vector>

namespace ovcrash::sysinfo {

// The variable's value; "" when unset or empty.
std::string env(const char* name);
// Without trailing blanks, tabs and line feeds and without leading blanks and tabs.
std::string trim(std::string s);
// The whole file, streamed (/proc and /sys report a size of 0); true when opened and not empty.
bool read_file(const std::string& path, std::string* out);
// "snap", "flatpak", "appimage" or "plain", from the environment.
const char* package_kind();

// The value of key in an os-release text: the first line "key=...", one pair of quotes removed.
std::string os_value(const std::string& content, const std::string& key);
std::string os_line(const std::string& root);
std::string cpu_line(const std::string& root);
std::string memory_line(const std::string& root);
// "Session: desktop ..., type ...[, Wayland ...][, X ...], lang ..." from the environment.
std::string session_line();
// One "ALSA card " line per card, or "ALSA cards: none" / "ALSA cards: not readable".
std::vector<std::string> alsa_cards(const std::string& root);
// One "GPU cardN: ..." line per DRM card, or one fixed line.
std::vector<std::string> gpu_lines(const std::string& root);
std::vector<std::string> system_lines(const std::string& root);
// The same with the Package line's text given.
std::vector<std::string> system_lines(const std::string& root, const std::string& package);

// The target of /proc/self/exe; "" when it cannot be read.
std::string self_exe();
// The installation text for an executable at exe (Package line, report header).
std::string package_line(const std::string& root, const std::string& exe);
// "deb " + package [+ " " + version] when a dpkg list file under root holds exe, else "".
std::string from_dpkg(const std::string& root, const std::string& exe, const std::string& name);
// True when some line of the file (without its line feed) equals line.
bool list_has(const std::string& path, const std::string& line);

}  // namespace ovcrash::sysinfo
