// Effects rack parameters: module table, knob texts, comparison and presets.
#include "effects/fxstudio_dsp.h"

#include <cmath>
#include <initializer_list>

#include "effects/knob_text.h"

namespace fxs {
namespace {

// Turns knob positions into texts and starting values, and compares whole rack settings with a
// fixed preset list. One table row per module feeds the defaults, and make lays a preset's active
// modules over them, so a switched-off module still carries usable positions. The public lookups
// check their indexes before they touch the table. describe repeats the engine's knob formulas as
// text; a formula changed on one side must change on the other, or the shown value no longer fits
// the sound.
struct ModuleInfo {
  const char* key;
  const char* knob[2];
  bool bipolar[2];
  float mix, k0, k1;
};

// Rows stand in ModuleId order, because the module index is used directly as the row index. The
// pitch start value 0.79166663 is 0.5 + 7/24, which describe shows as +7 semitones.
const ModuleInfo kInfo[kModules] = {
    {"fx_pitch", {"knob_semitones", "knob_fine"}, {true, true}, 1.f, 0.79166663f, 0.5f},
    {"fx_filter", {"knob_cutoff", "knob_resonance"}, {true, false}, 1.f, 0.3f, 0.4f},
    {"fx_drive", {"knob_drive", "knob_tone"}, {false, false}, 1.f, 0.35f, 0.6f},
    {"fx_chorus", {"knob_rate", "knob_depth"}, {false, false}, 0.5f, 0.3f, 0.5f},
    {"fx_flanger", {"knob_rate", "knob_feedback"}, {false, false}, 0.5f, 0.25f, 0.6f},
    {"fx_phaser", {"knob_rate", "knob_feedback"}, {false, false}, 0.5f, 0.35f, 0.5f},
    {"fx_delay", {"knob_time", "knob_feedback"}, {false, false}, 0.35f, 0.6f, 0.4f},
    {"fx_reverb", {"knob_size", "knob_damping"}, {false, false}, 0.35f, 0.6f, 0.4f},
};

bool known(int module) { return module >= 0 && module < kModules; }

struct On {
  int module;
  float mix, k0, k1;
};

Params make(std::initializer_list<On> active, float output_db, float width) {
  Params p{};
  for (int m = 0; m < kModules; ++m) p.module[m] = default_module(m);
  // o.module indexes the array unchecked, so the lists may name only modules 0..7; a module listed
  // twice keeps its last entry.
  for (const On& o : active) p.module[o.module] = {true, o.mix, {o.k0, o.k1}};
  p.fx_amount = 1.f;
  p.output = output_db;
  p.width = width;
  p.limiter = true;
  return p;
}

using knob_text::format;

std::string pct(float v) { return format("%.0f %%", double(100.f * v)); }
// Two decimals below 1 Hz, since flanger and phaser rates start at 0.05 Hz, which one decimal
// could not show.
std::string rate(float hz) { return format(hz < 1.f ? "%.2f Hz" : "%.1f Hz", double(hz)); }
std::string hz(float f) {
  return f >= 1000.f ? format("%.1f kHz", double(f / 1000.f)) : format("%.0f Hz", double(f));
}

// The comparison is strict, and a NaN on either side makes it false, so settings with a compared
// NaN count as different.
bool near(float a, float b, float tol) { return std::fabs(a - b) < tol; }

}  // namespace

Module default_module(int module) {
  // The neutral answer for an unknown module; the rack's constructor asks for module -1 on purpose
  // to start with everything off.
  if (!known(module)) return {false, 0.5f, {0.5f, 0.5f}};
  const ModuleInfo& i = kInfo[module];
  return {false, i.mix, {i.k0, i.k1}};
}

const char* module_key(int module) { return known(module) ? kInfo[module].key : ""; }

const char* knob_key(int module, int k) {
  if (!known(module) || k < 0 || k > 1) return "";
  return kInfo[module].knob[k];
}

bool knob_bipolar(int module, int k) {
  if (!known(module) || k < 0 || k > 1) return false;
  return kInfo[module].bipolar[k];
}

std::string describe(int module, int k, float v) {
  if (!known(module)) return "";
  if (!(v >= 0.f)) v = 0.f;  // NaN too
  if (v > 1.f) v = 1.f;
  const bool second = k != 0;
  switch (module) {
    case ModuleId::pitch: {
      if (!second) {
        // Same rounding as Pitch::prepare, so the text names the semitone that is played:
        // 0.20833334 gives -0.29166666 * 24, about -7. The range is -12..+12.
        const int s = int(std::round((v - 0.5f) * 24.f));
        return s == 0 ? "0" : format("%+d", s);
      }
      // The fine knob spans -50..+50 cents. Only the text is rounded; the engine uses the
      // unrounded value.
      const int c = int(std::round((v - 0.5f) * 100.f));
      return c == 0 ? "0 ct" : format("%+d ct", c);
    }
    case ModuleId::filter:
      if (second) return format("Q %.1f", double(9.f * v * v + 0.6f));
      // The dash marks the middle in the text only: at exactly 0.5 the engine still runs a
      // low-pass, at 20 kHz.
      if (std::fabs(v - 0.5f) < 0.004f) return "\xe2\x80\x94";
      // The upper half is a high-pass from 20 Hz to 5 kHz, the lower half a low-pass from 200 Hz
      // to 20 kHz. For 0.62 this gives 20 * 250^0.24, shown as "HP 75 Hz".
      if (v > 0.5f) return "HP " + hz(20.f * std::pow(250.f, 2.f * (v - 0.5f)));
      return "LP " + hz(200.f * std::pow(100.f, 2.f * v));
    case ModuleId::drive:
      return second ? hz(800.f * std::pow(20.f, v)) : format("+%.0f dB", double(30.f * v));
    case ModuleId::chorus:
      return second ? format("%.1f ms", double(9.5f * v + 0.5f))
                    : rate(0.1f * std::pow(30.f, v));
    case ModuleId::flanger:
      // The percentage is the knob position; the engine scales it to a feedback of at most 0.92.
      return second ? pct(v) : rate(0.05f * std::pow(40.f, v));
    case ModuleId::phaser:
      return second ? pct(v) : rate(0.05f * std::pow(60.f, v));
    case ModuleId::delay:
      // Exponential from 40 ms to 1200 ms: 0.6 gives 40 * 30^0.6, about 308 ms.
      return second ? pct(v) : format("%.0f ms", double(40.f * std::pow(30.f, v)));
    default:
      return pct(v);
  }
}

const std::vector<Preset>& presets() {
  static const std::vector<Preset> kPresets = {
      {"preset_studio", make({{ModuleId::reverb, 0.22f, 0.4f, 0.45f}}, 0.f, 1.f)},
      {"preset_clean", make({}, 0.f, 1.f)},
      {"preset_hall", make({{ModuleId::reverb, 0.38f, 0.78f, 0.35f}}, 0.f, 1.f)},
      {"preset_cathedral", make({{ModuleId::reverb, 0.5f, 0.97f, 0.15f}}, -1.f, 1.2f)},
      {"preset_stadium",
       make({{ModuleId::delay, 0.25f, 0.3f, 0.2f}, {ModuleId::reverb, 0.42f, 0.85f, 0.3f}}, -1.f, 1.3f)},
      {"preset_canyon",
       make({{ModuleId::delay, 0.42f, 0.66f, 0.5f}, {ModuleId::reverb, 0.2f, 0.6f, 0.5f}}, 0.f, 1.f)},
      {"preset_dreamy",
       make({{ModuleId::chorus, 0.45f, 0.2f, 0.6f},
             {ModuleId::delay, 0.25f, 0.62f, 0.45f},
             {ModuleId::reverb, 0.45f, 0.9f, 0.25f}},
            -1.f, 1.4f)},
      {"preset_helium", make({{ModuleId::pitch, 1.f, 0.79166663f, 0.5f}}, 0.f, 1.f)},
      {"preset_monster",
       make({{ModuleId::pitch, 1.f, 0.20833334f, 0.5f}, {ModuleId::drive, 0.35f, 0.3f, 0.3f}}, 0.f, 1.f)},
      {"preset_radio",
       make({{ModuleId::filter, 1.f, 0.62f, 0.35f}, {ModuleId::drive, 0.55f, 0.4f, 0.3f}}, 0.f, 0.3f)},
      {"preset_underwater",
       make({{ModuleId::filter, 1.f, 0.17f, 0.55f},
             {ModuleId::chorus, 0.55f, 0.1f, 0.9f},
             {ModuleId::reverb, 0.3f, 0.7f, 0.7f}},
            0.f, 1.f)},
      {"preset_jet", make({{ModuleId::flanger, 0.55f, 0.2f, 0.75f}}, 0.f, 1.f)},
      {"preset_seventies",
       make({{ModuleId::phaser, 0.55f, 0.3f, 0.6f}, {ModuleId::reverb, 0.15f, 0.5f, 0.5f}}, 0.f, 1.f)},
      {"preset_robot",
       make({{ModuleId::flanger, 0.7f, 0.f, 0.95f}, {ModuleId::pitch, 0.4f, 0.f, 0.5f}}, 0.f, 1.f)},
      {"preset_lofi",
       make({{ModuleId::filter, 1.f, 0.24f, 0.3f}, {ModuleId::drive, 0.6f, 0.45f, 0.2f}}, 0.f, 0.7f)},
  };
  return kPresets;
}

// Taken by position, as is the clean preset below, so the first two entries of the list must keep
// their places.
Params standard_params() { return presets()[0].params; }
Params clean_params() { return presets()[1].params; }

int find_preset(const std::string& key) {
  const auto& list = presets();
  for (size_t i = 0; i < list.size(); ++i)
    if (key == list[i].key) return int(i);
  return -1;
}

bool same(const Params& a, const Params& b) {
  for (int m = 0; m < kModules; ++m) {
    const Module &x = a.module[m], &y = b.module[m];
    if (x.on != y.on) return false;
    // Mix and knobs count only while the module is on, so turning a knob of a switched-off module
    // does not lose the preset match.
    if (x.on && !(near(x.mix, y.mix, 0.004f) && near(x.knob[0], y.knob[0], 0.004f) &&
                  near(x.knob[1], y.knob[1], 0.004f)))
      return false;
  }
  // Output is in dB and gets a wider tolerance than the 0..1 positions.
  return near(a.fx_amount, b.fx_amount, 0.004f) && near(a.width, b.width, 0.004f) &&
         near(a.output, b.output, 0.05f) && a.limiter == b.limiter;
}

int match_preset(const Params& p) {
  const auto& list = presets();
  for (size_t i = 0; i < list.size(); ++i)
    if (same(list[i].params, p)) return int(i);
  return -1;
}

}  // namespace fxs
