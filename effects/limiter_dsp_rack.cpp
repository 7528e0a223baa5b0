// The lookahead limiter engine: input gain, a main stage with a 10 ms lookahead, the
// dry/limited blend, a 1 ms guard stage, a fixed safety clip, the per-channel bypass fade
// and the output level. Double precision inside.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <numbers>
#include <vector>

#include "core/dsp.h"
#include "core/simd2.h"
#include "effects/limiter_dsp.h"

namespace lim {
namespace {

constexpr int kHist = 33;     // side-chain history, centre 16 frames back
constexpr int kCentre = 16;
constexpr int kPhases = 8;    // true-peak oversampling
constexpr int kSub = 32;      // parameter sub-block
constexpr int kRecount = 8192;
constexpr double kClip = 0.9886;
constexpr double kDbPerNeper = 8.6858896380650365;  // 20 / ln 10: dB = 20 log10 x = this * ln x

// The seven phases are summed two at a time, each lane still in tap order.
using simd2::V2;

// Interpolation taps for the seven in-between phases, stored tap-major so that the seven
// dot products run side by side (each still sums its taps in order).
struct TpTable {
  V2 tap[kHist][kPhases / 2];  // phase p in [j][(p - 1) / 2][(p - 1) % 2]; last lane 0
};

const TpTable& tp_table() {
  static const TpTable kTable = [] {
    double taps[kPhases + 1][kHist] = {};  // phase p's taps; phases 0 and 8 stay 0
    for (int p = 1; p < kPhases; ++p) {
      double* h = taps[p];
      double sum = 0;
      for (int j = 0; j < kHist; ++j) {
        const double x = (j - kCentre) + p / 8.0;
        const double sinc =
            std::fabs(x) < 1e-12 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        const double r = 1 - (x / 17) * (x / 17);
        const double w = dsp::bessel_i0(7 * std::sqrt(r < 0 ? 0 : r), 59) / 168.59390851028974;
        h[j] = w * sinc;
        sum += h[j];
      }
      for (int j = 0; j < kHist; ++j) h[j] /= sum;
    }
    TpTable tt;
    for (int j = 0; j < kHist; ++j)
      for (int q = 0; q < kPhases / 2; ++q)
        tt.tap[j][q] = simd2::set(taps[2 * q + 1][j], taps[2 * q + 2][j]);
    return tt;
  }();
  return kTable;
}

// One channel of one limiter stage.
struct Lane {
  double hist[2 * kHist];
  int hpos;
  double env_db;
  // sliding minimum: ring of (stamp, gain)
  std::vector<int64_t> q_stamp;
  std::vector<double> q_gain;
  int q_head, q_count;
  int64_t counter;
  // moving average over W + 1 frames
  std::vector<double> avg;
  int w, avg_pos, recount;
  double sum;
  // gain delay of S - W frames
  std::vector<double> gdelay;
  int gpos;
  double gain;
  std::vector<double> audio;  // S + 16 frames
  int apos;
};

struct Stage {
  int span = 1;  // lookahead frames
  Lane lane[2];
};

// Restart the averaging part of a lane at window w, holding gain g (used at start-up and
// when the attack changes, so the change does not click).
void seed(Lane& ln, int s, int w, double g) {
  ln.w = w;
  ln.q_head = ln.q_count = 0;
  ln.avg.assign(size_t(w) + 1, g);  // capacity s + 1 is reserved by clear_lane
  ln.avg_pos = 0;
  ln.sum = (w + 1) * g;
  ln.recount = 0;
  ln.gdelay.assign(size_t(s) + 1, g);
  ln.gpos = 0;
}

void clear_lane(Lane& ln, int s, int w) {
  std::fill(std::begin(ln.hist), std::end(ln.hist), 0.0);
  ln.hpos = 0;
  ln.env_db = 0;
  ln.q_stamp.assign(size_t(s) + 3, 0);
  ln.q_gain.assign(size_t(s) + 3, 0.0);
  ln.counter = 0;
  ln.avg.reserve(size_t(s) + 1);
  seed(ln, s, std::min(s, w), 1.0);
  ln.gain = 1;
  ln.audio.assign(size_t(s) + 16, 0.0);
  ln.apos = 0;
}

struct Hp {
  double corner = -1;
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  void clear() { x1 = x2 = y1 = y2 = 0; }
  double run(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

struct Acc {
  double in_peak[2] = {0, 0}, limited_peak[2] = {0, 0}, out_peak[2] = {0, 0};
  double in_energy[2] = {0, 0}, limited_energy[2] = {0, 0}, gr_db[2] = {0, 0};
  int64_t count = 0;
};

// Per-stage, per-channel inputs of one frame.
struct StageIn {
  double ceiling[2], knee[2], threshold[2], release[2];
};

double clamp01(float k) {
  if (!std::isfinite(k) || k < 0.f) return 0;
  return k > 1.f ? 1.0 : double(k);
}

void raise(double& m, double v) {
  if (v > m) m = v;
}

}  // namespace

struct Rack::Impl {
  double fs = 48000;
  Params p{};
  bool primed = false;
  int lookahead = 1, guard_lookahead = 1, latency_frames = 34;
  int attack[2] = {1, 1};
  Stage main, guard;
  double gain[2] = {}, ceiling[2] = {}, mix[2] = {}, on[2] = {};
  double link = 0, out = 0;
  Hp hp[2];
  std::vector<double> dry[2];
  int dry_pos = 0;
  Acc block, shared;
  std::mutex mu;

