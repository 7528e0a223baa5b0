// ovcrash system description: short labelled lines about the machine, read at the moment of the
// call from the os-release files, uname, the C library, /proc, /sys, the environment and the
// package databases (rpm is asked with a 3 s time-out). Any thread; no state; a missing source
// gives a fallback text, never an error.
#pragma once

#include <string>
#include <vector>

namespace ovcrash {

std::vector<std::string> system_lines();
// The same with the Package line's text given (a package search can read many files).
std::vector<std::string> system_lines(const std::string& package);
// How the program was installed: "snap ...", "flatpak ...", "appimage ...", or the owning package
// (or "unpackaged") followed by the executable's path in parentheses.
std::string package_line();
// One line per graphics adapter (raw PCI ids, driver, boot flag), or one fixed line.
std::vector<std::string> gpu_lines();

}  // namespace ovcrash
