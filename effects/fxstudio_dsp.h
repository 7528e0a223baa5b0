// fxs: the eight-module effects rack (pitch, filter, drive, chorus, flanger, phaser,
// delay, reverb in series, then amount, width, output level, limiter and soft clip).
//
// Module settings are knob positions 0..1; the master section holds physical values
// (output in dB, width factor). The parameter functions are pure and thread-safe (the
// preset list is built once, on first use).
//
// fxs::Rack processes interleaved stereo floats in place with no latency, in single
// precision. All its calls run on one thread at a time and take no lock; process never
// allocates. A non-finite output block is replaced by silence and every module restarts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/dsp.h"

namespace fxs {

// Module indexes, in rack order. Ints, as they index Params::module and the stored list.
struct ModuleId {
  enum : int {
    pitch = 0,
    filter = 1,
    drive = 2,
    chorus = 3,
    flanger = 4,
    phaser = 5,
    delay = 6,
    reverb = 7,
  };
};
constexpr int kModules = 8;

struct Module {
  bool on;
  float mix;  // wet share; 0.5 keeps the dry signal and adds the wet one at full level
  float knob[2];
};

struct Params {
  Module module[kModules];
  float fx_amount;  // processed against dry input, 0..1
  float output;     // dB, used within -30..+6
  float width;      // 0..2, 1 leaves the image unchanged
  bool limiter;
};

struct Preset {
  const char* key;  // translation key tail, the UI prefixes "fxs."
  Params params;
};

Module default_module(int module);
const char* module_key(int module);        // "" outside 0..7
const char* knob_key(int module, int k);   // "" for an unknown module or knob
bool knob_bipolar(int module, int k);
std::string describe(int module, int k, float v);  // k other than 0 means knob 1

const std::vector<Preset>& presets();
Params standard_params();  // "preset_studio"
Params clean_params();     // "preset_clean"
int find_preset(const std::string& key);  // -1 when none
bool same(const Params& a, const Params& b);
int match_preset(const Params& p);  // first preset that is same(), -1 when none

// The output clip: unchanged up to 0.9, always below 0.98.
using dsp::soft_clip;

class Rack {
 public:
  Rack();
  ~Rack();
  Rack(const Rack&) = delete;
  Rack& operator=(const Rack&) = delete;

  void set_params(const Params& p);
  void set_format(float rate);
  void reset();   // clears every module's signal state and the limiter envelope
  void settle();  // jumps every smoothed value to its target (offline renders)
  void process(float* data, int frames);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace fxs
