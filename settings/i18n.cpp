#include "settings/i18n.h"

#include <cstring>

#include "core/paths.h"
#include "settings/i18n_data.h"

namespace i18n {

namespace {

std::string g_setting = "auto";
std::string g_code = "en";
const i18n_data::Lang* g_lang = nullptr;

const i18n_data::Lang* find_code(const std::string& code) {
  for (const auto& row : i18n_data::LANGS)
    if (code == row.code) return &row;
  return nullptr;
}

const i18n_data::Lang* resolve(const std::string& code) {
  if (code.empty()) return nullptr;
  std::string copy = code;
  for (char& c : copy)
    if (c == '-') c = '_';
  if (const auto* row = find_code(copy)) return row;
  const size_t underscore = copy.find('_');
  if (underscore == std::string::npos) return nullptr;
  return find_code(copy.substr(0, underscore));
}

}  // namespace

void set_language(const std::string& code) {
  g_setting = code.empty() ? "auto" : code;
  const auto* row = resolve(g_setting == "auto" ? paths::system_language() : g_setting);
  if (!row) row = find_code("en");
  g_lang = row;
  g_code = row->code;
}

const std::string& language() { return g_setting; }

const std::string& effective_language() { return g_code; }

bool rtl() { return g_lang && g_lang->rtl; }

const char* T(const char* key) {
  if (!key) return "";
  if (!g_lang) set_language("auto");
  // 434 keys: at most nine comparisons.
  int lo = 0, hi = i18n_data::KEY_COUNT;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    const int c = std::strcmp(i18n_data::KEYS[mid], key);
    if (c == 0) return g_lang->values[mid];
    if (c < 0) lo = mid + 1;
    else hi = mid;
  }
  return key;
}

const std::vector<Language>& languages() {
  static const std::vector<Language> list = [] {
    std::vector<Language> v;
    v.reserve(i18n_data::LANG_COUNT);
    for (const auto& row : i18n_data::LANGS) v.push_back({row.code, row.name, row.rtl});
    return v;
  }();
  return list;
}

std::string fill_version(const char* text, const std::string& version, const std::string& build) {
  std::string out = text ? text : "";
  size_t at = 0;
  for (const std::string* arg : {&version, &build}) {
    at = out.find("%s", at);
    if (at == std::string::npos) break;
    out.replace(at, 2, *arg);
    at += arg->size();
  }
  return out;
}

}  // namespace i18n
