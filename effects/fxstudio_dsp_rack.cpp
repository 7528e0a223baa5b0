// The effects rack engine: eight modules in series, each faded in and out and blended
// into the running signal by its mix, then amount, width, output level, limiter and soft
// clip. Single precision throughout.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/dsp.h"
#include "effects/fxstudio_dsp.h"

namespace fxs {
namespace {

// Cuts interleaved stereo into chunks of about ten milliseconds and passes each through a fixed
// path: dry copy, modules, amount, output stage, check for non-finite samples. The modules follow
// one pattern: prepare turns knob positions into coefficients once per chunk, run works in place
// on two channel buffers, and clear drops the signal state. Rack::Impl holds the smoothed values;
// each chunk starts from the value where the last one ended, so a value may be advanced only once
// per chunk. Parameters are merely stored by set_params and take effect with the next chunk, while
// a new rate rebuilds the delay lines.
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2 * kPi;

// Positions outside 0..1 would push feedback to 1 and beyond; NaN counts as 0.
float clamp01(float v) { return v >= 0.f ? (v > 1.f ? 1.f : v) : 0.f; }

float clamp_output_db(float db) {
  // NaN would fail both comparisons below and come back unchanged; the gliding gain is computed
  // from its own last value and would then stay NaN for good.
  if (std::isnan(db)) return 0.f;
  return db < -30.f ? -30.f : (db > 6.f ? 6.f : db);
}

float clamp_width(float w) {
  // As for the output level: a NaN must not reach the gliding width, so it becomes the neutral 1.
  if (std::isnan(w)) return 1.f;
  return w < 0.f ? 0.f : (w > 2.f ? 2.f : w);
}

int pow2_at_least(int n) {
  // Starting at 2 keeps the ring mask non-zero, even for a count of zero or less.
  int s = 2;
  while (s < n) s *= 2;
  return s;
}

// A ring of power-of-two length; pos is the slot written next.
struct Ring {
  std::vector<float> buf;
  int mask = 1, pos = 0;

  void create(int count) {
    // The length is rounded up to a power of two because wrapping is done with a bit mask: 62400
    // samples take 65536 slots.
    buf.assign(size_t(pow2_at_least(count)), 0.f);
    mask = int(buf.size()) - 1;
    pos = 0;
  }
  void clear() {
    std::fill(buf.begin(), buf.end(), 0.f);
    pos = 0;
  }
  void write(float x) {
    buf[size_t(pos)] = x;
    pos = (pos + 1) & mask;
  }
  // The signal `delay` samples before pos, linearly interpolated.
  float tap(float delay) const {
    // A delay of 1 is the sample written last; 0 would hit the slot written next, which holds the
    // oldest one. tap(2.25) takes 0.75 of the sample two before pos and 0.25 of the one three
    // before.
    const float whole = std::floor(delay);
    const float frac = delay - whole;
    const int i = pos - int(whole);
    // The mask also wraps negative indexes: with pos 0 and a delay of 1, i is -1 and becomes the
    // last slot.
    const float a = buf[size_t((i - 1) & mask)], b = buf[size_t(i & mask)];
    return b + (a - b) * frac;
  }
};

// An LFO phase in 0..1.
void advance(float& phase, float inc) {
  // A single subtraction suffices only while inc stays below 1, so callers pass cycles per sample
  // of slow oscillators.
  phase += inc;
  if (phase >= 1.f) phase -= 1.f;
}

// Shifts pitch by reading a ring at a steadily changing delay. Two read points half a window apart
// are crossfaded, so each one jumps back across the window while it is silent.
struct Pitch {
  Ring ring[2];
  float w = 2400.f, phase = 0.f, d = 0.f;

