// ovcrash system description: short labelled lines about the machine, read at the moment of the
// call from /etc/os-release, uname, the C library, /proc and /sys. Any thread; no state; a
// missing source gives a fallback text, never an error.
#pragma once

#include <string>
#include <vector>

namespace ovcrash {

std::vector<std::string> system_lines();
// How the program was installed, for the report header; "" when not known.
std::string package_line();
// One line per graphics adapter.
std::vector<std::string> gpu_lines();

}  // namespace ovcrash
