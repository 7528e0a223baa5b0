// Knob maps, knob texts and unit presets of the tube rack.
#include <cmath>

#include "effects/knob_text.h"
#include "effects/tube_dsp.h"
#include "effects/tube_tone.h"
#include "effects/tube_triode.h"

namespace tube {
namespace {

constexpr int kTubeFirst = 0, kTubeLast = 7, kCompFirst = 8, kCompLast = 14;
constexpr float kSameTolerance = 0.002f;
constexpr unsigned kBipolarMask = 0x807A;

struct KnobInfo {
  const char* key;
  float def;
};

const KnobInfo* knobs() {
  static const KnobInfo kKnobs[Knob::count] = {
      {"knob_drive", 0.35f},    {"knob_bias", 0.5f},      {"knob_fat", 0.5f},
      {"knob_bass", 0.5f},      {"knob_mid", 0.5f},       {"knob_treble", 0.5f},
      {"knob_presence", 0.5f},  {"knob_blend", 1.0f},     {"knob_threshold", 0.625f},
      {"knob_ratio", 0.3667f},  {"knob_attack", 0.6667f}, {"knob_release", 0.4375f},
      {"knob_knee", 0.5f},      {"knob_makeup", 0.0f},    {"knob_mix", 1.0f},
      {"knob_output", 2.0f / 3.0f},
  };
  return kKnobs;
}

bool known(int index) { return index >= 0 && index < Knob::count; }

float clamp_position(double v) {
  if (!std::isfinite(v)) return 0.0f;
  float f = static_cast<float>(v);
  return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

struct TubeRow {
  const char* key;
  double drive, bias, fat, bass, mid, treble, presence, blend;
};
struct CompRow {
  const char* key;
  double threshold, ratio, attack, release, knee, makeup, mix;
};

std::vector<UnitPreset> build_tube_presets() {
  static const TubeRow kRows[] = {
      {"preset_warm", 14, 0.5, 0.6, 1.5, 0, 0.5, 1, 1},
      {"preset_neutral", 6, 0.5, 0.75, 0, 0, 0, 0, 1},
      {"preset_gentle", 8, 0.5, 0.55, 1, 0, 0, 0.5, 0.7},
      {"preset_shine", 16, 0.55, 0.45, 0, -1, 2.5, 3, 1},
      {"preset_vintage", 22, 0.4, 0.4, -1.5, 2, -3, -2, 1},
      {"preset_fat", 18, 0.55, 1, 4.5, -1, 0.5, 0, 1},
      {"preset_crunch", 34, 0.6, 0.65, 1, 2.5, 1, 1.5, 0.85},
      {"preset_voice", 16, 0.5, 0.25, -3, 1.5, 1, 3.5, 1},
      {"preset_loudness", 14, 0.5, 0.7, 5, -1.5, 4, 1.5, 1},
      {"preset_radio", 26, 0.45, 0.1, -9, 5, -8, -4, 1},
  };
  auto tone = [](double db) { return clamp_position((db / 12.0 + 1.0) * 0.5); };
  std::vector<UnitPreset> out;
  for (const TubeRow& r : kRows)
    out.push_back({r.key,
                   {clamp_position(r.drive / 40.0), clamp_position(r.bias), clamp_position(r.fat),
                    tone(r.bass), tone(r.mid), tone(r.treble),
                    clamp_position((r.presence / 9.0 + 1.0) * 0.5), clamp_position(r.blend)}});
  return out;
}

std::vector<UnitPreset> build_comp_presets() {
  static const CompRow kRows[] = {
      {"cpreset_gentle", -20, 2.5, 15, 200, 8, 3, 1},
      {"preset_glue", -22, 2, 30, 400, 6, 3, 0.8},
      {"cpreset_punch", -20, 4, 20, 120, 4, 2.9, 1},
      {"cpreset_vocal", -26, 4, 5, 160, 6, 8.5, 1},
      {"cpreset_parallel", -36, 8, 2, 150, 4, 18, 0.45},
      {"preset_night", -34, 8, 3, 300, 10, 18, 1},
      {"cpreset_peaks", -8, 20, 0.3, 80, 2, 0, 1},
      {"cpreset_level", -28, 3, 40, 1200, 12, 8.8, 1},
  };
  std::vector<UnitPreset> out;
  for (const CompRow& r : kRows)
    out.push_back({r.key,
                   {clamp_position(r.threshold / 48.0 + 1.0),
                    clamp_position(std::log(r.ratio) / std::log(20.0)),
                    clamp_position(std::log(r.attack / 0.1) / std::log(1000.0)),
                    clamp_position(std::log(r.release / 20.0) / std::log(100.0)),
                    clamp_position(r.knee / 12.0), clamp_position(r.makeup / 24.0),
                    clamp_position(r.mix)}});
  return out;
}

using knob_text::format;

// Bipolar dB values close to the centre read as exactly 0, never as "-0.0".
double centred(double v) { return std::fabs(v) < 0.05 ? 0.0 : v; }

}  // namespace

float knob_position(float p) {
  if (!std::isfinite(p) || p < 0.0f) return 0.0f;
  return p > 1.0f ? 1.0f : p;
}

float output_db(float p) { return 36.0f * knob_position(p) - 24.0f; }
float threshold_db(float p) { return (1.0f - knob_position(p)) * -48.0f; }
float ratio(float p) { return std::pow(20.0f, knob_position(p)); }
float knee_db(float p) { return 12.0f * knob_position(p); }
float makeup_db(float p) { return 24.0f * knob_position(p); }

float comp_curve_db(const Params& params, float in_db) {
  double y = static_curve_db(in_db, threshold_db(params.knob[Knob::threshold]),
                             ratio(params.knob[Knob::ratio]), knee_db(params.knob[Knob::knee]));
  return static_cast<float>(y + makeup_db(params.knob[Knob::makeup]));
}

float knob_default(int index) { return known(index) ? knobs()[index].def : 0.5f; }
const char* knob_key(int index) { return known(index) ? knobs()[index].key : ""; }
bool knob_bipolar(int index) { return known(index) && ((kBipolarMask >> index) & 1u); }

std::string describe(int index, float p_in) {
  if (!known(index)) return "";
  const float p = knob_position(p_in);
  switch (index) {
    case Knob::drive:
      return format("+%.0f dB", 40.0f * p);
    case Knob::bias: {
      double ohms = cathode_resistor(p);
      return ohms >= 1000.0 ? format("%.2f k\u03a9", ohms / 1000.0) : format("%.0f \u03a9", ohms);
    }
    case Knob::fat: {
      double uf = 2.2e-7 * std::pow(213.63636363636363, static_cast<double>(p)) * 1000000.0;
      return format(uf < 10.0 ? "%.2f \u00b5F" : "%.0f \u00b5F", uf);
    }
    case Knob::bass:
    case Knob::mid:
    case Knob::treble:
      return format("%+.1f dB", centred(12.0 * (2.0 * p - 1.0)));
    case Knob::presence:
      return format("%+.1f dB", centred(9.0 * (2.0 * p - 1.0)));
    case Knob::blend:
    case Knob::mix:
      return format("%.0f %%", 100.0f * p);
    case Knob::threshold:
      return format("%.1f dB", threshold_db(p));
    case Knob::ratio: {
      float r = ratio(p);
      return format(r < 10.0f ? "%.1f:1" : "%.0f:1", r);
    }
    case Knob::attack: {
      float ms = std::pow(1000.0f, p) * 0.1f;
      return format(ms < 1.0f ? "%.2f ms" : (ms < 10.0f ? "%.1f ms" : "%.0f ms"), ms);
    }
    case Knob::release: {
      float ms = std::pow(100.0f, p) * 20.0f;
      return ms < 1000.0f ? format("%.0f ms", ms) : format("%.2f s", ms / 1000.0f);
    }
    case Knob::knee:
      return format("%.1f dB", knee_db(p));
    case Knob::makeup:
      return format("+%.1f dB", makeup_db(p));
    default:  // output
      return format("%+.1f dB", centred(output_db(p)));
  }
}

int unit_first(int unit) { return unit == 0 ? kTubeFirst : kCompFirst; }
int unit_last(int unit) { return unit == 0 ? kTubeLast : kCompLast; }

void apply_unit(int unit, const Params& src, Params* dst) {
  for (int k = unit_first(unit); k <= unit_last(unit); ++k) dst->knob[k] = src.knob[k];
  if (unit == 0)
    dst->tube_on = src.tube_on;
  else
    dst->comp_on = src.comp_on;
}

bool unit_same(int unit, const Params& a, const Params& b) {
  for (int k = unit_first(unit); k <= unit_last(unit); ++k)
    if (!(std::fabs(a.knob[k] - b.knob[k]) <= kSameTolerance)) return false;
  return true;
}

bool same(const Params& a, const Params& b) {
  if (a.tube_on != b.tube_on || a.comp_on != b.comp_on || a.limiter_on != b.limiter_on)
    return false;
  for (int k = 0; k < Knob::count; ++k)
    if (!(std::fabs(a.knob[k] - b.knob[k]) <= kSameTolerance)) return false;
  return true;
}

const std::vector<UnitPreset>& unit_presets(int unit) {
  if (unit == 0) {
    static const std::vector<UnitPreset> kTube = build_tube_presets();
    return kTube;
  }
  static const std::vector<UnitPreset> kComp = build_comp_presets();
  return kComp;
}

int find_unit_preset(int unit, const std::string& key) {
  const auto& list = unit_presets(unit);
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].key == key) return static_cast<int>(i);
  return -1;
}

void apply_unit_preset(int unit, int index, Params* params) {
  const auto& list = unit_presets(unit);
  if (index < 0 || index >= static_cast<int>(list.size())) return;
  const UnitPreset& p = list[index];
  int first = unit_first(unit);
  for (size_t i = 0; i < p.knobs.size() && first + static_cast<int>(i) <= unit_last(unit); ++i)
    params->knob[first + i] = p.knobs[i];
  if (unit == 0)
    params->tube_on = true;
  else
    params->comp_on = true;
}

Params standard_params() {
  Params p;
  p.tube_on = p.comp_on = p.limiter_on = true;
  apply_unit_preset(0, find_unit_preset(0, "preset_warm"), &p);
  apply_unit_preset(1, find_unit_preset(1, "cpreset_gentle"), &p);
  p.knob[Knob::output] = 2.0f / 3.0f;
  return p;
}

Params clean_params() {
  Params p = standard_params();
  p.tube_on = p.comp_on = false;
  return p;
}

}  // namespace tube