  void init(float fs) {
    w = 0.05f * fs;
    // The longest tap is w + 2 and its interpolation reads one sample further back; the extra 16
    // slots leave room for both.
    for (Ring& r : ring) r.create(int(0.05f * fs) + 16);
  }
  void clear() {
    for (Ring& r : ring) r.clear();
    phase = 0.f;
  }
  void prepare(float k0, float k1) {
    const float s = std::round((k0 - 0.5f) * 24.f);
    const float cents = 100.f * s + (k1 - 0.5f) * 100.f;
    // The delay must change by 1 - ratio samples per sample. An octave up has ratio 2, so at 48
    // kHz d is -1/2400: the delay shrinks by one sample per sample and the ring is read at double
    // speed.
    d = (1.f - std::exp2(cents / 1200.f)) / w;
  }
  void run(float* l, float* r, int n) {
    float* io[2] = {l, r};
    for (int j = 0; j < n; ++j) {
      for (int c = 0; c < 2; ++c) ring[c].write(io[c][j]);
      phase += d;
      // floor wraps both ways, as d is negative when pitching up.
      phase -= std::floor(phase);
      // A tiny negative phase plus 1 can round to exactly 1 in single precision, which has to wrap
      // as well.
      if (phase >= 1.f) phase -= 1.f;
      float phase2 = phase + 0.5f;
      if (phase2 >= 1.f) phase2 -= 1.f;
      // The offset of 2 keeps the read points off the slot not written yet.
      const float d1 = phase * w + 2.f, d2 = phase2 * w + 2.f;
      const float s1 = std::sin(kPi * phase), s2 = std::sin(kPi * phase2);
      // sin² weights of two phases half a cycle apart add up to 1, and each weight is 0 where its
      // own delay jumps.
      const float g1 = s1 * s1, g2 = s2 * s2;
      for (int c = 0; c < 2; ++c) io[c][j] = g1 * ring[c].tap(d1) + g2 * ring[c].tap(d2);
    }
  }
};

// A two-pole state-variable filter; low-pass and high-pass come from the same two states, and both
// channels share the coefficients.
struct Filter {
  float ic1[2] = {}, ic2[2] = {};
  float g = 0.f, target = 0.f, kq = 1.f;
  bool high = false;

  void clear() {
    // The gliding g is left alone, so after a clear the cutoff moves on from where it was.
    for (int c = 0; c < 2; ++c) ic1[c] = ic2[c] = 0.f;
  }
  void prepare(float k0, float k1, float fs) {
    // Exactly 0.5 counts as low-pass, at 20 kHz.
    high = k0 > 0.5f;
    const float fc = high ? 20.f * std::pow(250.f, 2.f * (k0 - 0.5f))
                          : 200.f * std::pow(100.f, 2.f * k0);
    // tan grows without bound towards half the sample rate, so the cutoff stops at 0.45 fs; at
    // 44.1 kHz that turns 20 kHz into 19845 Hz.
    target = std::tan(kPi * std::min(fc, 0.45f * fs) / fs);
    // Q runs from 0.6 to 9.6, so the divisor cannot be 0; knob 0.4 gives 9 * 0.16 + 0.6 = 2.04.
    kq = 1.f / (9.f * k1 * k1 + 0.6f);
  }
  void run(float* l, float* r, int n) {
    float* io[2] = {l, r};
    for (int j = 0; j < n; ++j) {
      g += (target - g) * 0.004f;  // the coefficient glides, so sweeps do not zip
      const float a1 = 1.f / (1.f + g * (g + kq)), a2 = g * a1, a3 = g * a2;
      for (int c = 0; c < 2; ++c) {
        const float x = io[c][j];
        const float u = x - ic2[c];
        const float band = a1 * ic1[c] + a2 * u;
        const float low = ic2[c] + a2 * ic1[c] + a3 * u;
        // The states are reflected around the new outputs (trapezoidal integration), so band and
        // low must be computed from the old states first.
        ic1[c] = 2.f * band - ic1[c];
        ic2[c] = 2.f * low - ic2[c];
        io[c][j] = high ? x - kq * band - low : low;
      }
    }
  }
};

// A tanh saturation followed by a one-pole low-pass as the tone control.
struct Drive {
  float state[2] = {};
  float pre = 1.f, norm = 1.f, b = 1.f;

