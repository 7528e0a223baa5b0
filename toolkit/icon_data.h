// icon_data: the program's logo, a 128 x 128 PNG held in memory (the window icon, the welcome
// page and the about dialog paint it). Generated at configure time from toolkit/logo.png.
// Threads: constant data, any thread. Failure: none.
#pragma once

#include <cstddef>

namespace icon_data {

extern const unsigned char kPng[];
extern const size_t kPngSize;

}  // namespace icon_data
