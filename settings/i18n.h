// i18n: the texts of the interface in 83 languages. Resolves the language setting (a code, or
// "auto" for the desktop's language) to one of the tables and looks keys up by binary search
// (at most nine comparisons, no allocation once a language is in effect). set_language, language, effective_language, rtl and T belong to the UI
// thread; languages() may be called from any thread. Every text T returns is a constant that
// stays valid for the whole run.
#pragma once

#include <string>
#include <vector>

namespace i18n {

struct Language {
  std::string code;
  std::string name;  // the language's own name
  bool rtl = false;
};

// Stores the setting ("auto" when code is empty) and puts the resolved language into effect:
// the code itself, or for "auto" paths::system_language(); "-" counts as "_", then the part
// before the first "_" is tried; English when nothing matches.
void set_language(const std::string& code);

// The setting as last stored; "auto" before the first set_language.
const std::string& language();

// The code of the language in effect; "en" before the first set_language.
const std::string& effective_language();

// The language in effect is written right to left (ar, fa, he, ps, ur).
bool rtl();

// The text of key in the language in effect; key itself (the same pointer) when the key is
// unknown, "" for a null key. The first call before any set_language resolves "auto".
const char* T(const char* key);

// The 83 languages in the display order of the language grid.
const std::vector<Language>& languages();

// The version line from the text of "about_version": the first "%s" becomes version, the
// second build; anything else stays as written. Never used as a printf format, so a faulty
// translation cannot read arguments that are not there.
std::string fill_version(const char* text, const std::string& version, const std::string& build);

}  // namespace i18n