  int attack_frames(float k) const {
    const double n = std::round(double(attack_ms(k)) * 0.001 * fs);
    return n < 1 ? 1 : int(std::min<double>(n, lookahead));
  }
  double gain_target(int c) const {
    const float k = p.knob[kRoles * c + Knob::gain];
    const double exponent = (!std::isfinite(k) || k < 0.f) ? 0.0 : k > 1.f ? 1.2 : 24.0 * k / 20.0;
    return std::pow(10.0, exponent);
  }
  double ceiling_target(int c) const { return ceiling_db(p.knob[kRoles * c + Knob::ceiling]); }
  double mix_target(int c) const { return clamp01(p.knob[kRoles * c + Knob::mix]); }

  void set_targets() {
    for (int c = 0; c < 2; ++c) {
      gain[c] = gain_target(c);
      ceiling[c] = ceiling_target(c);
      mix[c] = mix_target(c);
      on[c] = p.off[c] ? 0 : 1;
    }
    link = clamp01(p.knob[Knob::link]);
    out = output_gain(p.knob[Knob::output]);
  }

  void update_hp(int c) {
    Hp& h = hp[c];
    const double f = schpf_hz(p.knob[kRoles * c + Knob::schpf]);
    if (std::fabs(f - h.corner) < 0.01) return;
    if (f > 0) {
      const dsp::BiquadCoeffs k = dsp::highpass(2 * std::numbers::pi * f / fs, 1.4142);
      h.b0 = k.b0;
      h.b1 = k.b1;
      h.b2 = k.b2;
      h.a1 = k.a1;
      h.a2 = k.a2;
      if (h.corner <= 0) h.clear();
      h.corner = f;
    } else {
      h.corner = 0;
    }
  }

  void init() {
    lookahead = std::max(1, int(std::lround(0.01 * fs)));
    guard_lookahead = std::max(1, int(std::lround(0.001 * fs)));
    main.span = lookahead;
    guard.span = guard_lookahead;
    for (int c = 0; c < 2; ++c) {
      attack[c] = attack_frames(p.knob[kRoles * c + Knob::attack]);
      clear_lane(main.lane[c], lookahead, attack[c]);
      clear_lane(guard.lane[c], guard_lookahead, guard_lookahead);
    }
    latency_frames = lookahead + guard_lookahead + 32;
    for (auto& d : dry) d.assign(size_t(latency_frames), 0.0);
    dry_pos = 0;
    for (int c = 0; c < 2; ++c) {
      hp[c].clear();
      hp[c].corner = -1;
    }
    set_targets();
    for (int c = 0; c < 2; ++c) update_hp(c);
  }

