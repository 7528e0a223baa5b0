// The settings text: key=value lines in a fixed order, read back key by key with every defect
// kept local to its key. Numbers are locale-independent in both directions.
#include <locale.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <map>

#include "core/logger.h"
#include "settings/settings_internal.h"

namespace settings {
namespace {

constexpr size_t kNumberBytes = 32;

bool plain(const std::string& v) {
  for (unsigned char c : v)
    if (c < 32 || c == 127) return false;
  return true;
}

std::vector<std::string> writable(const std::vector<std::string>& list, const char* what) {
  std::vector<std::string> out;
  for (const std::string& s : list) {
    if (plain(s))
      out.push_back(s);
    else
      logger::warn(std::string("Settings: a ") + what +
                   " entry with control characters was left out");
  }
  return out;
}

using Map = std::map<std::string, std::string>;

const std::string* find(const Map& m, const std::string& key) {
  const auto it = m.find(key);
  return it == m.end() ? nullptr : &it->second;
}

void text_rule(const Map& m, const char* key, size_t limit, std::string* field) {
  const std::string* v = find(m, key);
  if (!v) {
    field->clear();
    return;
  }
  if (v->size() <= limit && plain(*v)) *field = *v;
}

std::string path_or_empty(const std::string* v) {
  if (!v || v->size() > 4096 || !plain(*v)) return std::string();
  return *v;
}

void int_rule(const Map& m, const char* key, float lo, float hi, int32_t* field) {
  const std::string* v = find(m, key);
  if (!v || v->empty() || v->size() > kNumberBytes) return;
  double d;
  if (!parse_number(*v, &d)) return;
  const float f = static_cast<float>(d);
  if (f >= lo && f <= hi) *field = static_cast<int32_t>(std::trunc(f));
}

void number_rule(const Map& m, const char* key, float lo, float hi, float* field) {
  const std::string* v = find(m, key);
  if (!v || v->empty() || v->size() > kNumberBytes) return;
  double d;
  float candidate = *field;
  if (parse_number(*v, &d)) candidate = static_cast<float>(d);
  if (!std::isfinite(candidate) || candidate < lo)
    *field = lo;
  else if (candidate > hi)
    *field = hi;
  else
    *field = candidate;
}

void switch_rule(const Map& m, const char* key, bool* field) {
  const std::string* v = find(m, key);
  if (!v) return;
  if (*v == "1") *field = true;
  if (*v == "0") *field = false;
}

int count_rule(const std::string* v, int max) {
  if (!v || v->empty()) return 0;
  double d;
  if (v->size() > kNumberBytes || !parse_number(*v, &d)) return 0;
  const float f = static_cast<float>(d);
  if (f < 0 || f > static_cast<float>(max)) return 0;
  return static_cast<int>(std::trunc(f));
}

void session_view_rule(const std::string* v, SessionTab* tab) {
  if (!v) return;
  double values[4];
  int got = 0;
  size_t at = 0;
  while (got < 4 && at <= v->size()) {
    size_t comma = v->find(',', at);
    if (comma == std::string::npos) comma = v->size();
    double d;
    if (!parse_number(v->substr(at, comma - at), &d) || d < 0 || d > 1e13) break;
    values[got++] = d;
    at = comma + 1;
  }
  if (got != 4) return;
  tab->view_start = values[0];
  tab->samples_per_px = values[1];
  tab->sel_start = static_cast<int64_t>(std::trunc(values[2]));
  tab->sel_end = std::max(static_cast<int64_t>(std::trunc(values[3])), tab->sel_start);
}

// The key table: every key of the text in written order, with its field and its reading rule.
// The writer and the reader both walk it (S is Settings or const Settings).
template <class S, class Visitor>
void key_table(S& s, Visitor& v) {
  v.text("language", s.language, 8);
  v.theme("theme", s.theme);
  v.integer("win_x", s.win_x, -100000, 100000);
  v.integer("win_y", s.win_y, -100000, 100000);
  v.integer("win_w", s.win_w, -100000, 100000);
  v.integer("win_h", s.win_h, -100000, 100000);
  v.flag("win_max", s.win_max);
  v.recent("recent", s.recent, 10);
  v.path("open_dir", s.open_dir);
  v.path("save_dir", s.save_dir);
  v.text("output", s.output, 256);
  v.text("input", s.input, 256);
  v.flag("in_preview", s.in_preview);
  v.flag("show_kicks", s.show_kicks);
  v.integer("snap", s.snap, 0, 6);
  v.flag("follow", s.follow);
  v.flag("loop", s.loop);
  v.integer("rec_rate", s.rec_rate, 8000, 192000);
  v.integer("rec_channels", s.rec_channels, 1, 2);
  v.format("exp_fmt", s.exp.format, 1, 6);
  v.bit_depth("exp_bits", s.exp.bits);
  v.integer("exp_flac", s.exp.flac_level, 0, 8);
  v.number("exp_vq", s.exp.quality, -1, 10);
  v.integer("exp_kbps", s.exp.kbps, 6, 510);
  v.flag("exp_vbr", s.exp.mp3_vbr);
  v.flag("exp_dither", s.exp.dither);
  v.number("gain_db", s.gain_db, -48, 48);
  v.integer("norm_mode", s.norm_mode, 0, 1);
  v.number("norm_peak", s.norm_peak, -60, 0);
  v.number("norm_lufs", s.norm_lufs, -60, 0);
  v.flag("norm_indep", s.norm_indep);
  v.integer("fade_shape", s.fade_shape, 0, 2);
  v.integer("gen_wave", s.gen_wave, 0, 6);
  v.number("gen_freq", s.gen_freq, 1, 96000);
  v.number("gen_level", s.gen_level, -96, 0);
  v.number("gen_seconds", s.gen_seconds, 0.001f, 36000);
  v.integer("resample_to", s.resample_to, 8000, 384000);
  v.number("dn_reduction", s.dn_reduction, 0, 48);
  v.number("dn_sensitivity", s.dn_sensitivity, 0, 18);
  v.number("dn_smooth", s.dn_smooth, 0, 8);
  v.number("dn_release", s.dn_release, 10, 500);
  v.effects(s);
  v.integer("last_fx", s.last_fx, -1, 3);
  v.sessions("session", s.sessions, s.session_cur, 40);
}

// Walks the key table writing key=value lines; a value with control characters is left out.
class Writer {
 public:
  void text(const char* key, const std::string& value, size_t) { put(key, value); }
  void theme(const char* key, const std::string& value) { put(key, value); }
  void path(const char* key, const std::string& value) { put(key, value); }
  void integer(const char* key, int32_t v, float, float) { put(key, std::to_string(v)); }
  void format(const char* key, codec::Format v, float, float) {
    put(key, std::to_string(static_cast<int>(v)));
  }
  void bit_depth(const char* key, int32_t v) { put(key, std::to_string(v)); }
  void number(const char* key, float v, float, float) { put(key, format_number(v)); }
  void flag(const char* key, bool v) { put(key, v ? "1" : "0"); }
  void recent(const char* key, const std::vector<std::string>& list, int) {
    const std::vector<std::string> kept = writable(list, "recent file");
    put(key, std::to_string(kept.size()));
    for (size_t i = 0; i < kept.size(); ++i) put(key + std::to_string(i), kept[i]);
  }
  void effects(const Settings& s) { write_fx(&text_, s); }
  void sessions(const char* key, const std::vector<SessionTab>& list, int32_t current, int) {
    std::vector<const SessionTab*> tabs;
    for (const SessionTab& t : list) {
      if (plain(t.path))
        tabs.push_back(&t);
      else
        logger::warn("Settings: a session tab with control characters in its path was left out");
    }
    put(key, std::to_string(tabs.size()));
    put(std::string(key) + "_cur", std::to_string(current));
    for (size_t i = 0; i < tabs.size(); ++i) {
      const std::string tab = key + std::to_string(i);
      put(tab, tabs[i]->path);
      put(tab + "_v",
          format_number(tabs[i]->view_start) + "," + format_number(tabs[i]->samples_per_px) + "," +
              std::to_string(tabs[i]->sel_start) + "," + std::to_string(tabs[i]->sel_end));
    }
  }
  std::string take() { return std::move(text_); }

