#include "effects/tube_triode.h"

#include <algorithm>
#include <cmath>

#include "effects/tube_dsp.h"

namespace tube {
namespace {

using simd2::V2;

constexpr double kSupply = 250.0;
constexpr double kRp = 100000.0;
constexpr double kCc = 2.2e-8;
constexpr double kGridLeak = 1000000.0;
constexpr double kGridPath = 68000.0;
constexpr double kGridLimit = 0.8;
constexpr double kInvMu = 0.01;
constexpr double kKp = 600.0;
constexpr double kKvb = 300.0;
constexpr double kEx = 1.4;
constexpr double kKg1 = 1060.0;
constexpr double kE1Floor = 1e-15;
constexpr double kBiasFactor = 3300.0 / 680.0;
constexpr double kFatFactor = 47.0 / 0.22;
constexpr int kPointSteps = 60;
constexpr int kStepIterations = 12;

struct Koren {
  double ip = 0, gm = 0, gp = 0;
  bool on = false;  // E1 above the floor: the tube conducts
};

Koren koren(double vpk, double vgk) {
  if (vpk < 0) vpk = 0;
  double s = std::sqrt(vpk * vpk + kKvb);
  double x = kKp * (vgk / s + kInvMu);
  double sp, sig;
  if (x > 30) {
    sp = x;
    sig = 1;
  } else if (x < -30) {
    sp = sig = std::exp(x);
  } else {
    double e = std::exp(x);
    sp = std::log1p(e);
    sig = e / (1 + e);
  }
  double e1 = (vpk / kKp) * sp;
  Koren k;
  if (!(e1 > kE1Floor)) return k;
  k.on = true;
  k.ip = 2 * std::pow(e1, kEx) / kKg1;
  double d = 2 * kEx * std::pow(e1, kEx - 1) / kKg1;
  k.gm = d * vpk * sig / s;
  k.gp = d * (sp / kKp - vgk * vpk * vpk * sig / (s * s * s));
  return k;
}

// Grid with the soft limit at kGridLimit above the previous cathode voltage.
inline double grid(double a, double vk) {
  double o = a - vk;
  return o > 0 ? vk + o / (1 + o / kGridLimit) : a;
}

// V is V2, or V2x2 for two solves at once.
template <class V, class M>
struct KorenV {
  V ip, gm, gp;
  M on;
};

// The two-lane kernel's Koren equation; constant divisions become products with reciprocals.
template <class V>
auto koren_v(V vpk, V vgk) {
  using simd2::select;
  const V zero = simd2::splat<V>(0.0);
  V s = simd2::sqrt(vpk * vpk + kKvb);
  V inv_s = 1.0 / s;
  V x = kKp * (vgk * inv_s + kInvMu);
  V u = simd2::exp(zero - simd2::abs(x));
  V one_u = 1.0 + u;
  V inv_one_u = 1.0 / one_u;
  V log1p_u = simd2::log(one_u) - ((one_u - 1.0) - u) * inv_one_u;
  V sp = simd2::max(x, zero) + log1p_u;
  V sig = select(x >= 0.0, inv_one_u, u * inv_one_u);
  V e1 = vpk * (1.0 / kKp) * sp;
  KorenV<V, decltype(e1 > kE1Floor)> k;
  k.on = e1 > kE1Floor;
  V p04 = simd2::exp(0.4 * simd2::log(simd2::max(e1, kE1Floor)));
  k.ip = select(k.on, (2.0 / kKg1) * p04 * e1, zero);
  V d = (2 * kEx / kKg1) * p04;
  V sig_s = sig * inv_s;
  k.gm = select(k.on, d * vpk * sig_s, zero);
  k.gp = select(k.on, d * (sp * (1.0 / kKp) - vgk * vpk * vpk * sig_s * inv_s * inv_s), zero);
  return k;
}

}  // namespace

double cathode_resistor(float bias) {
  return 680.0 * std::pow(kBiasFactor, 1.0 - static_cast<double>(knob_position(bias)));
}

double bypass_capacitor(float fat) {
  return 2.2e-7 * std::pow(kFatFactor, static_cast<double>(knob_position(fat)));
}

void solve_point(Stage& s) {
  const double r = s.rk;
  double ip = s.ip_op > 0 ? s.ip_op : 0.001;
  for (int n = 0; n < kPointSteps; ++n) {
    double vk = r * ip;
    Koren k = koren(kSupply - kRp * ip - vk, -vk);
    double f = ip - k.ip;
    double next = ip - f / (1 + k.gm * r + k.gp * (kRp + r));
    if (next <= 0) next = ip / 2;
    bool done = std::fabs(next - ip) < 1e-13;
    ip = next;
    if (done) break;
  }
  double vk = r * ip;
  Koren k = koren(kSupply - kRp * ip - vk, -vk);
  s.ip_op = ip;
  s.vp_op = kSupply - kRp * ip;
  s.vk_op = vk;
  s.gain_op = -kRp * k.gm / (1 + kRp * k.gp);
}

void rest(Stage& s, double vc) {
  solve_point(s);
  s.vk = s.vk_op;
  s.ic = 0;
  s.ip = s.ip_prev = s.ip_op;
  s.vc = vc;
}

namespace {

// One scalar Newton solve of a step in progress.
struct Solve {
  double cur, g, vg, w, gc;
  bool done;
};

Solve solve_begin(Stage& s, double x, double* vgk) {
  double a = x - s.vc;
  double vg = grid(a, s.vk);
  s.vc = s.vc + (s.dt / kCc) * ((a - vg) / kGridPath + vg / kGridLeak);
  *vgk = vg - s.vk;
  const double gc = 2 * s.ck / s.dt;
  const double w = 1 / (1 / s.rk + gc);
  const double cur = s.vk * gc + s.ic;
  return {cur, std::max(0.0, 2 * s.ip - s.ip_prev), vg, w, gc, false};
}

// The Koren equation of two solves, each library call of one beside the same call of the other so
// that the two run overlapped; a solve that is done is left out. The same values as koren().
void koren_pair(Solve* n, Koren* k) {
  double vpk[2] = {}, vgk[2] = {}, s[2] = {}, x[2] = {}, sp[2] = {}, sig[2] = {}, e[2] = {}, e1[2] = {};
  double pa[2] = {}, pb[2] = {};
  bool mid[2] = {}, on[2] = {};
  for (int i = 0; i < 2; ++i) {
    if (n[i].done) continue;
    const double vk = (n[i].cur + n[i].g) * n[i].w;
    vpk[i] = kSupply - kRp * n[i].g - vk;
    vgk[i] = n[i].vg - vk;
    if (vpk[i] < 0) vpk[i] = 0;
  }
  for (int i = 0; i < 2; ++i)
    if (!n[i].done) s[i] = std::sqrt(vpk[i] * vpk[i] + kKvb);
  for (int i = 0; i < 2; ++i) {
    if (n[i].done) continue;
    x[i] = kKp * (vgk[i] / s[i] + kInvMu);
    mid[i] = !(x[i] > 30);
    if (!mid[i]) sp[i] = x[i], sig[i] = 1;
  }
  for (int i = 0; i < 2; ++i)
    if (!n[i].done && mid[i]) e[i] = std::exp(x[i]);
  for (int i = 0; i < 2; ++i) {
    if (n[i].done || !mid[i]) continue;
    if (x[i] < -30) {
      sp[i] = sig[i] = e[i];
    } else {
      sp[i] = std::log1p(e[i]);
      sig[i] = e[i] / (1 + e[i]);
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (n[i].done) continue;
    e1[i] = (vpk[i] / kKp) * sp[i];
    on[i] = e1[i] > kE1Floor;
    k[i] = Koren{};
  }
  for (int i = 0; i < 2; ++i)
    if (!n[i].done && on[i]) pa[i] = std::pow(e1[i], kEx);
  for (int i = 0; i < 2; ++i)
    if (!n[i].done && on[i]) pb[i] = std::pow(e1[i], kEx - 1);
  for (int i = 0; i < 2; ++i) {
    if (n[i].done || !on[i]) continue;
    k[i].on = true;
    k[i].ip = 2 * pa[i] / kKg1;
    double d = 2 * kEx * pb[i] / kKg1;
    k[i].gm = d * vpk[i] * sig[i] / s[i];
    k[i].gp = d * (sp[i] / kKp - vgk[i] * vpk[i] * vpk[i] * sig[i] / (s[i] * s[i] * s[i]));
  }
}

void solve_update(Solve& n, const Koren& k) {
  const double g = n.g;
  double f = k.on ? g - k.ip : g;
  double next = g - f / (1 + k.gm * n.w + k.gp * (n.w + kRp));
  if (next < 0) next = g / 2;
  n.done = std::fabs(next - g) < 1e-9;
  n.g = next;
}

double solve_end(Stage& s, const Solve& n) {
  s.ip_prev = s.ip;
  s.ip = n.g;
  s.vk = (n.cur + n.g) * n.w;
  s.ic = n.gc * s.vk - n.cur;
  return kSupply - kRp * n.g;
}

}  // namespace

double step(Stage& s, double x, double* vgk) {
  Solve n = solve_begin(s, x, vgk);
  for (int i = 0; i < kStepIterations && !n.done; ++i) {
    const double vk = (n.cur + n.g) * n.w;
    solve_update(n, koren(kSupply - kRp * n.g - vk, n.vg - vk));
  }
  return solve_end(s, n);
}

void step_pair(Stage& a, double xa, double* vgka, double* pa, Stage& b, double xb, double* vgkb, double* pb) {
  Solve n[2] = {solve_begin(a, xa, vgka), solve_begin(b, xb, vgkb)};
  for (int i = 0; i < kStepIterations && !(n[0].done && n[1].done); ++i) {
    Koren k[2];
    koren_pair(n, k);
    for (int j = 0; j < 2; ++j)
      if (!n[j].done) solve_update(n[j], k[j]);
  }
  *pa = solve_end(a, n[0]);
  *pb = solve_end(b, n[1]);
}

namespace {

// One Newton solve in progress: the step's inputs and the plate current so far.
template <class V, class M>
struct Newton {
  V cur, g, vg;
  M open;
};
using Newton1 = Newton<V2, simd2::Mask>;
using Newton2 = Newton<simd2::V2x2, simd2::Mask2>;

// The grid network of one step; returns the solve ready for its first iteration.
inline Newton1 newton_begin(StageV& s, const StepConst& k, V2 x, V2* vgk_out) {
  using simd2::select;
  V2 a = x - s.vc;
  V2 o = a - s.vk;
  V2 vg = select(o > 0.0, s.vk + o / (1.0 + o / kGridLimit), a);
  s.vc = s.vc + k.dt_cc * ((a - vg) / kGridPath + vg / kGridLeak);
  *vgk_out = vg - s.vk;
  Newton1 n;
  n.cur = s.vk * k.gc + s.ic;
  n.g = simd2::max(simd2::broadcast(0.0), 2.0 * s.ip - s.ip_prev);
  n.vg = vg;
  n.open = simd2::all_lanes();
  return n;
}

// One iteration with w in every lane; a lane that has converged keeps its value, so extra
// iterations change nothing.
template <class V, class M>
inline void newton_iterate(Newton<V, M>& n, V w) {
  using simd2::select;
  const V zero = simd2::splat<V>(0.0);
  V vkn = (n.cur + n.g) * w;
  V vpk = simd2::max(kSupply - kRp * n.g - vkn, zero);
  auto k = koren_v(vpk, n.vg - vkn);
  V f = select(k.on, n.g - k.ip, n.g);
  V next = n.g - f / (1.0 + k.gm * w + k.gp * (w + kRp));
  next = select(next < 0.0, n.g * 0.5, next);
  M done = simd2::abs(next - n.g) < 1e-9;
  n.g = select(n.open, next, n.g);
  n.open = simd2::and_not(n.open, done);
}

template <class V, class M>
inline void newton_solve(Newton<V, M>& n, V w) {
  for (int i = 0; i < kStepIterations; ++i) {
    newton_iterate(n, w);
    if (!simd2::any(n.open)) break;
  }
}

inline V2 newton_end(StageV& s, const Newton1& n, const StepConst& k) {
  s.ip_prev = s.ip;
  s.ip = n.g;
  s.vk = (n.cur + n.g) * k.w;
  s.ic = k.gc * s.vk - n.cur;
  return kSupply - kRp * n.g;
}

inline V2 run_one(StageV& s, const StepConst& k, V2 x, V2* vgk_out) {
  Newton1 n = newton_begin(s, k, x, vgk_out);
  newton_solve(n, simd2::broadcast(k.w));
  return newton_end(s, n, k);
}

// Two independent solves as one: each one's latency hides the other's. Iterating on after one of
// them has converged leaves it as it is, so each gets exactly its own result.
inline void run_two(StageV& s1, const StepConst& k1, V2 x1, V2* p1, V2* vgk1, StageV& s2,
                    const StepConst& k2, V2 x2, V2* p2, V2* vgk2) {
  const Newton1 a = newton_begin(s1, k1, x1, vgk1);
  const Newton1 b = newton_begin(s2, k2, x2, vgk2);
  Newton2 n{{a.cur, b.cur}, {a.g, b.g}, {a.vg, b.vg}, {a.open, b.open}};
  newton_solve(n, simd2::V2x2{simd2::broadcast(k1.w), simd2::broadcast(k2.w)});
  *p1 = newton_end(s1, Newton1{a.cur, n.g.a, a.vg, n.open.a}, k1);
  *p2 = newton_end(s2, Newton1{b.cur, n.g.b, b.vg, n.open.b}, k2);
}

}  // namespace

StepConst step_const(const Stage& c) {
  StepConst k;
  k.dt_cc = c.dt / kCc;
  k.gc = 2 * c.ck / c.dt;
  k.w = 1 / (1 / c.rk + k.gc);
  return k;
}

V2 StageV::run(const Stage& c, V2 x, V2* vgk_out) { return run_one(*this, step_const(c), x, vgk_out); }

// Stage 1 of step j and stage 2 of step j - 1 do not depend on each other, so they are solved
// together; the results are those of running the steps one after the other.
void run_stages(StageV& s1, const Stage& c1, StageV& s2, const Stage& c2, const V2* x, int n,
                V2* plate, V2* vgk1, V2* vgk2) {
  if (n < 1) return;
  const StepConst k1 = step_const(c1), k2 = step_const(c2);
  V2 p1 = run_one(s1, k1, x[0], &vgk1[0]);
  for (int j = 1; j < n; ++j) {
    V2 next_p1;
    run_two(s1, k1, x[j], &next_p1, &vgk1[j], s2, k2, kInterStage * p1, &plate[j - 1], &vgk2[j - 1]);
    p1 = next_p1;
  }
  plate[n - 1] = run_one(s2, k2, kInterStage * p1, &vgk2[n - 1]);
}

TubePoint tube_point(float bias) {
  Stage s;
  s.rk = cathode_resistor(bias);
  s.ip_op = 0;  // start from 1 mA
  solve_point(s);
  return {s.vp_op, s.vk_op, 1000.0 * s.ip_op, s.gain_op};
}

}  // namespace tube