  // ---- one frame through a stage ---------------------------------------------------------

  // Enters the side-chain frame into each lane's history and gives its sample peak, centre
  // frame; newest[c][-j] is then channel c's frame j frames back.
  static void enter_history(Stage& st, const double* side, const double* newest[2],
                            double peak[2]) {
    for (int c = 0; c < 2; ++c) {
      Lane& ln = st.lane[c];
      ln.hpos = ln.hpos + 1 == kHist ? 0 : ln.hpos + 1;
      ln.hist[ln.hpos] = ln.hist[ln.hpos + kHist] = side[c];
      newest[c] = ln.hist + ln.hpos + kHist;
      peak[c] = std::fabs(newest[c][-kCentre]);
    }
  }

  // Raises each peak to the largest of the seven in-between phases around the centre frame.
  // Both channels in one pass: twice the independent sums keeps the adder busy.
  static void raise_to_true_peaks(const double* const newest[2], double peak[2]) {
    const TpTable& t = tp_table();
    V2 acc[2][kPhases / 2] = {};
    for (int j = 0; j < kHist; ++j) {
      const V2* row = t.tap[j];
      const V2 left = simd2::broadcast(newest[0][-j]), right = simd2::broadcast(newest[1][-j]);
      for (int q = 0; q < kPhases / 2; ++q) {
        acc[0][q] += row[q] * left;
        acc[1][q] += row[q] * right;
      }
    }
    for (int c = 0; c < 2; ++c)
      for (int phase = 0; phase < kPhases - 1; ++phase)
        peak[c] = std::max(peak[c], std::fabs(simd2::lane(acc[c][phase / 2], phase % 2)));
  }

  // The gain reduction in dB (0 or below) that brings a detected level down to the ceiling,
  // through a soft knee of the given width.
  static double reduction_db(double level, double ceiling_db, double knee) {
    const double level_db = kDbPerNeper * std::log(level);
    const double over = level_db - ceiling_db;
    if (knee <= 1e-6) return std::min(ceiling_db - level_db, 0.0);
    if (over <= -knee / 2) return 0;
    if (over >= knee / 2) return ceiling_db - level_db;
    return -(over + knee / 2) * (over + knee / 2) / (2 * knee);
  }

  // The smallest target of the last W + 1 frames, the newest one entered (a ring of falling
  // gains with their frame stamps).
  static double sliding_minimum(Lane& ln, double target) {
    const int cap = int(ln.q_gain.size());
    while (ln.q_count > 0) {
      int back = ln.q_head + ln.q_count - 1;
      if (back >= cap) back -= cap;
      if (ln.q_gain[size_t(back)] < target) break;
      --ln.q_count;
    }
    int slot = ln.q_head + ln.q_count;
    if (slot >= cap) slot -= cap;
    ln.q_stamp[size_t(slot)] = ln.counter;
    ln.q_gain[size_t(slot)] = target;
    ++ln.q_count;
    while (ln.q_stamp[size_t(ln.q_head)] < ln.counter - ln.w) {
      ln.q_head = ln.q_head + 1 == cap ? 0 : ln.q_head + 1;
      --ln.q_count;
    }
    const double minimum = ln.q_gain[size_t(ln.q_head)];
    ++ln.counter;
    return minimum;
  }

  // The moving average of the minimum over the same window, never above 1; the running sum is
  // recounted now and then so that rounding cannot drift.
  static double smoothed(Lane& ln, double minimum) {
    ln.sum += minimum - ln.avg[size_t(ln.avg_pos)];
    ln.avg[size_t(ln.avg_pos)] = minimum;
    if (++ln.avg_pos > ln.w) ln.avg_pos = 0;
    if (++ln.recount == kRecount) {
      ln.recount = 0;
      ln.sum = 0;
      for (double v : ln.avg) ln.sum += v;
    }
    return std::min(ln.sum / (ln.w + 1), 1.0);
  }