  void clear() { state[0] = state[1] = 0.f; }
  void prepare(float k0, float k1, float fs) {
    pre = dsp::db_to_gain(30.f * k0);
    // norm is also the output ceiling, as tanh stays within 1: at 30 dB pre is about 31.6, tanh
    // saturates and the peaks settle near 0.3.
    norm = 0.3f / std::tanh(0.3f * pre);  // a level of 0.3 passes unchanged
    // The tone cutoff runs from 800 Hz to 16 kHz; the exponential form keeps b between 0 and 1 at
    // any positive rate.
    b = 1.f - std::exp(-kTwoPi * 800.f * std::pow(20.f, k1) / fs);
  }
  void run(float* l, float* r, int n) {
    float* io[2] = {l, r};
    for (int c = 0; c < 2; ++c) {
      float s = state[c];
      for (int j = 0; j < n; ++j) {
        const float y = std::tanh(pre * io[c][j]) * norm;
        s += (y - s) * b;
        io[c][j] = s;
      }
      state[c] = s;
    }
  }
};

// Each channel averages two taps that swing in opposite directions, and the right channel's
// oscillator runs a quarter cycle ahead for width. It puts out the delayed signal only; the dry
// part is added by the mix.
struct Chorus {
  Ring ring[2];
  float phase = 0.f, inc = 0.f, amp = 0.f, base = 0.f;

  void init(float fs) {
    // 50 ms of room, where the longest tap is 12 ms plus a 10 ms swing.
    for (Ring& r : ring) r.create(int(0.05f * fs));
  }
  void clear() {
    for (Ring& r : ring) r.clear();
  }
  void prepare(float k0, float k1, float fs) {
    inc = 0.1f * std::pow(30.f, k0) / fs;
    // Half the swing, since the taps move by amp * (1 ± s). Depth 0.5 is 5.25 ms, so at 48 kHz amp
    // is 126 and the delay moves between 576 and 828 samples.
    amp = (9.5f * k1 + 0.5f) * 0.001f * fs / 2.f;
    base = 0.012f * fs;
  }
  void run(float* l, float* r, int n) {
    for (int j = 0; j < n; ++j) {
      ring[0].write(l[j]);
      ring[1].write(r[j]);
      advance(phase, inc);
      const float s = std::sin(kTwoPi * phase), c = std::cos(kTwoPi * phase);
      l[j] = 0.5f * (ring[0].tap(base + amp * (1.f + s)) + ring[0].tap(base + amp * (1.f - s)));
      r[j] = 0.5f * (ring[1].tap(base + amp * (1.f + c)) + ring[1].tap(base + amp * (1.f - c)));
    }
  }
};

struct Flanger {
  Ring ring[2];
  float phase = 0.f, inc = 0.f, fb = 0.f, base = 0.f, amp = 0.f;

  void init(float fs) {
    for (Ring& r : ring) r.create(int(0.02f * fs));
  }
  void clear() {
    for (Ring& r : ring) r.clear();
  }
  void prepare(float k0, float k1, float fs) {
    inc = 0.05f * std::pow(40.f, k0) / fs;
    // Staying below 1 makes the feedback loop die out even at the full knob position.
    fb = 0.92f * k1;
    // The tap is taken before the write, so the extra sample keeps the delay at 1 or more at any
    // rate.
    base = 0.0003f * fs + 1.f;
    amp = 0.005f * fs / 2.f;
  }
  void run(float* l, float* r, int n) {
    float* io[2] = {l, r};
    for (int j = 0; j < n; ++j) {
      advance(phase, inc);
      const float delay[2] = {base + amp * (1.f + std::sin(kTwoPi * phase)),
                              base + amp * (1.f + std::cos(kTwoPi * phase))};
      for (int c = 0; c < 2; ++c) {
        // Reading comes first because the sample written contains this output as feedback.
        const float y = ring[c].tap(delay[c]);
        ring[c].write(io[c][j] + fb * y);
        io[c][j] = y;
      }
    }
  }
};

// Six first-order all-pass stages in series with feedback. Alone they only shift phase; the
// notches appear when run_in_chain adds the dry signal.
struct Phaser {
  float s[2][6] = {}, last[2] = {};
  float phase = 0.f, inc = 0.f, fb = 0.f, top = 0.f, fs = 48000.f;

