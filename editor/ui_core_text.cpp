// Time texts, placeholder filling, bidirectional isolation and names fit to show.
#include "editor/ui_core_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/untrusted.h"
#include "settings/i18n.h"

namespace ui {

namespace {

constexpr const char* kFirstStrongIsolate = "\u2068";
constexpr const char* kPopIsolate = "\u2069";

bool isolated(const std::string& text) {
  const std::string first = kFirstStrongIsolate, pop = kPopIsolate;
  return text.size() >= first.size() + pop.size() && text.compare(0, first.size(), first) == 0 &&
         text.compare(text.size() - pop.size(), pop.size(), pop) == 0;
}

// Replaces every placeholder in text, continuing behind each inserted argument.
void fill(std::string& text, const std::string& placeholder, const std::string& arg) {
  size_t at = 0;
  while ((at = text.find(placeholder, at)) != std::string::npos) {
    text.replace(at, placeholder.size(), arg);
    at += arg.size();
  }
}

}  // namespace

std::string db_text(float db) {
  if (db <= -120) return "\u2212\u221e dB";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%+.1f dB", static_cast<double>(db));
  std::string t = buf;
  if (t[0] == '-') t.replace(0, 1, "\u2212");
  return t;
}

std::string time_text(int64_t frames, int rate, bool with_ms) {
  const double r = rate > 0 ? rate : 48000;
  const char* sign = frames < 0 ? "-" : "";
  const double magnitude = std::fabs(static_cast<double>(frames));
  const long long ms = static_cast<long long>(std::floor(magnitude / r * 1000.0 + 1e-6));
  const long long h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, rest = ms % 1000;
  char buf[64];
  if (with_ms)
    std::snprintf(buf, sizeof buf, "%s%lld:%02lld:%02lld.%03lld", sign, h, m, s, rest);
  else
    std::snprintf(buf, sizeof buf, "%s%lld:%02lld:%02lld", sign, h, m, s);
  return buf;
}

std::string iso(const std::string& text) {
  if (!i18n::rtl() || text.empty() || isolated(text)) return text;
  return kFirstStrongIsolate + text + kPopIsolate;
}

std::string name_text(const std::string& name) {
  if (name.empty()) return name;
  return kFirstStrongIsolate + untrusted::visible(name) + kPopIsolate;
}

std::string log_text(const std::string& text) {
  std::string out = text;
  for (const char* mark : {kFirstStrongIsolate, kPopIsolate}) {
    const std::string m = mark;
    for (size_t at; (at = out.find(m)) != std::string::npos;) out.erase(at, m.size());
  }
  return out;
}

std::string fmt(const char* key, const std::string& a, const std::string& b, const std::string& c) {
  std::string text = i18n::T(key);
  fill(text, "{1}", iso(a));
  fill(text, "{2}", iso(b));
  fill(text, "{3}", iso(c));
  return text;
}

std::string file_part(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace ui
