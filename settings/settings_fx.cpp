// The effect parameters as four number lists ("fx_eq", "fx_tube", "fx_lim", "fx_fxs"): every
// element bounded on reading, a list of the wrong length or with one bad element ignored whole.
#include <cmath>
#include <map>

#include "settings/settings_internal.h"

namespace settings {
namespace {

// One element of a list: a range (lo..hi) or a switch.
struct Element {
  float* value;
  bool* flag;
  float lo, hi;
};

bool parse_piece(const std::string& piece, float* out) {
  double v;
  if (piece.empty() || piece.size() > 32 || !parse_number(piece, &v)) return false;
  *out = static_cast<float>(v);
  return true;
}

// The elements of each list in their stored order, pointing into the record.
std::vector<Element> eq_list(fxchain::Params& p) {
  std::vector<Element> e;
  for (float& band : p.eq.band) e.push_back({&band, nullptr, -12, 12});
  e.push_back({&p.eq.preamp, nullptr, -24, 12});
  return e;
}

std::vector<Element> tube_list(fxchain::Params& p) {
  std::vector<Element> e = {{nullptr, &p.tube.tube_on, 0, 0}, {nullptr, &p.tube.comp_on, 0, 0},
                            {nullptr, &p.tube.limiter_on, 0, 0}};
  for (float& k : p.tube.knob) e.push_back({&k, nullptr, 0, 1});
  return e;
}

std::vector<Element> lim_list(fxchain::Params& p) {
  std::vector<Element> e = {{nullptr, &p.lim.off[0], 0, 0}, {nullptr, &p.lim.off[1], 0, 0},
                            {nullptr, &p.lim.true_peak, 0, 0}};
  for (float& k : p.lim.knob) e.push_back({&k, nullptr, 0, 1});
  return e;
}

std::vector<Element> fxs_list(fxchain::Params& p) {
  std::vector<Element> e;
  for (fxs::Module& m : p.fxs.module) {
    e.push_back({nullptr, &m.on, 0, 0});
    e.push_back({&m.mix, nullptr, 0, 1});
    e.push_back({&m.knob[0], nullptr, 0, 1});
    e.push_back({&m.knob[1], nullptr, 0, 1});
  }
  e.push_back({&p.fxs.fx_amount, nullptr, 0, 1});
  e.push_back({&p.fxs.output, nullptr, -30, 6});
  e.push_back({&p.fxs.width, nullptr, 0, 2});
  e.push_back({nullptr, &p.fxs.limiter, 0, 0});
  return e;
}

using ListOf = std::vector<Element> (*)(fxchain::Params&);
struct List {
  const char* key;
  ListOf elements;
};
constexpr List kLists[] = {{"fx_eq", eq_list}, {"fx_tube", tube_list}, {"fx_lim", lim_list}, {"fx_fxs", fxs_list}};

void read_list(const std::string& value, std::vector<Element> elements) {
  std::vector<float> numbers;
  size_t at = 0;
  while (at < value.size()) {
    size_t comma = value.find(',', at);
    if (comma == std::string::npos) comma = value.size();
    float v;
    if (!parse_piece(value.substr(at, comma - at), &v)) return;
    numbers.push_back(v);
    at = comma + 1;
  }
  // "a,b," ends with at == size after the last comma: one trailing comma is tolerated; ",," is an
  // empty piece, which the loop has already refused.
  if (numbers.size() != elements.size()) return;
  for (size_t i = 0; i < numbers.size(); ++i) {
    const Element& e = elements[i];
    const float v = numbers[i];
    if (e.flag) {
      *e.flag = v > 0.5f;
    } else {
      *e.value = (!std::isfinite(v) || v < e.lo) ? e.lo : (v > e.hi ? e.hi : v);
    }
  }
}

}  // namespace

void write_fx(std::string* text, const Settings& s) {
  fxchain::Params p = s.fx;
  for (const List& list : kLists) {
    std::string line = std::string(list.key) + "=";
    bool first = true;
    for (const Element& e : list.elements(p)) {
      if (!first) line += ',';
      first = false;
      line += e.flag ? (*e.flag ? "1" : "0") : format_number(*e.value);
    }
    *text += line + "\n";
  }
}

void read_fx(const std::map<std::string, std::string>& m, Settings* s) {
  for (const List& list : kLists) {
    const auto it = m.find(list.key);
    if (it == m.end() || it->second.empty()) continue;
    read_list(it->second, list.elements(s->fx));
  }
}

}  // namespace settings
