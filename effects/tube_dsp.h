// tube: the tube preamp and compressor rack, its knobs, knob texts and unit presets.
//
// Settings are knob positions 0..1 (a position outside that range or not a number reads as the
// nearer end, NaN as 0); the maps below turn them into physical values for the engine, the knob
// texts and the presets alike. The preset lists are built once on first use and never changed;
// every free function is safe on any thread.
//
// Rack processes interleaved stereo floats in place with a fixed delay of 54 frames. process,
// set_params, set_format, reset and set_scalar_reference are called by one thread at a time; that
// thread gets flush-to-zero switched on and is never made to wait or allocate. take_meters,
// limiter_blocks and resets may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/dsp.h"

namespace tube {

// Knob indexes: 0..7 the tube unit, 8..14 the compressor, 15 the output. Ints, as they index
// Params::knob and the stored list in this order.
struct Knob {
  enum : int {
    drive,
    bias,
    fat,
    bass,
    mid,
    treble,
    presence,
    blend,
    threshold,
    ratio,
    attack,
    release,
    knee,
    makeup,
    mix,
    output,
    count
  };
};

struct Params {
  bool tube_on = false;
  bool comp_on = false;
  bool limiter_on = false;
  std::array<float, Knob::count> knob{};
};

struct UnitPreset {
  std::string key;           // text key tail; the UI prefixes "tube."
  std::vector<float> knobs;  // the positions of the unit's knob range
};

// Knob maps (single precision).
float output_db(float p);     // -24..+12 dB
float threshold_db(float p);  // -48..0 dB
float ratio(float p);         // 1..20, the n of n:1
float knee_db(float p);       // 0..12 dB
float makeup_db(float p);     // 0..24 dB

// The compressor's static curve: output level in dB for a steady input level, make-up included.
float comp_curve_db(const Params& params, float in_db);

float knob_default(int index);     // 0.5 for an unknown index
const char* knob_key(int index);   // "" for an unknown index
bool knob_bipolar(int index);      // drawn centred
std::string describe(int index, float p);  // the text under the knob, "" for an unknown index

// Unit 0 is the tube preamp (knobs 0..7), any other value the compressor (8..14).
int unit_first(int unit);
int unit_last(int unit);
void apply_unit(int unit, const Params& src, Params* dst);
bool unit_same(int unit, const Params& a, const Params& b);
bool same(const Params& a, const Params& b);
const std::vector<UnitPreset>& unit_presets(int unit);
int find_unit_preset(int unit, const std::string& key);
// Copies the preset into the unit's knobs and switches the unit on; a bad index changes nothing.
void apply_unit_preset(int unit, int index, Params* params);
Params standard_params();
Params clean_params();

// Operating point of one triode stage for a bias position.
struct TubePoint {
  double plate_v;
  double cathode_v;
  double current_ma;
  double gain;
};
TubePoint tube_point(float bias);

struct Meters {
  float in_avg[2] = {0, 0};
  float out_avg[2] = {0, 0};
  float in_peak[2] = {0, 0};
  float out_peak[2] = {0, 0};
  float gr_db = 0;          // compressor gain reduction, positive dB
  float detector_db = -120; // -120 when nothing was measured
  float grid[2] = {0, 0};   // grid swing relative to the cathode bias (1: reaches the cathode)
  bool fresh = false;       // a frame was processed since the last take
};

// The output clip: unchanged up to 0.9, always below 0.98.
using dsp::soft_clip;

class Rack {
 public:
  Rack();
  ~Rack();
  Rack(const Rack&) = delete;
  Rack& operator=(const Rack&) = delete;

  void set_format(float rate);  // a new rate re-initialises all signal state
  void reset();
  void set_params(const Params& params);
  void process(float* frames, int count);
  // Blocks on the meter mutex; std::system_error when it cannot be locked.
  void take_meters(Meters* out);
  int latency() const;
  void set_scalar_reference(bool on);
  int64_t limiter_blocks() const;
  int64_t resets() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tube