  void clear() {
    for (int c = 0; c < 2; ++c) {
      std::fill(std::begin(s[c]), std::end(s[c]), 0.f);
      last[c] = 0.f;
    }
  }
  void prepare(float k0, float k1, float rate) {
    fs = rate;
    inc = 0.05f * std::pow(60.f, k0) / fs;
    fb = 0.8f * k1;
    top = 0.45f * fs;  // above Nyquist the all-passes turn unstable (rates up to 6.7 kHz)
  }
  void run(float* l, float* r, int n) {
    float* io[2] = {l, r};
    for (int j = 0; j < n; ++j) {
      advance(phase, inc);
      for (int c = 0; c < 2; ++c) {
        const float u = c == 0 ? phase : phase + 0.25f;
        // The corner frequency sweeps exponentially from 200 to 3000 Hz, the right channel a
        // quarter cycle ahead.
        const float fc = std::min(200.f * std::pow(15.f, (std::sin(kTwoPi * u) + 1.f) / 2.f), top);
        const float t = std::tan(kPi * fc / fs);
        const float a = (t - 1.f) / (t + 1.f);
        // The feedback uses the previous sample's output, as this one is not known yet; fb is at
        // most 0.8.
        float x = io[c][j] + fb * last[c];
        for (float& st : s[c]) {
          const float y = a * x + st;
          // The state takes the stage's input and its new output, so y must be computed before it,
          // and x replaced after.
          st = x - a * y;
          x = y;
        }
        last[c] = x;
        io[c][j] = x;
      }
    }
  }
};

struct Delay {
  Ring ring[2];
  float time = 0.f, target = 0.f, fb = 0.f, b = 0.f, damp[2] = {};

  void init(float fs) {
    for (Ring& r : ring) r.create(int(1.3f * fs));
    // 0 marks the time as unset, so the next prepare starts at the target and does not glide from
    // a length that belonged to the old rate.
    time = 0.f;
  }
  void clear() {
    for (Ring& r : ring) r.clear();
    damp[0] = damp[1] = 0.f;
  }
  void prepare(float k0, float k1, float fs) {
    // At most 0.04 * 30 = 1.2 s, within the 1.3 s the rings are created for.
    target = 0.04f * std::pow(30.f, k0) * fs;
    if (!(time > 0.f)) time = target;
    fb = 0.85f * k1;
    b = 1.f - std::exp(-31415.928f / fs);  // 5 kHz damping
  }
  void run(float* l, float* r, int n) {
    for (int j = 0; j < n; ++j) {
      // About 2500 samples of time constant: a changed delay time slides, which bends the pitch of
      // the echoes but does not click.
      time += (target - time) * 0.0004f;
      const float yl = ring[0].tap(time), yr = ring[1].tap(time);
      damp[0] += (yl - damp[0]) * b;
      damp[1] += (yr - damp[1]) * b;
      ring[0].write(l[j] + fb * damp[1]);  // the feedback crosses over: ping-pong
      ring[1].write(r[j] + fb * damp[0]);
      l[j] = yl;
      r[j] = yr;
    }
  }
};

// Eight damped combs in parallel feed four all-passes in series, per channel. The input is summed
// to mono, so the width of the reverb comes from the channels' different line lengths.
struct Reverb {
  // Comb and all-pass tuning of the public-domain Freeverb reverberator at 44.1 kHz.
  static constexpr int kComb[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
  static constexpr int kAp[4] = {556, 441, 341, 225};

  // The slot at pos holds the oldest sample and is also written next, so the delay equals the
  // buffer length.
  struct Line {
    std::vector<float> buf;
    int pos = 0;
    float mem = 0.f;
    void create(int len) {
      // At least one slot, as a very low rate can scale a length down to 0 and step reads buf at
      // pos unconditionally.
      buf.assign(size_t(std::max(1, len)), 0.f);
      pos = 0;
      mem = 0.f;
    }
    void clear() {
      std::fill(buf.begin(), buf.end(), 0.f);
      pos = 0;
      mem = 0.f;
    }
    void step() {
      if (++pos == int(buf.size())) pos = 0;
    }
  };
  Line comb[2][8], ap[2][4];
  float fb = 0.84f, damp = 0.f;

  void init(float fs) {
    for (int c = 0; c < 2; ++c) {
      // The right lines are 23 samples longer before scaling: at 48 kHz the first comb has 1214
      // slots on the left and 1239 on the right.
      const int spread = c == 0 ? 0 : 23;
      for (int i = 0; i < 8; ++i) comb[c][i].create(int(float(kComb[i] + spread) * fs / 44100.f));
      for (int i = 0; i < 4; ++i) ap[c][i].create(int(float(kAp[i] + spread) * fs / 44100.f));
    }
  }
  void clear() {
    for (int c = 0; c < 2; ++c) {
      for (Line& ln : comb[c]) ln.clear();
      for (Line& ln : ap[c]) ln.clear();
    }
  }
  void prepare(float k0, float k1) {
    // Feedback runs from 0.7 to 0.98 and must stay below 1, or the tail would grow.
    fb = 0.7f + 0.28f * k0;
    damp = 0.6f * k1;
  }
  void run(float* l, float* r, int n) {
    float* io[2] = {l, r};
    for (int j = 0; j < n; ++j) {
      const float in = (l[j] + r[j]) * 0.015f;
      for (int c = 0; c < 2; ++c) {
        float sum = 0.f;
        for (Line& cb : comb[c]) {
          const float y = cb.buf[size_t(cb.pos)];
          // A low-pass inside the loop, so each pass round the comb loses more treble; the
          // undamped y goes to the output.
          cb.mem = y * (1.f - damp) + cb.mem * damp;
          cb.buf[size_t(cb.pos)] = in + cb.mem * fb;
          cb.step();
          sum += y;
        }
        float x = sum;
        for (Line& a : ap[c]) {
          const float b = a.buf[size_t(a.pos)];
          // b is read before its slot is overwritten, and the stage's output b - x needs x as it
          // was before this stage.
          a.buf[size_t(a.pos)] = x + 0.5f * b;
          a.step();
          x = b - x;
        }
        io[c][j] = x * 1.4f;
      }
    }
  }
};

}  // namespace

struct Rack::Impl {
  float fs = 48000.f;
  Params p{};
  float mix[kModules] = {}, on[kModules] = {};
  // True once a switched-off module's state has been cleared, so that the clearing is not repeated
  // for every chunk.
  bool clean[kModules];
  float amount = 1.f, gain = 1.f, width = 1.f, env = 0.f;
  std::vector<float> dry[2], chain[2], work[2];
  Pitch pitch;
  Filter filter;
  Drive drive;
  Chorus chorus;
  Flanger flanger;
  Phaser phaser;
  Delay delay;
  Reverb reverb;

