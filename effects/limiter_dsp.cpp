// Limiter parameters: knob maps, knob texts, comparison and presets.
#include "effects/limiter_dsp.h"

#include <cmath>

#include "effects/knob_text.h"

namespace lim {
namespace {

// A position that is not finite or below 0 stands for the low end of its range.
bool invalid(float k) { return !std::isfinite(k) || k < 0.f; }
float top1(float k) { return k > 1.f ? 1.f : k; }

float clamp_position(float v) {
  if (!std::isfinite(v)) return 0.f;
  return v < 0.f ? 0.f : (v > 1.f ? 1.f : v);
}

const float kCeilingTop = 23.9f - 24.f;  // -0.1000004, not exactly -0.1
const char* const kMinusInfinity = "\xe2\x88\x92\xe2\x88\x9e dB";

struct Recipe {
  const char* key;
  double gain_db, ceiling_db, attack_ms, release_ms, knee_db, schpf_hz, mix, link;
  bool true_peak;
};

const Recipe kRecipes[] = {
    {"lpreset_gentle", 3, -1, 2, 150, 1.5, 0, 1, 0.7, true},
    {"lpreset_transparent", 2, -1, 5, 400, 3, 0, 1, 1, true},
    {"lpreset_loud", 8, -0.5, 1.5, 100, 1, 0, 1, 0.8, true},
    {"lpreset_max", 14, -0.3, 1, 60, 0.5, 0, 1, 0.6, true},
    {"preset_voice", 10, -1, 2, 80, 2, 120, 1, 1, true},
    {"preset_night", 14, -6, 3, 400, 4, 60, 1, 1, true},
    {"lpreset_broadcast", 6, -2, 3, 200, 2, 0, 1, 1, true},
    {"lpreset_bass", 6, -1, 4, 250, 2, 150, 1, 1, true},
    {"lpreset_pump", 12, -1, 0.5, 30, 0, 0, 1, 0, true},
    {"lpreset_safety", 0, -1, 2, 150, 0, 0, 1, 1, true},
};

Params from_recipe(const Recipe& r) {
  Params p{};
  const float role[kRoles] = {
      gain_position(float(r.gain_db)),
      ceiling_position(float(r.ceiling_db)),
      attack_position(float(r.attack_ms)),
      release_position(float(r.release_ms)),
      float(r.knee_db) / 6.f,
      r.schpf_hz > 0 ? schpf_position(float(r.schpf_hz)) : 0.f,
      float(r.mix),
  };
  for (int c = 0; c < 2; ++c) {
    p.off[c] = false;
    for (int i = 0; i < kRoles; ++i) p.knob[kRoles * c + i] = role[i];
  }
  p.knob[Knob::link] = float(r.link);
  p.knob[Knob::output] = 1.f;
  p.true_peak = r.true_peak;
  return p;
}

using knob_text::format;

std::string describe_release(float ms) {
  if (ms >= 1000.f) return format("%.2f s", double(ms / 1000.f));
  if (ms < 10.f) return format("%.1f ms", double(ms));
  return format("%.0f ms", double(ms));
}

}  // namespace

float gain_db(float k) { return invalid(k) ? 0.f : 24.f * top1(k); }
float ceiling_db(float k) { return invalid(k) ? -24.f : 23.9f * top1(k) - 24.f; }
float attack_ms(float k) { return invalid(k) ? 0.1f : 0.1f * std::pow(100.f, top1(k)); }
float release_ms(float k) { return invalid(k) ? 5.f : 5.f * std::pow(400.f, top1(k)); }
float knee_db(float k) { return invalid(k) ? 0.f : 6.f * top1(k); }
float schpf_hz(float k) {
  if (invalid(k)) return 0.f;
  k = top1(k);
  return k < 0.02f ? 0.f : 25.f * std::pow(16.f, (k - 0.02f) / 0.98f);
}
float output_gain(float k) { return invalid(k) ? 0.f : top1(k) * top1(k); }

float gain_position(float db) { return clamp_position(db / 24.f); }
float ceiling_position(float db) { return clamp_position((db + 24.f) / 23.9f); }
float attack_position(float ms) { return clamp_position(std::log(ms / 0.1f) / 4.6051702f); }
float release_position(float ms) { return clamp_position(std::log(ms / 5.f) / 5.9914646f); }
float schpf_position(float hz) {
  if (hz <= 0.f) return 0.f;
  return clamp_position(0.02f + 0.98f * std::log(hz / 25.f) / 2.7725887f);
}

float knob_default(int knob) {
  if (knob == Knob::link) return 0.6f;
  if (knob == Knob::output) return 1.f;
  if (knob < 0 || knob >= 2 * kRoles) return 0.5f;
  // The positions of "lpreset_max", as its recipe converts them.
  static const float kRole[kRoles] = {gain_position(14.f),
                                      ceiling_position(-0.3f),
                                      attack_position(1.f),
                                      release_position(60.f),
                                      0.5f / 6.f,
                                      0.f,
                                      1.f};
  return kRole[knob % kRoles];
}

const char* knob_key(int knob) {
  static const char* const kKeys[kRoles] = {"knob_gain", "knob_ceiling", "knob_attack",
                                            "knob_release", "knob_knee", "knob_schpf",
                                            "knob_mix"};
  if (knob == Knob::link) return "knob_link";
  if (knob == Knob::output) return "knob_output";
  if (knob < 0 || knob >= 2 * kRoles) return "";
  return kKeys[knob % kRoles];
}

std::string describe(int knob, float k) {
  if (knob < 0 || knob >= kKnobs) return "";
  const int role = knob == Knob::link ? -1 : knob == Knob::output ? -2 : knob % kRoles;
  const bool bad = invalid(k);
  const bool over = !bad && k > 1.f;
  switch (role) {
    case Knob::gain: {
      if (bad) return "0.0 dB";
      const float db = over ? 24.f : 24.f * k;
      return db < 0.05f ? "0.0 dB" : format("+%.1f dB", double(db));
    }
    case Knob::ceiling:
      return format("%.1f dB", double(bad ? -24.f : over ? kCeilingTop : 23.9f * k - 24.f));
    case Knob::attack: {
      if (bad) return format("%.2f ms", double(0.1f));
      const float ms = over ? 10.f : 0.1f * std::pow(100.f, k);
      return format(ms < 1.f ? "%.2f ms" : "%.1f ms", double(ms));
    }
    case Knob::release:
      if (bad) return format("%.1f ms", 5.0);
      return describe_release(over ? 2000.f : 5.f * std::pow(400.f, k));
    case Knob::knee:
      return format("%.1f dB", double(bad ? 0.f : over ? 6.f : 6.f * k));
    case Knob::schpf:
      if (bad || (!over && k < 0.02f)) return "";
      return format("%.0f Hz", double(over ? 400.f : schpf_hz(k)));
    case Knob::mix:
    case -1:
      return format("%.0f %%", double(bad ? 0.f : over ? 100.f : 100.f * k));
    default: {
      if (bad) return kMinusInfinity;
      if (over) return "0.0 dB";
      const float g = k * k;
      if (g <= 0.00001f) return kMinusInfinity;
      const float db = 20.f * std::log10(g);
      return std::fabs(db) < 0.05f ? "0.0 dB" : format("%.1f dB", double(db));
    }
  }
}

bool same(const Params& a, const Params& b) {
  if (a.off[0] != b.off[0] || a.off[1] != b.off[1] || a.true_peak != b.true_peak) return false;
  for (int i = 0; i < Knob::output; ++i)
    if (!(std::fabs(a.knob[i] - b.knob[i]) <= 0.002f)) return false;
  return true;
}

const std::vector<Preset>& presets() {
  static const std::vector<Preset> kPresets = [] {
    std::vector<Preset> v;
    for (const Recipe& r : kRecipes) v.push_back({r.key, from_recipe(r)});
    return v;
  }();
  return kPresets;
}

int find_preset(const std::string& key) {
  const auto& list = presets();
  for (size_t i = 0; i < list.size(); ++i)
    if (key == list[i].key) return int(i);
  return -1;
}

Params standard_params() { return presets()[size_t(find_preset("lpreset_max"))].params; }

Params clean_params() {
  Params p = standard_params();
  p.off[0] = p.off[1] = true;
  return p;
}

}  // namespace lim
