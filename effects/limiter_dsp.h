// lim: the stereo lookahead limiter.
//
// Parameters are knob positions 0..1 only; the maps below turn them into physical values
// and serve the engine, the knob texts and the presets alike. All parameter functions are
// pure and thread-safe (the preset list is built once, on first use).
//
// lim::Rack processes interleaved stereo floats in place and delays its output by
// latency() frames. process/set_params/set_format/reset run on one thread at a time and
// never wait and never allocate; take_meters may run on any thread (it waits for the
// meter mutex, which process only tries). A non-finite output block is replaced by
// silence and the signal state restarts.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace lim {

// Knob indexes: per channel seven roles, channel c's knob of role r is 7 * c + r;
// link and output are shared by both channels. Ints, as they index Params::knob and the stored
// list in this order.
struct Knob {
  enum : int {
    gain = 0,     // input gain, 0..+24 dB
    ceiling = 1,  // output peak limit, -24..-0.1 dBFS
    attack = 2,   // 0.1..10 ms
    release = 3,  // 5..2000 ms
    knee = 4,     // 0..6 dB
    schpf = 5,    // side-chain high-pass, off or 25..400 Hz
    mix = 6,      // share of the limited signal
    link = 14,
    output = 15,  // linear factor k * k
  };
};
constexpr int kRoles = 7;
constexpr int kKnobs = 16;

struct Params {
  bool off[2];     // channel passes delayed and unlimited
  bool true_peak;  // detect inter-sample peaks (8x oversampled side chain)
  float knob[kKnobs];
};

struct Preset {
  const char* key;  // translation key tail, the UI prefixes "lim."
  Params params;
};

// Position -> physical value. Non-finite or negative positions give the low end,
// positions above 1 count as 1. Single precision.
float gain_db(float k);
float ceiling_db(float k);
float attack_ms(float k);
float release_ms(float k);
float knee_db(float k);
float schpf_hz(float k);  // 0 means off
float output_gain(float k);

// Physical value -> knob position, clamped to 0..1, non-finite results give 0.
float gain_position(float db);
float ceiling_position(float db);
float attack_position(float ms);
float release_position(float ms);
float schpf_position(float hz);

float knob_default(int knob);
const char* knob_key(int knob);              // "" for an unknown index
std::string describe(int knob, float k);     // at most 31 characters
bool same(const Params& a, const Params& b);  // the output knob is not compared

const std::vector<Preset>& presets();
int find_preset(const std::string& key);  // -1 when none
Params standard_params();                 // "lpreset_max"
Params clean_params();                    // standard with both channels off

struct Meters {
  float in_peak[2];
  float limited_peak[2];  // after the safety clip, before the output factor
  float out_peak[2];
  float in_rms[2];
  float limited_rms[2];
  float gr_db[2];  // largest gain reduction, positive dB
  bool fresh;      // something was measured since the last take
};

class Rack {
 public:
  Rack();
  ~Rack();
  Rack(const Rack&) = delete;
  Rack& operator=(const Rack&) = delete;

  void set_params(const Params& p);
  void set_format(float rate);
  void reset();
  void process(float* data, int frames);
  int latency() const;
  void take_meters(Meters* out);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace lim