  Impl() {
    for (int m = 0; m < kModules; ++m) {
      p.module[m] = default_module(-1);
      clean[m] = true;
    }
    p.fx_amount = 1.f;
    p.output = 0.f;
    p.width = 1.f;
    p.limiter = true;
    init();
  }

  float knob(int m, int k) const { return clamp01(p.module[m].knob[k]); }

  // Allocates, so it belongs to construction and rate changes, not to a running block. Filter,
  // drive and phaser have no rate-sized buffers and are only cleared.
  void init() {
    pitch.init(fs);
    filter.clear();
    drive.clear();
    chorus.init(fs);
    flanger.init(fs);
    phaser.clear();
    delay.init(fs);
    reverb.init(fs);
    // The same length as the chunk in Rack::process; if the two drift apart, take_input may have
    // to allocate during playback.
    const size_t chunk = size_t(std::max(64, int(fs / 100.f)));
    for (int c = 0; c < 2; ++c) {
      dry[c].assign(chunk, 0.f);
      chain[c].assign(chunk, 0.f);
      work[c].assign(chunk, 0.f);
    }
  }

  void clear_module(int m) {
    switch (m) {
      case ModuleId::pitch: pitch.clear(); break;
      case ModuleId::filter: filter.clear(); break;
      case ModuleId::drive: drive.clear(); break;
      case ModuleId::chorus: chorus.clear(); break;
      case ModuleId::flanger: flanger.clear(); break;
      case ModuleId::phaser: phaser.clear(); break;
      case ModuleId::delay: delay.clear(); break;
      default: reverb.clear(); break;
    }
  }

  void run_module(int m, float* l, float* r, int n) {
    // Knobs are clamped here once, so the prepare functions may rely on 0..1.
    const float k0 = knob(m, 0), k1 = knob(m, 1);
    switch (m) {
      case ModuleId::pitch: pitch.prepare(k0, k1); pitch.run(l, r, n); break;
      case ModuleId::filter: filter.prepare(k0, k1, fs); filter.run(l, r, n); break;
      case ModuleId::drive: drive.prepare(k0, k1, fs); drive.run(l, r, n); break;
      case ModuleId::chorus: chorus.prepare(k0, k1, fs); chorus.run(l, r, n); break;
      case ModuleId::flanger: flanger.prepare(k0, k1, fs); flanger.run(l, r, n); break;
      case ModuleId::phaser: phaser.prepare(k0, k1, fs); phaser.run(l, r, n); break;
      case ModuleId::delay: delay.prepare(k0, k1, fs); delay.run(l, r, n); break;
      default: reverb.prepare(k0, k1); reverb.run(l, r, n); break;
    }
  }