  // Delays the gain by the part of the lookahead the window does not cover.
  static double aligned(Lane& ln, int span, double gain) {
    if (span <= ln.w) return gain;
    const int n = int(ln.gdelay.size());
    ln.gdelay[size_t(ln.gpos)] = gain;
    int read = ln.gpos - (span - ln.w);
    if (read < 0) read += n;
    const double delayed = ln.gdelay[size_t(read)];
    if (++ln.gpos == n) ln.gpos = 0;
    return delayed;
  }

  // Enters a frame of audio into the lane's delay line and returns the one leaving it.
  static double delayed_audio(Lane& ln, double x) {
    const double leaving = ln.audio[size_t(ln.apos)];
    ln.audio[size_t(ln.apos)] = x;
    if (++ln.apos == int(ln.audio.size())) ln.apos = 0;
    return leaving;
  }

  // One frame through a stage: side chain sc in, delayed audio (of au) and its gain out.
  // au and delayed may not alias.
  void stage(Stage& st, const double* sc, const double* au, const StageIn& in, bool true_peak,
             double* delayed, double* gain_out) {
    const double* newest[2];
    double peak[2];
    enter_history(st, sc, newest, peak);
    if (true_peak) raise_to_true_peaks(newest, peak);
    const double top = std::max(peak[0], peak[1]);
    for (int c = 0; c < 2; ++c) {
      Lane& ln = st.lane[c];
      const double linked = peak[c] + (top - peak[c]) * link;
      const double wanted =
          linked > in.threshold[c] ? reduction_db(linked, in.ceiling[c], in.knee[c]) : 0;
      ln.env_db = wanted < ln.env_db ? wanted : wanted + (ln.env_db - wanted) * in.release[c];
      const double target = ln.env_db == 0 ? 1.0 : std::exp(ln.env_db / kDbPerNeper);
      const double gain_now = aligned(ln, st.span, smoothed(ln, sliding_minimum(ln, target)));
      ln.gain = gain_now;
      gain_out[c] = gain_now;
      delayed[c] = delayed_audio(ln, au[c]);
    }
  }

  // ---- one block -------------------------------------------------------------------------

  // Glide factors of one call.
  struct Rates {
    double glide_15ms, glide_30ms, guard_release;
  };

  // Where the smoothed values stood at the start of a sub-block; each runs in a straight line
  // to its new value over the sub-block.
  struct From {
    double gain[2], ceiling[2], mix[2], on[2], out;
  };

  // Gain reduction and energies of one call, folded into the block meters at its end.
  struct CallMeters {
    double gr_db[2] = {0, 0};
    double gr_floor[2] = {1, 1};  // gains at or above this cannot raise gr_db
    double in_energy[2] = {0, 0}, limited_energy[2] = {0, 0};
  };

  // A changed attack restarts the main lane's window at the gain it holds, so it does not click.
  void follow_attack(int c, float knob) {
    const int frames = attack_frames(knob);
    if (frames == attack[c]) return;
    attack[c] = frames;
    Lane& ln = main.lane[c];
    const int w = std::min(lookahead, frames);
    if (w != ln.w) seed(ln, main.span, w, ln.gain);
  }

