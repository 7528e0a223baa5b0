// The tube rack: drive, 4x oversampled triode stages, tone stack, blend with the delayed input,
// compressor, output gain, envelope limiter and soft clip.
#include "effects/tube_dsp.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>

#include "core/dsp.h"
#include "core/simd2.h"
#include "effects/tube_halfband.h"
#include "effects/tube_tone.h"
#include "effects/tube_triode.h"

namespace tube {
namespace {

using simd2::V2;

constexpr int kSubBlock = 32;
constexpr double kLimit = 0.9;
constexpr double kMoveEpsilon = 1e-6;   // bias or fat move that needs a new operating point
constexpr double kToneEpsilon = 1e-5;   // tone positions closer than this to the target rest
constexpr double kFadeFloor = 0.001;    // a fading unit below this level is off
constexpr double kSettleVolts = 1e-5;   // the no-signal simulation has reached the new point
constexpr double kDbToLn = 0.11512925464970229;
constexpr float kEmptyDetector = -120.0f;

using dsp::glide;

void fade(double& level, bool on, double rise, double decay) {
  if (on) {
    level += (1.0 - level) * rise;
  } else {
    level *= decay;
    if (level < kFadeFloor) level = 0;
  }
}

double ramp(double before, double after, double t) { return before + (after - before) * t; }

bool moved(double v, double last) { return std::fabs(v - last) >= kMoveEpsilon; }

}  // namespace

struct Rack::Impl {
  struct Channel {
    HalfbandUp<double> up_a, up_b;
    HalfbandDown<double> down_a, down_b;
    Stage s1, s2;
    double held = 0;
    double dc_x = 0, dc_y = 0;
    Biquad tone[kToneBands];
    std::vector<double> dry;
    int32_t dry_pos = 0;
  };

  // Where the smoothed values head, from the parameters (positions clamped, NaN as 0).
  struct Want {
    double drive_gain, bias, fat, tone[kToneBands], blend, tube_level, comp_level, mix;
    double threshold_db, ratio, knee_db, makeup_db, attack_ms, release_ms, output_gain;
  };

  double rate = 48000;
  Params params = standard_params();
  Channel ch[2];
  HalfbandUp<V2> up_a, up_b;
  HalfbandDown<V2> down_a, down_b;
  StageV stage_v[2] = {};
  V2 held = simd2::broadcast(0), dc_x = simd2::broadcast(0), dc_y = simd2::broadcast(0);
  bool scalar_reference = false;
  Stage dc_stage[2];
  bool transition = false;
  int32_t transition_frames = 0;
  double dc_pole = 1.0 - 10.0 * std::numbers::pi / 48000.0;  // the DC blocker's, for the rate
  int32_t latency = 54;
  bool wake_pending = true;

  double drive_gain = 0, bias = 0, fat = 0, bass = 0, mid = 0, treble = 0, presence = 0;
  double blend = 0, tube_level = 0, comp_level = 0, mix = 0;
  double threshold_db = 0, ratio = 1, knee_db = 0, makeup_db = 0, attack_ms = 0, release_ms = 0;
  double output_gain = 1;
  double norm = 1;
  double last_bias = -1, last_fat = -1;
  Biquad sc_hpf[2];
  double comp_gr_db = 0;
  double lim_env = 0;

  float call_in_peak[2] = {0, 0}, call_out_peak[2] = {0, 0};
  float call_gr_db = 0, call_detector_db = kEmptyDetector;
  float call_grid[2] = {0, 0};
  double call_sum_in[2] = {0, 0}, call_sum_out[2] = {0, 0};
  int64_t call_frames = 0;

  std::mutex meter_mutex;
  Meters shared;
  double sum_in[2] = {0, 0}, sum_out[2] = {0, 0};
  int64_t frames = 0;

  std::atomic<int64_t> limiter_blocks{0};
  std::atomic<int64_t> resets{0};
  bool primed = false;

  double* tone_value(int band) {
    double* v[kToneBands] = {&bass, &mid, &treble, &presence};
    return v[band];
  }