  // Uses the current parameters and rate, so it has to follow set_params and set_format.
  void settle() {
    for (int m = 0; m < kModules; ++m) {
      on[m] = p.module[m].on ? 1.f : 0.f;
      mix[m] = clamp01(p.module[m].mix);
    }
    amount = clamp01(p.fx_amount);
    gain = dsp::db_to_gain(clamp_output_db(p.output));
    width = clamp_width(p.width);
    // The gliding filter coefficient and delay time start at their targets too, so an
    // offline render does not begin with a sweep.
    filter.prepare(knob(ModuleId::filter, 0), knob(ModuleId::filter, 1), fs);
    filter.g = filter.target;
    // 0 makes prepare jump to the target, as after init.
    delay.time = 0.f;
    delay.prepare(knob(ModuleId::delay, 0), knob(ModuleId::delay, 1), fs);
  }

  // ---- one block -------------------------------------------------------------------------

  // Splits the interleaved block into the dry copy and the running chain signal, growing the
  // buffers first for a block longer than they are.
  void take_input(const float* data, int n) {
    if (size_t(n) > dry[0].size())
      for (int c = 0; c < 2; ++c) {
        dry[c].resize(size_t(n));
        chain[c].resize(size_t(n));
        work[c].resize(size_t(n));
      }
    float *dl = dry[0].data(), *dr = dry[1].data();
    float *cl = chain[0].data(), *cr = chain[1].data();
    for (int j = 0; j < n; ++j) {
      cl[j] = dl[j] = data[2 * j];
      cr[j] = dr[j] = data[2 * j + 1];
    }
  }

  // Runs module m on a copy of the chain and blends it back, its switch fading over 30 ms and
  // its mix gliding over 15 ms. A module faded fully out is skipped and its state cleared once.
  void run_in_chain(int m, int n, float fade_rate, float mix_rate) {
    const float on_from = on[m], mix_from = mix[m];
    // The fade is exponential and would not reach 0 by itself; below 0.002 it snaps there so that
    // the module can be skipped.
    const float on_to = p.module[m].on ? on_from + (1.f - on_from) * fade_rate
                                       : (on_from < 0.002f ? 0.f : on_from * (1.f - fade_rate));
    const float mix_to = mix_from + (clamp01(p.module[m].mix) - mix_from) * mix_rate;
    on[m] = on_to;
    mix[m] = mix_to;
    // Both ends must be 0: the chunk that fades the last remainder still runs the module, and the
    // next one clears it.
    if (on_from == 0.f && on_to == 0.f) {
      if (!clean[m]) {
        clear_module(m);  // tails must not return when it is switched on again
        clean[m] = true;
      }
      return;
    }
    clean[m] = false;
    float *cl = chain[0].data(), *cr = chain[1].data();
    float *wl = work[0].data(), *wr = work[1].data();
    std::copy(cl, cl + n, wl);
    std::copy(cr, cr + n, wr);
    run_module(m, wl, wr, n);
    for (int j = 0; j < n; ++j) {
      // t stops short of 1; the end value is the first value of the next chunk, so the ramps join
      // without a step.
      const float t = float(j) / float(n);
      const float o = on_from + (on_to - on_from) * t, x = mix_from + (mix_to - mix_from) * t;
      // Wet is full from mix 0.5 up, dry is full up to 0.5. Switched fully on, 0.35 gives wet 0.7
      // and keep 1, and 0.7 gives wet 1 and keep 0.6. With o at 0 the chain passes unchanged.
      const float wet = o * std::min(1.f, 2.f * x);
      const float keep = 1.f - o * (1.f - std::min(1.f, 2.f * (1.f - x)));
      cl[j] = cl[j] * keep + wl[j] * wet;
      cr[j] = cr[j] * keep + wr[j] * wet;
    }
  }

