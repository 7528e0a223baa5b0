// The console commands that work on files, "--info", "--bpm" and "--convert", and the usage text.
// Each command gets the whole argument list and the position of its command word; the dispatch
// has made sure the arguments the command needs follow it. Output is German text on standard output (con); the result is the
// exit status. Main thread; no settings, lock or log file of the user is touched.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The usage text.
void print_usage();
// Format, length, levels, loudness and markers of args[index + 1].
int run_info(const std::vector<std::string>& args, size_t index);
// The tempo of args[index + 1].
int run_bpm(const std::vector<std::string>& args, size_t index);
// Converts args[index + 1] into args[index + 2], the format taken from its extension; the options
// "--bits", "--kbps" and "--quality" may stand anywhere in args.
int run_convert(const std::vector<std::string>& args, size_t index);