  Want want() const {
    const auto& k = params.knob;
    auto pos = [&](int i) { return static_cast<double>(knob_position(k[i])); };
    Want w;
    w.drive_gain = 0.06 * dsp::db_to_gain(40.0 * pos(Knob::drive));
    w.bias = pos(Knob::bias);
    w.fat = pos(Knob::fat);
    for (int b = 0; b < kToneBands; ++b) w.tone[b] = pos(Knob::bass + b);
    w.blend = pos(Knob::blend);
    w.tube_level = params.tube_on ? 1.0 : 0.0;
    w.comp_level = params.comp_on ? 1.0 : 0.0;
    w.mix = pos(Knob::mix);
    w.threshold_db = tube::threshold_db(k[Knob::threshold]);
    w.ratio = tube::ratio(k[Knob::ratio]);
    w.knee_db = tube::knee_db(k[Knob::knee]);
    w.makeup_db = tube::makeup_db(k[Knob::makeup]);
    w.attack_ms = 0.1f * std::pow(1000.0f, knob_position(k[Knob::attack]));
    w.release_ms = 20.0f * std::pow(100.0f, knob_position(k[Knob::release]));
    w.output_gain = dsp::db_to_gain(static_cast<double>(output_db(k[Knob::output])));
    return w;
  }

  bool point_moved() const { return moved(bias, last_bias) || moved(fat, last_fat); }

  void recompute_point(double b, double f) {
    const double rk = cathode_resistor(static_cast<float>(b));
    const double ck1 = bypass_capacitor(static_cast<float>(f));
    const double dt = 1.0 / (4.0 * rate);
    for (Channel& c : ch) {
      c.s1.dt = c.s2.dt = dt;
      c.s1.rk = c.s2.rk = rk;
      c.s2.ck = kStage2Ck;
      c.s1.ck = ck1;
      solve_point(c.s1);
      solve_point(c.s2);
    }
    for (Stage& s : dc_stage) {
      s.dt = ch[0].s1.dt;
      s.rk = ch[0].s1.rk;
    }
    dc_stage[0].ck = ch[0].s1.ck;
    dc_stage[1].ck = ch[0].s2.ck;
    norm = 1.0 / (kInterStage * ch[0].s1.gain_op * ch[0].s2.gain_op);
    solve_point(dc_stage[0]);
    solve_point(dc_stage[1]);
    if (last_bias >= 0) {
      transition = true;
      transition_frames = 0;
    }
    last_bias = b;
    last_fat = f;
  }

  void update_tone() {
    for (Channel& c : ch)
      for (int b = 0; b < kToneBands; ++b)
        design_tone(c.tone[b], static_cast<ToneBand>(b), *tone_value(b), rate);
  }

  // Every value straight to its target. The positions are stored clamped like the targets, so a
  // position that is not a number cannot poison the glides that follow.
  void snap_to_want() {
    const Want w = want();
    drive_gain = w.drive_gain;
    bias = w.bias;
    fat = w.fat;
    for (int b = 0; b < kToneBands; ++b) *tone_value(b) = w.tone[b];
    blend = w.blend;
    tube_level = w.tube_level;
    comp_level = w.comp_level;
    mix = w.mix;
    threshold_db = w.threshold_db;
    ratio = w.ratio;
    knee_db = w.knee_db;
    makeup_db = w.makeup_db;
    attack_ms = w.attack_ms;
    release_ms = w.release_ms;
    output_gain = w.output_gain;
    if (point_moved()) recompute_point(bias, fat);
    update_tone();
  }

  void rest_stages(Stage& s1, Stage& s2) {
    rest(s1, 0.0);
    rest(s2, kInterStage * s1.vp_op);
  }

  // Stages on their operating point, oversampling filters empty: the tube starts without a thump.
  void wake_tube() {
    if (point_moved()) recompute_point(bias, fat);
    const V2 zero = simd2::broadcast(0);
    for (Channel& c : ch) {
      rest_stages(c.s1, c.s2);
      c.up_a.clear(0.0);
      c.up_b.clear(0.0);
      c.down_a.clear(0.0);
      c.down_b.clear(0.0);
      c.held = c.dc_x = c.dc_y = 0;
    }
    rest_stages(dc_stage[0], dc_stage[1]);
    const Stage* src[2] = {&ch[0].s1, &ch[0].s2};
    for (int i = 0; i < 2; ++i) {
      StageV& v = stage_v[i];
      v.vk = simd2::broadcast(src[i]->vk);
      v.ic = zero;
      v.ip = v.ip_prev = simd2::broadcast(src[i]->ip_op);
      v.vc = simd2::broadcast(src[i]->vc);
    }
    transition = false;
    up_a.clear(zero);
    up_b.clear(zero);
    down_a.clear(zero);
    down_b.clear(zero);
    wake_pending = false;
    held = dc_x = dc_y = zero;
  }

