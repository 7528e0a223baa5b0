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
  int s = 1;  // lookahead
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
  int la = 1, lw = 1, lat = 34;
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
    return n < 1 ? 1 : int(std::min<double>(n, la));
  }
  double gain_target(int c) const {
    const float k = p.knob[kRoles * c + kGain];
    const double e = (!std::isfinite(k) || k < 0.f) ? 0.0 : k > 1.f ? 1.2 : 24.0 * k / 20.0;
    return std::pow(10.0, e);
  }
  double ceiling_target(int c) const { return ceiling_db(p.knob[kRoles * c + kCeiling]); }
  double mix_target(int c) const { return clamp01(p.knob[kRoles * c + kMix]); }

  void set_targets() {
    for (int c = 0; c < 2; ++c) {
      gain[c] = gain_target(c);
      ceiling[c] = ceiling_target(c);
      mix[c] = mix_target(c);
      on[c] = p.off[c] ? 0 : 1;
    }
    link = clamp01(p.knob[kLink]);
    out = output_gain(p.knob[kOutput]);
  }

  void update_hp(int c) {
    Hp& h = hp[c];
    const double f = schpf_hz(p.knob[kRoles * c + kSchpf]);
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
    la = std::max(1, int(std::lround(0.01 * fs)));
    lw = std::max(1, int(std::lround(0.001 * fs)));
    main.s = la;
    guard.s = lw;
    for (int c = 0; c < 2; ++c) {
      attack[c] = attack_frames(p.knob[kRoles * c + kAttack]);
      clear_lane(main.lane[c], la, attack[c]);
      clear_lane(guard.lane[c], lw, lw);
    }
    lat = la + lw + 32;
    for (auto& d : dry) d.assign(size_t(lat), 0.0);
    dry_pos = 0;
    for (int c = 0; c < 2; ++c) {
      hp[c].clear();
      hp[c].corner = -1;
    }
    set_targets();
    for (int c = 0; c < 2; ++c) update_hp(c);
  }

  // One frame through a stage; au and d may not alias.
  void stage(Stage& st, const double* sc, const double* au, const StageIn& in, bool tp,
             double* d, double* g) {
    const double* newest[2];  // newest[c][-j]: j frames back
    double peak[2];
    for (int c = 0; c < 2; ++c) {
      Lane& ln = st.lane[c];
      ln.hpos = ln.hpos + 1 == kHist ? 0 : ln.hpos + 1;
      ln.hist[ln.hpos] = ln.hist[ln.hpos + kHist] = sc[c];
      newest[c] = ln.hist + ln.hpos + kHist;
      peak[c] = std::fabs(newest[c][-kCentre]);
    }
    if (tp) {
      // Both channels in one pass: twice the independent sums keeps the adder busy.
      const TpTable& t = tp_table();
      V2 acc[2][kPhases / 2] = {};
      for (int j = 0; j < kHist; ++j) {
        const V2* row = t.tap[j];
        const V2 x0 = simd2::broadcast(newest[0][-j]), x1 = simd2::broadcast(newest[1][-j]);
        for (int q = 0; q < kPhases / 2; ++q) {
          acc[0][q] += row[q] * x0;
          acc[1][q] += row[q] * x1;
        }
      }
      for (int c = 0; c < 2; ++c)
        for (int q = 0; q < kPhases - 1; ++q)
          peak[c] = std::max(peak[c], std::fabs(simd2::lane(acc[c][q / 2], q % 2)));
    }
    const double top = std::max(peak[0], peak[1]);
    for (int c = 0; c < 2; ++c) {
      Lane& ln = st.lane[c];
      const double q = peak[c] + (top - peak[c]) * link;
      double b = 0;
      if (q > in.threshold[c]) {
        const double l = kDbPerNeper * std::log(q), cl = in.ceiling[c], k = in.knee[c];
        const double over = l - cl;
        if (k <= 1e-6) b = std::min(cl - l, 0.0);
        else if (over <= -k / 2) b = 0;
        else if (over >= k / 2) b = cl - l;
        else b = -(over + k / 2) * (over + k / 2) / (2 * k);
      }
      ln.env_db = b < ln.env_db ? b : b + (ln.env_db - b) * in.release[c];
      const double target = ln.env_db == 0 ? 1.0 : std::exp(ln.env_db / kDbPerNeper);

      // Sliding minimum over the last W + 1 frames.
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
      const double lo = ln.q_gain[size_t(ln.q_head)];
      ++ln.counter;

      // Moving average of the minimum over the same window.
      ln.sum += lo - ln.avg[size_t(ln.avg_pos)];
      ln.avg[size_t(ln.avg_pos)] = lo;
      if (++ln.avg_pos > ln.w) ln.avg_pos = 0;
      if (++ln.recount == kRecount) {
        ln.recount = 0;
        ln.sum = 0;
        for (double v : ln.avg) ln.sum += v;
      }
      double a = std::min(ln.sum / (ln.w + 1), 1.0);

      if (st.s > ln.w) {
        const int n = int(ln.gdelay.size());
        ln.gdelay[size_t(ln.gpos)] = a;
        int rd = ln.gpos - (st.s - ln.w);
        if (rd < 0) rd += n;
        a = ln.gdelay[size_t(rd)];
        if (++ln.gpos == n) ln.gpos = 0;
      }
      ln.gain = a;
      g[c] = a;
      d[c] = ln.audio[size_t(ln.apos)];
      ln.audio[size_t(ln.apos)] = au[c];
      if (++ln.apos == int(ln.audio.size())) ln.apos = 0;
    }
  }

  void process_block(float* data, int n) {
    if (!primed) {
      set_targets();
      for (int c = 0; c < 2; ++c) update_hp(c);
      primed = true;
    }
    const double a15 = dsp::glide_factor(double(kSub), 0.015, fs);
    const double a30 = dsp::glide_factor(double(kSub), 0.03, fs);
    const double guard_release = std::exp(-1 / (0.05 * fs));
    double gr_call[2] = {0, 0};
    double gr_floor[2] = {1, 1};  // gains at or above this cannot raise gr_call
    double in_e[2] = {0, 0}, lim_e[2] = {0, 0};
    Acc& b = block;

    for (int at = 0; at < n; at += kSub) {
      const int m = std::min(kSub, n - at);
      double g0[2], c0[2], x0[2], o0[2];
      const double out0 = out;
      StageIn mi, gi;
      for (int c = 0; c < 2; ++c) {
        g0[c] = gain[c];
        c0[c] = ceiling[c];
        x0[c] = mix[c];
        o0[c] = on[c];
        dsp::glide(gain[c], gain_target(c), a15);
        dsp::glide(ceiling[c], ceiling_target(c), a15);
        dsp::glide(mix[c], mix_target(c), a15);
        if (!p.off[c])
          dsp::glide(on[c], 1.0, a30);
        else on[c] = on[c] < 0.001 ? 0 : on[c] * (1 - a30);
        const float* k = p.knob + kRoles * c;
        const double knee = knee_db(k[kKnee]);
        const double cmin = std::min(c0[c], ceiling[c]);
        mi.knee[c] = knee;
        mi.release[c] = std::exp(-1 / (double(release_ms(k[kRelease])) * 0.001 * fs));
        mi.threshold[c] = dsp::db_to_gain(cmin - knee / 2 - 0.01);
        gi.knee[c] = 0;
        gi.release[c] = guard_release;
        gi.threshold[c] = dsp::db_to_gain(cmin - 0.01);
        const int a = attack_frames(k[kAttack]);
        if (a != attack[c]) {
          attack[c] = a;
          Lane& ln = main.lane[c];
          const int w = std::min(la, a);
          if (w != ln.w) seed(ln, main.s, w, ln.gain);
        }
      }
      dsp::glide(link, clamp01(p.knob[kLink]), a15);
      dsp::glide(out, double(output_gain(p.knob[kOutput])), a15);
      for (int c = 0; c < 2; ++c) update_hp(c);

      for (int i = 1; i <= m; ++i) {
        float* fr = data + 2 * (at + i - 1);
        const double t = double(i) / m;
        double x[2], y[2], sc[2], on_i[2], mix_i[2];
        for (int c = 0; c < 2; ++c) {
          const double gain_i = g0[c] + (gain[c] - g0[c]) * t;
          const double ceil_i = c0[c] + (ceiling[c] - c0[c]) * t;
          mi.ceiling[c] = gi.ceiling[c] = ceil_i;
          mix_i[c] = x0[c] + (mix[c] - x0[c]) * t;
          on_i[c] = o0[c] + (on[c] - o0[c]) * t;
          x[c] = fr[c];
          y[c] = x[c] * gain_i;
          sc[c] = hp[c].corner > 0 ? hp[c].run(y[c]) : y[c];
          in_e[c] += x[c] * x[c];
          raise(b.in_peak[c], std::fabs(x[c]));
        }
        double d1[2], g1[2], u[2], d2[2], g2[2];
        stage(main, sc, y, mi, p.true_peak, d1, g1);
        for (int c = 0; c < 2; ++c) u[c] = d1[c] + mix_i[c] * (d1[c] * g1[c] - d1[c]);
        stage(guard, u, u, gi, p.true_peak, d2, g2);
        const double out_i = out0 + (out - out0) * t;
        for (int c = 0; c < 2; ++c) {
          double& r = dry[c][size_t(dry_pos)];
          const double raw = r;
          r = x[c];
          double v = raw + on_i[c] * (d2[c] * g2[c] - raw);
          v = std::clamp(v, -kClip, kClip);
          const float o = float(v * out_i);
          fr[c] = o;
          raise(b.limited_peak[c], std::fabs(v));
          lim_e[c] += v * v;
          raise(b.out_peak[c], std::fabs(double(o)));
          const double gg = g1[c] * g2[c];
          if (gg < gr_floor[c]) {
            const double gr = -kDbPerNeper * std::log(std::max(gg, 1e-6)) * on_i[c];
            if (gr > gr_call[c]) {
              gr_call[c] = gr;
              gr_floor[c] = std::exp(-gr / kDbPerNeper);
            }
          }
        }
        if (++dry_pos == lat) dry_pos = 0;
      }
    }

    bool finite = true;
    for (int i = 0; i < 2 * n && finite; ++i) finite = std::isfinite(data[i]);
    if (!finite) {
      std::fill(data, data + 2 * n, 0.f);
      init();
    }
    for (int c = 0; c < 2; ++c) {
      raise(b.gr_db[c], gr_call[c]);
      if (std::isfinite(in_e[c])) b.in_energy[c] += in_e[c];
      if (std::isfinite(lim_e[c])) b.limited_energy[c] += lim_e[c];
    }
    b.count += n;

    std::unique_lock<std::mutex> lock(mu, std::try_to_lock);
    if (!lock.owns_lock()) return;
    for (int c = 0; c < 2; ++c) {
      raise(shared.in_peak[c], b.in_peak[c]);
      raise(shared.limited_peak[c], b.limited_peak[c]);
      raise(shared.out_peak[c], b.out_peak[c]);
      raise(shared.gr_db[c], b.gr_db[c]);
      shared.in_energy[c] += b.in_energy[c];
      shared.limited_energy[c] += b.limited_energy[c];
    }
    shared.count += b.count;
    b = Acc{};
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
  if (frames <= 0) return;
  fpmode::flush_denormals();
  const int chunk = std::max(64, int(impl_->fs / 100));
  for (int at = 0; at < frames; at += chunk)
    impl_->process_block(data + 2 * at, std::min(chunk, frames - at));
}

int Rack::latency() const { return impl_->lat; }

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
