// The console dispatch of the program entry: decides from the argument list (without the program
// name) whether one console command runs, runs it and gives its exit status (0 done, 1 failed,
// 2 wrong usage); nullopt leaves the arguments, file paths, to the editor. "--version",
// "--help"/"-h", "--selftest" and "--formats" win by presence in that order, the file commands by
// position; an unknown "--" option is wrong usage. Main thread; part of the executable only.
#pragma once

#include <optional>
#include <string>
#include <vector>

std::optional<int> run_console(const std::vector<std::string>& args);
