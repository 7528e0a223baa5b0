// Shared by the settings text's two halves: the general keys and the effect number lists.
// Numbers are written with six significant digits and read in the "C" locale, whatever the
// user's locale.
#pragma once

#include <map>
#include <string>

#include "settings/settings.h"

namespace settings {

std::string format_number(double v);
// strtod in the "C" locale; true when something was consumed and the result is finite.
bool parse_number(const std::string& text, double* out);

void write_fx(std::string* text, const Settings& s);
void read_fx(const std::map<std::string, std::string>& m, Settings* s);

}  // namespace settings