  void init() {
    const V2 zero = simd2::broadcast(0);
    for (Channel& c : ch) {
      c.up_a.init(hb_a(), 0.0);
      c.up_b.init(hb_b(), 0.0);
      c.down_a.init(hb_a(), 0.0);
      c.down_b.init(hb_b(), 0.0);
      for (Biquad& t : c.tone) t.clear();
    }
    up_a.init(hb_a(), zero);
    up_b.init(hb_b(), zero);
    down_a.init(hb_a(), zero);
    down_b.init(hb_b(), zero);
    latency = (static_cast<int32_t>(hb_a().size()) - 1) / 2 + (static_cast<int32_t>(hb_b().size()) - 1) / 4;
    for (Channel& c : ch) {
      c.dry.assign(static_cast<size_t>(latency) + 1, 0.0);
      c.dry_pos = 0;
    }
    for (Biquad& f : sc_hpf) {
      design_sidechain(f, rate);
      f.clear();
    }
    last_bias = last_fat = -1;
    dc_pole = 1.0 - 10.0 * std::numbers::pi / rate;
    snap_to_want();
    wake_tube();
    comp_gr_db = 0;
    lim_env = 0;
  }

  // The plate voltage to subtract at each 4x step of this frame; during a bias transition it
  // follows the drift of the same circuit without signal.
  void set_dc_ref(double* dc_ref) {
    const double target = ch[0].s2.vp_op;
    if (!transition) {
      for (int k = 0; k < 4; ++k) dc_ref[k] = target;
      return;
    }
    // Stage 1 of one step beside stage 2 of the step before.
    double unused, p1, next;
    p1 = step(dc_stage[0], 0.0, &unused);
    for (int k = 1; k < 4; ++k) {
      step_pair(dc_stage[0], 0.0, &unused, &next, dc_stage[1], kInterStage * p1, &unused, &dc_ref[k - 1]);
      p1 = next;
    }
    dc_ref[3] = step(dc_stage[1], kInterStage * p1, &unused);
    if (transition_frames < INT32_MAX) ++transition_frames;
    const double settle = std::trunc(4.0 * rate * 0.05);
    if (transition_frames > std::floor(settle / 4.0) && std::fabs(dc_ref[3] - target) < kSettleVolts)
      transition = false;
  }

  double dc_block(double e, double& x1, double& y1) const {
    double y = dc_pole * y1 + (e - x1);
    x1 = e;
    y1 = y;
    return y;
  }

  // Per-channel reference path: one base-rate sample through the whole oversampled chain.
  double tube_sample(Channel& c, double x, double drive, const double* dc, double* peak) {
    double a0, a1, q[4];
    c.up_a.run(x * drive, &a0, &a1);
    c.up_b.run(a0, &q[0], &q[1]);
    c.up_b.run(a1, &q[2], &q[3]);
    double swing = 0;
    for (int k = 0; k < 4; ++k) {
      double m1, m2;
      double p1 = step(c.s1, q[k], &m1);
      double p2 = step(c.s2, kInterStage * p1, &m2);
      q[k] = p2 - dc[k];
      swing = std::max(swing, std::max(std::fabs(m1 + c.s1.vk_op), std::fabs(m2 + c.s2.vk_op)));
    }
    double d0 = c.down_b.run(c.held, q[0]);
    double d1 = c.down_b.run(q[1], q[2]);
    c.held = q[3];
    double y = dc_block(c.down_a.run(d0, d1), c.dc_x, c.dc_y);
    *peak = std::max(*peak, swing / std::max(c.s1.vk_op, 0.3));
    return y * norm / std::max(drive, 1e-9);
  }