 private:
  void put(const std::string& key, const std::string& value) {
    if (!plain(value)) {
      logger::warn("Settings value of " + key + " left out: it holds control characters");
      return;
    }
    text_ += key;
    text_ += '=';
    text_ += value;
    text_ += '\n';
  }

  std::string text_;
};

// Walks the key table applying each key's rule; a missing or bad value keeps what the field
// holds, but for text keys, which an absent key empties.
class Reader {
 public:
  explicit Reader(const Map& m) : m_(m) {}
  void text(const char* key, std::string& field, size_t limit) {
    text_rule(m_, key, limit, &field);
  }
  void theme(const char* key, std::string& field) {
    if (const std::string* v = find(m_, key); v && (*v == "dark" || *v == "light")) field = *v;
  }
  void path(const char* key, std::string& field) { field = path_or_empty(find(m_, key)); }
  void integer(const char* key, int32_t& field, float lo, float hi) {
    int_rule(m_, key, lo, hi, &field);
  }
  void format(const char* key, codec::Format& field, float lo, float hi) {
    int32_t value = static_cast<int32_t>(field);
    int_rule(m_, key, lo, hi, &value);
    field = static_cast<codec::Format>(value);
  }
  void bit_depth(const char* key, int32_t& field) {
    int_rule(m_, key, 16, 32, &field);
    if (field != 16 && field != 24 && field != 32) field = 24;
  }
  void number(const char* key, float& field, float lo, float hi) {
    number_rule(m_, key, lo, hi, &field);
  }
  void flag(const char* key, bool& field) { switch_rule(m_, key, &field); }
  // Kept paths in order, each once.
  void recent(const char* key, std::vector<std::string>& list, int most) {
    const int count = count_rule(find(m_, key), most);
    for (int i = 0; i < count; ++i) {
      const std::string p = path_or_empty(find(m_, key + std::to_string(i)));
      if (p.empty()) continue;
      bool seen = false;
      for (const std::string& r : list) seen = seen || r == p;
      if (!seen) list.push_back(p);
    }
  }
  void effects(Settings& s) { read_fx(m_, &s); }
  // Tabs without a usable path are dropped; the current tab is read only with a tab count.
  void sessions(const char* key, std::vector<SessionTab>& list, int32_t& current, int most) {
    const std::string* count_text = find(m_, key);
    const int count = count_rule(count_text, most);
    for (int i = 0; i < count; ++i) {
      const std::string tab_key = key + std::to_string(i);
      SessionTab tab;
      tab.path = path_or_empty(find(m_, tab_key));
      if (tab.path.empty()) continue;
      session_view_rule(find(m_, tab_key + "_v"), &tab);
      list.push_back(tab);
    }
    if (count_text && !count_text->empty())
      int_rule(m_, (std::string(key) + "_cur").c_str(), 0, static_cast<float>(most - 1), &current);
  }

 private:
  const Map& m_;
};

Map lines_of(const std::string& text) {
  Map m;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const size_t eq = line.find('=');
    if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    start = end + 1;
  }
  return m;
}

}  // namespace

std::string format_number(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
  return std::string(buf, r.ptr);
}

bool parse_number(const std::string& text, double* out) {
  static const locale_t kC = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  char* end = nullptr;
  const double v = strtod_l(text.c_str(), &end, kC);
  if (end == text.c_str() || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

std::string serialize(const Settings& s) {
  Writer w;
  key_table(s, w);
  return w.take();
}

void deserialize(const std::string& text, Settings* s) {
  const Map m = lines_of(text);
  Reader r(m);
  key_table(*s, r);
}

}  // namespace settings
