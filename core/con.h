// con: console output of the console commands and the self-test, unbuffered to standard output.
// A failed write ends that one output silently. Main thread only.
#pragma once

#include <string>

namespace con {

void print(const std::string& text);
void printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// text from a file or an argument, safe to print: control characters (C0, DEL, C1), the
// bidirectional overrides and isolates, and every byte that is not part of valid UTF-8 become "?".
std::string printable(const std::string& text);

}  // namespace con