  // Two-lane path: both channels of b frames through the same chain at once, stage by stage.
  void tube_frames(const float* p, int b, const double* drive, const double* dc, double* out,
                   double* peak) {
    const Stage& c1 = ch[0].s1;
    const Stage& c2 = ch[0].s2;
    V2 q[4 * kSubBlock] = {}, vgk1[4 * kSubBlock], vgk2[4 * kSubBlock];
    for (int i = 0; i < b; ++i) {
      V2 a0, a1;
      up_a.run(simd2::set(p[2 * i], p[2 * i + 1]) * drive[i], &a0, &a1);
      up_b.run(a0, &q[4 * i], &q[4 * i + 1]);
      up_b.run(a1, &q[4 * i + 2], &q[4 * i + 3]);
    }
    run_stages(stage_v[0], c1, stage_v[1], c2, q, 4 * b, q, vgk1, vgk2);
    const double vk_floor = std::max(c1.vk_op, 0.3);
    for (int i = 0; i < b; ++i) {
      V2 swing = simd2::broadcast(0);
      for (int k = 4 * i; k < 4 * i + 4; ++k) {
        q[k] = q[k] - dc[k];
        swing = simd2::max(swing, simd2::max(simd2::abs(vgk1[k] + c1.vk_op), simd2::abs(vgk2[k] + c2.vk_op)));
      }
      V2 d0 = down_b.run(held, q[4 * i]);
      V2 d1 = down_b.run(q[4 * i + 1], q[4 * i + 2]);
      held = q[4 * i + 3];
      V2 e = down_a.run(d0, d1);
      V2 y = dc_pole * dc_y + (e - dc_x);
      dc_x = e;
      dc_y = y;
      V2 s = y * norm / std::max(drive[i], 1e-9);
      out[2 * i] = simd2::lane0(s);
      out[2 * i + 1] = simd2::lane1(s);
      peak[0] = std::max(peak[0], simd2::lane0(swing) / vk_floor);
      peak[1] = std::max(peak[1], simd2::lane1(swing) / vk_floor);
    }
  }

  // One frame of the compressor on the blended pair.
  void compress(double* y, double level, double mix_now, double attack, double release,
                float* detector_max, float* gr_max) {
    double hl = sc_hpf[0].run(y[0]);
    double hr = sc_hpf[1].run(y[1]);
    if (!(level > 0) && !(comp_level > 0)) {
      comp_gr_db = 0;
      return;
    }
    double d = dsp::gain_to_db(std::max(std::fabs(hl), std::fabs(hr)) + 1e-12);
    double g = static_curve_db(d, threshold_db, ratio, knee_db) - d;
    double a = comp_gr_db > g ? attack : release;
    comp_gr_db = (1 - a) * g + a * comp_gr_db;
    double gain = std::exp((comp_gr_db + makeup_db) * kDbToLn);
    double m = mix_now * level;
    for (int c = 0; c < 2; ++c) y[c] = y[c] + (gain * y[c] - y[c]) * m;
    *detector_max = std::max(*detector_max, static_cast<float>(d));
    *gr_max = std::max(*gr_max, static_cast<float>(-comp_gr_db * level));
  }

  void clear_call_meters() {
    for (int c = 0; c < 2; ++c) {
      call_in_peak[c] = call_out_peak[c] = call_grid[c] = 0;
      call_sum_in[c] = call_sum_out[c] = 0;
    }
    call_gr_db = 0;
    call_detector_db = kEmptyDetector;
    call_frames = 0;
  }

  void clear_shared_meters() {
    shared = Meters{};
    sum_in[0] = sum_in[1] = sum_out[0] = sum_out[1] = 0;
    frames = 0;
  }

  struct Rates {
    double decay, f15, f30, f250, lim_release;
  };
  // The smoothed values as a sub-block starts: each frame ramps from these to the new ones.
  struct Ramps {
    double drive, blend, tube, comp, mix, out;
  };
  struct BlockMeters {
    float gr = 0, detector = kEmptyDetector;
    double grid[2] = {0, 0};
    bool limited = false;
  };