  // The effect amount: the chain against the dry input, skipped while fully on.
  void apply_amount(int n, float rate) {
    const float from = amount, to = from + (clamp01(p.fx_amount) - from) * rate;
    amount = to;
    // The glide only creeps towards 1, so a value this close counts as fully on.
    if (from >= 0.9999f && to >= 0.9999f) return;
    const float *dl = dry[0].data(), *dr = dry[1].data();
    float *cl = chain[0].data(), *cr = chain[1].data();
    for (int j = 0; j < n; ++j) {
      const float a = from + (to - from) * (float(j) / float(n));
      cl[j] = dl[j] + (cl[j] - dl[j]) * a;
      cr[j] = dr[j] + (cr[j] - dr[j]) * a;
    }
  }

  // Width and output level, the limiter's envelope and the soft clip, into data.
  void write_output(float* data, int n, float rate) {
    const float gain_from = gain, width_from = width;
    gain = gain_from + (dsp::db_to_gain(clamp_output_db(p.output)) - gain_from) * rate;
    width = width_from + (clamp_width(p.width) - width_from) * rate;
    const float rel = std::exp(-1.f / (0.15f * fs));
    const float *cl = chain[0].data(), *cr = chain[1].data();
    for (int j = 0; j < n; ++j) {
      const float t = float(j) / float(n);
      const float g = gain_from + (gain - gain_from) * t;
      const float w = width_from + (width - width_from) * t;
      // Width scales the side signal only: 0.8 and 0.2 have mid 0.5 and side 0.3; width 2 gives
      // 1.1 and -0.1, width 0 gives 0.5 on both.
      const float mid = (cl[j] + cr[j]) / 2.f, side = (cl[j] - cr[j]) / 2.f * w;
      float l = (mid + side) * g, r = (mid - side) * g;
      const float pk = std::max(std::fabs(l), std::fabs(r));
      // The envelope rises at once and falls with a 150 ms time constant, so it is not below the
      // current peak. It is tracked with the limiter off too, ready for being switched on.
      env = pk > env ? pk : pk * (1.f - rel) + env * rel;
      if (p.limiter && env > 0.9f) {
        // One factor for both channels keeps the stereo image: an envelope of 1.8 halves both. As
        // env covers the peak, the result stays at about 0.9 or less.
        l *= 0.9f / env;
        r *= 0.9f / env;
      }
      data[2 * j] = soft_clip(l);
      data[2 * j + 1] = soft_clip(r);
    }
  }

  // A block with a non-finite output becomes silence and every module restarts.
  void silence_if_not_finite(float* data, int n) {
    if (!dsp::silence_if_not_finite(data, 2 * size_t(n))) return;
    for (int m = 0; m < kModules; ++m) clear_module(m);
    // A NaN in the envelope would feed itself through the release and never leave.
    env = 0.f;
  }

  void process_block(float* data, int n) {
    take_input(data, n);
    const float fade_rate = dsp::glide_factor(float(n), 0.03f, fs);
    const float glide_rate = dsp::glide_factor(float(n), 0.015f, fs);
    for (int m = 0; m < kModules; ++m) run_in_chain(m, n, fade_rate, glide_rate);
    apply_amount(n, glide_rate);
    write_output(data, n, glide_rate);
    silence_if_not_finite(data, n);
  }
};

Rack::Rack() : impl_(std::make_unique<Impl>()) {}
Rack::~Rack() = default;

void Rack::set_params(const Params& p) { impl_->p = p; }

void Rack::set_format(float rate) {
  // Zero, negative and NaN rates are ignored, and an unchanged rate keeps the running tails.
  if (!(rate > 0.f) || rate == impl_->fs) return;
  impl_->fs = rate;
  impl_->init();
}

void Rack::reset() {
  // Fades, mixes and the other smoothed values stay; settle is the call that moves those.
  for (int m = 0; m < kModules; ++m) impl_->clear_module(m);
  impl_->env = 0.f;
}

void Rack::settle() { impl_->settle(); }

void Rack::process(float* data, int frames) {
  Impl& m = *impl_;
  const int chunk = std::max(64, int(m.fs / 100.f));
  dsp::process_in_chunks(data, frames, chunk, [&m](float* d, int n) { m.process_block(d, n); });
}

}  // namespace fxs
