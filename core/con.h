// con: console output of the console commands and the self-test, unbuffered to standard output.
// A failed write ends that one output silently. Main thread only. Text from a file or an
// argument goes through untrusted::printable first.
#pragma once

#include <string>

namespace con {

void print(const std::string& text);
void printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace con
