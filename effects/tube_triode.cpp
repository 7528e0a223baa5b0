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

struct KorenV {
  V2 ip, gm, gp;
  simd2::Mask on;
};

// The two-lane kernel's Koren equation; constant divisions become products with reciprocals.
KorenV koren_v(V2 vpk, V2 vgk) {
  const V2 zero = simd2::broadcast(0.0);
  V2 s = simd2::sqrt(vpk * vpk + kKvb);
  V2 inv_s = 1.0 / s;
  V2 x = kKp * (vgk * inv_s + kInvMu);
  V2 u = simd2::exp(zero - simd2::abs(x));
  V2 one_u = 1.0 + u;
  V2 inv_one_u = 1.0 / one_u;
  V2 log1p_u = simd2::log(one_u) - ((one_u - 1.0) - u) * inv_one_u;
  V2 sp = simd2::max(x, zero) + log1p_u;
  V2 sig = simd2::select(x >= 0.0, inv_one_u, u * inv_one_u);
  V2 e1 = vpk * (1.0 / kKp) * sp;
  KorenV k;
  k.on = e1 > kE1Floor;
  V2 p04 = simd2::exp(0.4 * simd2::log(simd2::max(e1, simd2::broadcast(kE1Floor))));
  k.ip = simd2::select(k.on, (2.0 / kKg1) * p04 * e1, zero);
  V2 d = (2 * kEx / kKg1) * p04;
  V2 sig_s = sig * inv_s;
  k.gm = simd2::select(k.on, d * vpk * sig_s, zero);
  k.gp = simd2::select(k.on, d * (sp * (1.0 / kKp) - vgk * vpk * vpk * sig_s * inv_s * inv_s), zero);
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

double step(Stage& s, double x, double* vgk) {
  double a = x - s.vc;
  double vg = grid(a, s.vk);
  s.vc = s.vc + (s.dt / kCc) * ((a - vg) / kGridPath + vg / kGridLeak);
  *vgk = vg - s.vk;
  const double gc = 2 * s.ck / s.dt;
  const double w = 1 / (1 / s.rk + gc);
  const double cur = s.vk * gc + s.ic;
  double g = std::max(0.0, 2 * s.ip - s.ip_prev);
  for (int n = 0; n < kStepIterations; ++n) {
    double vk = (cur + g) * w;
    double vpk = kSupply - kRp * g - vk;
    Koren k = koren(vpk, vg - vk);
    double f = k.on ? g - k.ip : g;
    double next = g - f / (1 + k.gm * w + k.gp * (w + kRp));
    if (next < 0) next = g / 2;
    bool done = std::fabs(next - g) < 1e-9;
    g = next;
    if (done) break;
  }
  s.ip_prev = s.ip;
  s.ip = g;
  s.vk = (cur + g) * w;
  s.ic = gc * s.vk - cur;
  return kSupply - kRp * g;
}

V2 StageV::run(const Stage& c, V2 x, V2* vgk_out) {
  using simd2::select;
  V2 a = x - vc;
  V2 o = a - vk;
  V2 vg = select(o > 0.0, vk + o / (1.0 + o / kGridLimit), a);
  vc = vc + (c.dt / kCc) * ((a - vg) / kGridPath + vg / kGridLeak);
  *vgk_out = vg - vk;
  const double gc = 2 * c.ck / c.dt;
  const double w = 1 / (1 / c.rk + gc);
  const V2 cur = vk * gc + ic;
  const V2 zero = simd2::broadcast(0.0);
  V2 g = simd2::max(zero, 2.0 * ip - ip_prev);
  simd2::Mask open = simd2::all_lanes();
  for (int n = 0; n < kStepIterations; ++n) {
    V2 vkn = (cur + g) * w;
    V2 vpk = simd2::max(kSupply - kRp * g - vkn, zero);
    KorenV k = koren_v(vpk, vg - vkn);
    V2 f = select(k.on, g - k.ip, g);
    V2 next = g - f / (1.0 + k.gm * w + k.gp * (w + kRp));
    next = select(next < 0.0, g * 0.5, next);
    simd2::Mask done = simd2::abs(next - g) < 1e-9;
    g = select(open, next, g);
    open = simd2::and_not(open, done);
    if (!simd2::any(open)) break;
  }
  ip_prev = ip;
  ip = g;
  vk = (cur + g) * w;
  ic = gc * vk - cur;
  return kSupply - kRp * g;
}

TubePoint tube_point(float bias) {
  Stage s;
  s.rk = cathode_resistor(bias);
  s.ip_op = 0;  // start from 1 mA
  solve_point(s);
  return {s.vp_op, s.vk_op, 1000.0 * s.ip_op, s.gain_op};
}

}  // namespace tube