  void process_block(float* fr, int count);
  Rates block_rates() const;
  void glide_params(const Want& w, const Rates& r);
  bool prepare_tube(double tube0);
  void run_tube(const float* p, int b, double drive0, double* out, double* grid_max);
  void finish_frames(float* p, int b, const Ramps& from, const Rates& r, const double* tube_out,
                     BlockMeters* m);
  void guard(float* fr, int count);
  void hand_over_meters(float block_gr, float block_detector, const double* grid_max);
};

void Rack::Impl::process_block(float* fr, int count) {
  if (!primed) {
    snap_to_want();
    primed = true;
  }
  const Rates r = block_rates();
  const Want w = want();
  BlockMeters m;
  for (int off = 0; off < count;) {
    const int b = std::min(kSubBlock, count - off);
    float* p = fr + 2 * static_cast<size_t>(off);
    const Ramps from{drive_gain, blend, tube_level, comp_level, mix, output_gain};
    glide_params(w, r);
    const bool runs = prepare_tube(from.tube);
    double tube_out[2 * kSubBlock];
    if (runs) run_tube(p, b, from.drive, tube_out, m.grid);
    finish_frames(p, b, from, r, runs ? tube_out : nullptr, &m);
    call_frames += b;
    off += b;
  }
  if (m.limited) limiter_blocks.fetch_add(1, std::memory_order_relaxed);
  guard(fr, count);
  hand_over_meters(m.gr, m.detector, m.grid);
}

Rack::Impl::Rates Rack::Impl::block_rates() const {
  Rates r;
  r.decay = std::exp(-kSubBlock / (0.03 * rate));
  r.f15 = dsp::glide_factor(double(kSubBlock), 0.015, rate);
  r.f30 = 1.0 - r.decay;
  r.f250 = dsp::glide_factor(double(kSubBlock), 0.25, rate);
  r.lim_release = std::exp(-1.0 / (0.15 * rate));
  return r;
}

// One sub-block's step of every smoothed value towards its target.
void Rack::Impl::glide_params(const Want& w, const Rates& r) {
  glide(drive_gain, w.drive_gain, r.f15);
  glide(bias, w.bias, r.f250);
  glide(fat, w.fat, r.f250);
  bool tone_moved = false;
  for (int t = 0; t < kToneBands; ++t) {
    double& v = *tone_value(t);
    if (std::fabs(w.tone[t] - v) > kToneEpsilon) {
      glide(v, w.tone[t], r.f15);
      tone_moved = true;
    }
  }
  if (tone_moved) update_tone();
  glide(blend, w.blend, r.f15);
  fade(tube_level, params.tube_on, r.f30, r.decay);
  fade(comp_level, params.comp_on, r.f30, r.decay);
  glide(mix, w.mix, r.f15);
  glide(threshold_db, w.threshold_db, r.f15);
  glide(ratio, w.ratio, r.f15);
  glide(knee_db, w.knee_db, r.f15);
  glide(makeup_db, w.makeup_db, r.f15);
  attack_ms = w.attack_ms;
  release_ms = w.release_ms;
  glide(output_gain, w.output_gain, r.f15);
}

// Whether the tube path runs in this sub-block; wakes it or moves its operating point first.
bool Rack::Impl::prepare_tube(double tube0) {
  const bool runs = tube_level > 0 || tube0 > 0;
  if (!runs) {
    wake_pending = true;
  } else {
    if (wake_pending) wake_tube();
    if (point_moved()) recompute_point(bias, fat);
  }
  return runs;
}

// The tube path of b frames (drive ramping from drive0) into out, interleaved stereo.
void Rack::Impl::run_tube(const float* p, int b, double drive0, double* out, double* grid_max) {
  double drive[kSubBlock], dc[4 * kSubBlock];
  const double step_t = 1.0 / b;
  for (int i = 0; i < b; ++i) {
    drive[i] = ramp(drive0, drive_gain, (i + 1) * step_t);
    set_dc_ref(dc + 4 * i);
  }
  if (!scalar_reference) {
    tube_frames(p, b, drive, dc, out, grid_max);
    return;
  }
  for (int i = 0; i < b; ++i)
    for (int c = 0; c < 2; ++c)
      out[2 * i + c] = tube_sample(ch[c], p[2 * i + c], drive[i], dc + 4 * i, &grid_max[c]);
}

// Dry delay, tone stack and blend, compressor, output gain, limiter, clip and meters of b frames;
// tube_out is null when the tube path does not run.
void Rack::Impl::finish_frames(float* p, int b, const Ramps& from, const Rates& r,
                               const double* tube_out, BlockMeters* m) {
  const double ta = attack_ms > 0.05 ? attack_ms * 0.001 : 5e-5;
  const double tr = release_ms > 5 ? release_ms * 0.001 : 0.005;
  const double attack = std::exp(-1.0 / (ta * rate));
  const double release = std::exp(-1.0 / (tr * rate));
  const double lim_release = r.lim_release;
  const double step_t = 1.0 / b;
  for (int i = 1; i <= b; ++i, p += 2) {
    const double t = i * step_t;
    const double blend_now = ramp(from.blend, blend, t);
    const double tube_now = ramp(from.tube, tube_level, t);
    const double comp_now = ramp(from.comp, comp_level, t);
    const double mix_now = ramp(from.mix, mix, t);
    const double out_now = ramp(from.out, output_gain, t);
    double y[2];
    for (int c = 0; c < 2; ++c) {
      Channel& cc = ch[c];
      const double x = p[c];
      call_sum_in[c] += std::fabs(x);
      call_in_peak[c] = std::max(call_in_peak[c], static_cast<float>(std::fabs(x)));
      cc.dry[cc.dry_pos] = x;
      if (++cc.dry_pos == static_cast<int32_t>(cc.dry.size())) cc.dry_pos = 0;
      const double d = cc.dry[cc.dry_pos];
      if (!tube_out) {
        y[c] = d;
        continue;
      }
      double v = tube_out[2 * (i - 1) + c];
      for (Biquad& f : cc.tone) v = f.run(v);
      y[c] = d + (v - d) * blend_now * tube_now;
    }
    compress(y, comp_now, mix_now, attack, release, &m->detector, &m->gr);
    y[0] *= out_now;
    y[1] *= out_now;
    const double level = std::max(std::fabs(y[0]), std::fabs(y[1]));
    lim_env = level > lim_env ? level : level * (1 - lim_release) + lim_env * lim_release;
    if (params.limiter_on && lim_env > kLimit) {
      const double s = kLimit / lim_env;
      y[0] *= s;
      y[1] *= s;
      m->limited = true;
    }
    for (int c = 0; c < 2; ++c) {
      float v = soft_clip(static_cast<float>(y[c]));
      p[c] = v;
      call_out_peak[c] = std::max(call_out_peak[c], std::fabs(v));
      call_sum_out[c] += std::fabs(v);
    }
  }
}

// A value that is not finite silences the whole block and puts every signal state at rest.
void Rack::Impl::guard(float* fr, int count) {
  if (!dsp::silence_if_not_finite(fr, 2 * static_cast<size_t>(count))) return;
  for (Channel& c : ch) {
    for (Biquad& f : c.tone) f.clear();
    std::fill(c.dry.begin(), c.dry.end(), 0.0);
  }
  for (Biquad& f : sc_hpf) f.clear();
  wake_tube();
  comp_gr_db = 0;
  lim_env = 0;
  resets.fetch_add(1, std::memory_order_relaxed);
}

void Rack::Impl::hand_over_meters(float block_gr, float block_detector, const double* grid_max) {
  call_gr_db = std::max(call_gr_db, block_gr);
  call_detector_db = std::max(call_detector_db, block_detector);
  for (int c = 0; c < 2; ++c)
    call_grid[c] = std::max(call_grid[c], static_cast<float>(grid_max[c] * tube_level));
  std::unique_lock<std::mutex> lock(meter_mutex, std::try_to_lock);
  if (!lock.owns_lock()) return;  // keep accumulating; the next block hands it over
  for (int c = 0; c < 2; ++c) {
    sum_in[c] += call_sum_in[c];
    sum_out[c] += call_sum_out[c];
    shared.in_peak[c] = std::max(shared.in_peak[c], call_in_peak[c]);
    shared.out_peak[c] = std::max(shared.out_peak[c], call_out_peak[c]);
    shared.grid[c] = std::max(shared.grid[c], call_grid[c]);
  }
  shared.gr_db = std::max(shared.gr_db, call_gr_db);
  shared.detector_db = std::max(shared.detector_db, call_detector_db);
  frames += call_frames;
  lock.unlock();
  clear_call_meters();
}

Rack::Rack() : impl_(std::make_unique<Impl>()) { impl_->init(); }

Rack::~Rack() = default;

void Rack::set_format(float rate) {
  if (!(rate > 0) || !std::isfinite(rate)) return;
  if (static_cast<double>(rate) == impl_->rate) return;
  impl_->rate = rate;
  impl_->init();
}

void Rack::reset() {
  impl_->primed = false;
  impl_->init();
}

void Rack::set_params(const Params& params) { impl_->params = params; }

void Rack::process(float* frames, int count) {
  Impl& m = *impl_;
  const int chunk = static_cast<int>(std::max(64.0, std::trunc(m.rate / 100.0)));
  dsp::process_in_chunks(frames, count, chunk, [&m](float* d, int n) { m.process_block(d, n); });
}

void Rack::take_meters(Meters* out) {
  Impl& m = *impl_;
  std::lock_guard<std::mutex> lock(m.meter_mutex);
  *out = m.shared;
  const double n = m.frames > 0 ? static_cast<double>(m.frames) : 1.0;
  for (int c = 0; c < 2; ++c) {
    out->in_avg[c] = static_cast<float>(m.sum_in[c] / n);
    out->out_avg[c] = static_cast<float>(m.sum_out[c] / n);
  }
  out->fresh = m.frames > 0;
  m.clear_shared_meters();
}

int Rack::latency() const { return impl_->latency; }
void Rack::set_scalar_reference(bool on) { impl_->scalar_reference = on; }
int64_t Rack::limiter_blocks() const { return impl_->limiter_blocks.load(); }
int64_t Rack::resets() const { return impl_->resets.load(); }

}  // namespace tube
