// The settings text: key=value lines in a fixed order, read back key by key with every defect
// kept local to its key. Numbers are locale-independent in both directions.
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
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

class Writer {
 public:
  void put(const char* key, const std::string& value) {
    if (!plain(value)) {
      logger::warn(std::string("Settings value of ") + key + " left out: it holds control characters");
      return;
    }
    text_ += key;
    text_ += '=';
    text_ += value;
    text_ += '\n';
  }
  void put(const std::string& key, const std::string& value) { put(key.c_str(), value); }
  void put_int(const char* key, long long v) { put(key, std::to_string(v)); }
  void put_bool(const char* key, bool v) { put(key, v ? "1" : "0"); }
  void put_float(const char* key, double v) { put(key, format_number(v)); }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

std::vector<std::string> writable(const std::vector<std::string>& list, const char* what) {
  std::vector<std::string> out;
  for (const std::string& s : list) {
    if (plain(s))
      out.push_back(s);
    else
      logger::warn(std::string("Settings: a ") + what + " entry with control characters was left out");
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
  w.put("language", s.language);
  w.put("theme", s.theme);
  w.put_int("win_x", s.win_x);
  w.put_int("win_y", s.win_y);
  w.put_int("win_w", s.win_w);
  w.put_int("win_h", s.win_h);
  w.put_bool("win_max", s.win_max);
  const std::vector<std::string> recent = writable(s.recent, "recent file");
  w.put_int("recent", static_cast<long long>(recent.size()));
  for (size_t i = 0; i < recent.size(); ++i) w.put("recent" + std::to_string(i), recent[i]);
  w.put("open_dir", s.open_dir);
  w.put("save_dir", s.save_dir);
  w.put("output", s.output);
  w.put("input", s.input);
  w.put_bool("in_preview", s.in_preview);
  w.put_bool("show_kicks", s.show_kicks);
  w.put_int("snap", s.snap);
  w.put_bool("follow", s.follow);
  w.put_bool("loop", s.loop);
  w.put_int("rec_rate", s.rec_rate);
  w.put_int("rec_channels", s.rec_channels);
  w.put_int("exp_fmt", static_cast<int>(s.exp.format));
  w.put_int("exp_bits", s.exp.bits);
  w.put_int("exp_flac", s.exp.flac_level);
  w.put_float("exp_vq", s.exp.quality);
  w.put_int("exp_kbps", s.exp.kbps);
  w.put_bool("exp_vbr", s.exp.mp3_vbr);
  w.put_bool("exp_dither", s.exp.dither);
  w.put_float("gain_db", s.gain_db);
  w.put_int("norm_mode", s.norm_mode);
  w.put_float("norm_peak", s.norm_peak);
  w.put_float("norm_lufs", s.norm_lufs);
  w.put_bool("norm_indep", s.norm_indep);
  w.put_int("fade_shape", s.fade_shape);
  w.put_int("gen_wave", s.gen_wave);
  w.put_float("gen_freq", s.gen_freq);
  w.put_float("gen_level", s.gen_level);
  w.put_float("gen_seconds", s.gen_seconds);
  w.put_int("resample_to", s.resample_to);
  w.put_float("dn_reduction", s.dn_reduction);
  w.put_float("dn_sensitivity", s.dn_sensitivity);
  w.put_float("dn_smooth", s.dn_smooth);
  w.put_float("dn_release", s.dn_release);
  std::string text = w.take();
  write_fx(&text, s);
  Writer tail;
  tail.put_int("last_fx", s.last_fx);
  std::vector<const SessionTab*> tabs;
  for (const SessionTab& t : s.sessions) {
    if (plain(t.path))
      tabs.push_back(&t);
    else
      logger::warn("Settings: a session tab with control characters in its path was left out");
  }
  tail.put_int("session", static_cast<long long>(tabs.size()));
  tail.put_int("session_cur", s.session_cur);
  for (size_t i = 0; i < tabs.size(); ++i) {
    const std::string key = "session" + std::to_string(i);
    tail.put(key, tabs[i]->path);
    tail.put(key + "_v", format_number(tabs[i]->view_start) + "," + format_number(tabs[i]->samples_per_px) + "," +
                             std::to_string(tabs[i]->sel_start) + "," + std::to_string(tabs[i]->sel_end));
  }
  return text + tail.take();
}

void deserialize(const std::string& text, Settings* s) {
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

  text_rule(m, "language", 8, &s->language);
  if (const std::string* v = find(m, "theme"); v && (*v == "dark" || *v == "light")) s->theme = *v;
  int_rule(m, "win_x", -100000, 100000, &s->win_x);
  int_rule(m, "win_y", -100000, 100000, &s->win_y);
  int_rule(m, "win_w", -100000, 100000, &s->win_w);
  int_rule(m, "win_h", -100000, 100000, &s->win_h);
  switch_rule(m, "win_max", &s->win_max);
  const int recent = count_rule(find(m, "recent"), 10);
  for (int i = 0; i < recent; ++i) {
    const std::string p = path_or_empty(find(m, "recent" + std::to_string(i)));
    if (p.empty()) continue;
    bool seen = false;
    for (const std::string& r : s->recent) seen = seen || r == p;
    if (!seen) s->recent.push_back(p);
  }
  s->open_dir = path_or_empty(find(m, "open_dir"));
  s->save_dir = path_or_empty(find(m, "save_dir"));
  text_rule(m, "output", 256, &s->output);
  text_rule(m, "input", 256, &s->input);
  switch_rule(m, "in_preview", &s->in_preview);
  switch_rule(m, "show_kicks", &s->show_kicks);
  int_rule(m, "snap", 0, 6, &s->snap);
  switch_rule(m, "follow", &s->follow);
  switch_rule(m, "loop", &s->loop);
  int_rule(m, "rec_rate", 8000, 192000, &s->rec_rate);
  int_rule(m, "rec_channels", 1, 2, &s->rec_channels);
  int32_t format = static_cast<int32_t>(s->exp.format);
  int_rule(m, "exp_fmt", 1, 6, &format);
  s->exp.format = static_cast<codec::Format>(format);
  int_rule(m, "exp_bits", 16, 32, &s->exp.bits);
  if (s->exp.bits != 16 && s->exp.bits != 24 && s->exp.bits != 32) s->exp.bits = 24;
  int_rule(m, "exp_flac", 0, 8, &s->exp.flac_level);
  number_rule(m, "exp_vq", -1, 10, &s->exp.quality);
  int_rule(m, "exp_kbps", 6, 510, &s->exp.kbps);
  switch_rule(m, "exp_vbr", &s->exp.mp3_vbr);
  switch_rule(m, "exp_dither", &s->exp.dither);
  number_rule(m, "gain_db", -48, 48, &s->gain_db);
  int_rule(m, "norm_mode", 0, 1, &s->norm_mode);
  number_rule(m, "norm_peak", -60, 0, &s->norm_peak);
  number_rule(m, "norm_lufs", -60, 0, &s->norm_lufs);
  switch_rule(m, "norm_indep", &s->norm_indep);
  int_rule(m, "fade_shape", 0, 2, &s->fade_shape);
  int_rule(m, "gen_wave", 0, 6, &s->gen_wave);
  number_rule(m, "gen_freq", 1, 96000, &s->gen_freq);
  number_rule(m, "gen_level", -96, 0, &s->gen_level);
  number_rule(m, "gen_seconds", 0.001f, 36000, &s->gen_seconds);
  int_rule(m, "resample_to", 8000, 384000, &s->resample_to);
  number_rule(m, "dn_reduction", 0, 48, &s->dn_reduction);
  number_rule(m, "dn_sensitivity", 0, 18, &s->dn_sensitivity);
  number_rule(m, "dn_smooth", 0, 8, &s->dn_smooth);
  number_rule(m, "dn_release", 10, 500, &s->dn_release);
  read_fx(m, s);
  int_rule(m, "last_fx", -1, 3, &s->last_fx);

  const std::string* session = find(m, "session");
  const int tabs = count_rule(session, 40);
  for (int i = 0; i < tabs; ++i) {
    const std::string key = "session" + std::to_string(i);
    SessionTab tab;
    tab.path = path_or_empty(find(m, key));
    if (tab.path.empty()) continue;
    if (const std::string* v = find(m, key + "_v")) {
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
      if (got == 4) {
        tab.view_start = values[0];
        tab.samples_per_px = values[1];
        tab.sel_start = static_cast<int64_t>(std::trunc(values[2]));
        tab.sel_end = std::max(static_cast<int64_t>(std::trunc(values[3])), tab.sel_start);
      }
    }
    s->sessions.push_back(tab);
  }
  if (session && !session->empty()) int_rule(m, "session_cur", 0, 39, &s->session_cur);
}

}  // namespace settings