  // Moves every smoothed value one sub-block towards its knob, noting where each started, and
  // sets the stage inputs that hold for the whole sub-block.
  void glide_sub_block(const Rates& r, From& from, StageIn& main_in, StageIn& guard_in) {
    from.out = out;
    for (int c = 0; c < 2; ++c) {
      from.gain[c] = gain[c];
      from.ceiling[c] = ceiling[c];
      from.mix[c] = mix[c];
      from.on[c] = on[c];
      dsp::glide(gain[c], gain_target(c), r.glide_15ms);
      dsp::glide(ceiling[c], ceiling_target(c), r.glide_15ms);
      dsp::glide(mix[c], mix_target(c), r.glide_15ms);
      if (!p.off[c])
        dsp::glide(on[c], 1.0, r.glide_30ms);
      else
        on[c] = on[c] < 0.001 ? 0 : on[c] * (1 - r.glide_30ms);
      const float* k = p.knob + kRoles * c;
      const double knee = knee_db(k[Knob::knee]);
      const double lower_ceiling = std::min(from.ceiling[c], ceiling[c]);
      main_in.knee[c] = knee;
      main_in.release[c] = std::exp(-1 / (double(release_ms(k[Knob::release])) * 0.001 * fs));
      main_in.threshold[c] = dsp::db_to_gain(lower_ceiling - knee / 2 - 0.01);
      guard_in.knee[c] = 0;
      guard_in.release[c] = r.guard_release;
      guard_in.threshold[c] = dsp::db_to_gain(lower_ceiling - 0.01);
      follow_attack(c, k[Knob::attack]);
    }
    dsp::glide(link, clamp01(p.knob[Knob::link]), r.glide_15ms);
    dsp::glide(out, double(output_gain(p.knob[Knob::output])), r.glide_15ms);
    for (int c = 0; c < 2; ++c) update_hp(c);
  }

  // One frame, t of the way through its sub-block: input gain, main stage, blend, guard stage,
  // bypass fade against the delayed dry signal, safety clip and output level.
  void run_frame(float* frame, double t, const From& from, StageIn& main_in, StageIn& guard_in,
                 CallMeters& call) {
    double x[2], gained[2], side[2], on_now[2], mix_now[2];
    for (int c = 0; c < 2; ++c) {
      const double gain_now = from.gain[c] + (gain[c] - from.gain[c]) * t;
      const double ceiling_now = from.ceiling[c] + (ceiling[c] - from.ceiling[c]) * t;
      main_in.ceiling[c] = guard_in.ceiling[c] = ceiling_now;
      mix_now[c] = from.mix[c] + (mix[c] - from.mix[c]) * t;
      on_now[c] = from.on[c] + (on[c] - from.on[c]) * t;
      x[c] = frame[c];
      gained[c] = x[c] * gain_now;
      side[c] = hp[c].corner > 0 ? hp[c].run(gained[c]) : gained[c];
      call.in_energy[c] += x[c] * x[c];
      raise(block.in_peak[c], std::fabs(x[c]));
    }
    double main_audio[2], main_gain[2], blended[2], guard_audio[2], guard_gain[2];
    stage(main, side, gained, main_in, p.true_peak, main_audio, main_gain);
    for (int c = 0; c < 2; ++c)
      blended[c] = main_audio[c] + mix_now[c] * (main_audio[c] * main_gain[c] - main_audio[c]);
    stage(guard, blended, blended, guard_in, p.true_peak, guard_audio, guard_gain);
    const double out_now = from.out + (out - from.out) * t;
    for (int c = 0; c < 2; ++c) {
      double& slot = dry[c][size_t(dry_pos)];
      const double raw = slot;
      slot = x[c];
      double v = raw + on_now[c] * (guard_audio[c] * guard_gain[c] - raw);
      v = std::clamp(v, -kClip, kClip);
      const float o = float(v * out_now);
      frame[c] = o;
      raise(block.limited_peak[c], std::fabs(v));
      call.limited_energy[c] += v * v;
      raise(block.out_peak[c], std::fabs(double(o)));
      const double both = main_gain[c] * guard_gain[c];
      if (both < call.gr_floor[c]) {
        const double gr = -kDbPerNeper * std::log(std::max(both, 1e-6)) * on_now[c];
        if (gr > call.gr_db[c]) {
          call.gr_db[c] = gr;
          call.gr_floor[c] = std::exp(-gr / kDbPerNeper);
        }
      }
    }
    if (++dry_pos == latency_frames) dry_pos = 0;
  }

  // A block with a non-finite output becomes silence and the signal state restarts.
  void silence_if_not_finite(float* data, int n) {
    if (dsp::silence_if_not_finite(data, 2 * size_t(n))) init();
  }

  void add_to_block_meters(const CallMeters& call, int n) {
    for (int c = 0; c < 2; ++c) {
      raise(block.gr_db[c], call.gr_db[c]);
      if (std::isfinite(call.in_energy[c])) block.in_energy[c] += call.in_energy[c];
      if (std::isfinite(call.limited_energy[c])) block.limited_energy[c] += call.limited_energy[c];
    }
    block.count += n;
  }

  // Hands the block meters to take_meters when the mutex is free; otherwise they wait for the
  // next call.
  void publish_meters() {
    std::unique_lock<std::mutex> lock(mu, std::try_to_lock);
    if (!lock.owns_lock()) return;
    for (int c = 0; c < 2; ++c) {
      raise(shared.in_peak[c], block.in_peak[c]);
      raise(shared.limited_peak[c], block.limited_peak[c]);
      raise(shared.out_peak[c], block.out_peak[c]);
      raise(shared.gr_db[c], block.gr_db[c]);
      shared.in_energy[c] += block.in_energy[c];
      shared.limited_energy[c] += block.limited_energy[c];
    }
    shared.count += block.count;
    block = Acc{};
  }

  void process_block(float* data, int n) {
    if (!primed) {
      set_targets();
      for (int c = 0; c < 2; ++c) update_hp(c);
      primed = true;
    }
    const Rates rates{dsp::glide_factor(double(kSub), 0.015, fs),
                      dsp::glide_factor(double(kSub), 0.03, fs), std::exp(-1 / (0.05 * fs))};
    CallMeters call;
    for (int at = 0; at < n; at += kSub) {
      const int m = std::min(kSub, n - at);
      From from;
      StageIn main_in, guard_in;
      glide_sub_block(rates, from, main_in, guard_in);
      for (int i = 1; i <= m; ++i)
        run_frame(data + 2 * (at + i - 1), double(i) / m, from, main_in, guard_in, call);
    }
    silence_if_not_finite(data, n);
    add_to_block_meters(call, n);
    publish_meters();
  }
};

Rack::Rack() : impl_(std::make_unique<Impl>()) {
  impl_->p = standard_params();
  impl_->init();
}

Rack::~Rack() = default;

void Rack::set_params(const Params& p) { impl_->p = p; }

void Rack::set_format(float rate) {
  if (!(rate > 0) || double(rate) == impl_->fs) return;
  impl_->fs = rate;
  impl_->init();
}

void Rack::reset() {
  impl_->primed = false;
  impl_->init();
}

void Rack::process(float* data, int frames) {
  Impl& m = *impl_;
  const int chunk = std::max(64, int(m.fs / 100));
  dsp::process_in_chunks(data, frames, chunk, [&m](float* d, int n) { m.process_block(d, n); });
}

int Rack::latency() const { return impl_->latency_frames; }

void Rack::take_meters(Meters* m) {
  Impl& im = *impl_;
  std::lock_guard<std::mutex> lock(im.mu);
  const Acc& s = im.shared;
  const double count = s.count > 0 ? double(s.count) : 1.0;
  for (int c = 0; c < 2; ++c) {
    m->in_peak[c] = float(s.in_peak[c]);
    m->limited_peak[c] = float(s.limited_peak[c]);
    m->out_peak[c] = float(s.out_peak[c]);
    m->in_rms[c] = float(std::sqrt(s.in_energy[c] / count));
    m->limited_rms[c] = float(std::sqrt(s.limited_energy[c] / count));
    m->gr_db[c] = float(s.gr_db[c]);
  }
  m->fresh = s.count > 0;
  im.shared = Acc{};
}

}  // namespace lim
