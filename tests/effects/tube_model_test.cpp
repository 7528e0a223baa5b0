// The tube rack's building blocks: two-lane arithmetic, half-band filters, triode stages.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "core/simd2.h"
#include "effects/tube_dsp.h"
#include "effects/tube_halfband.h"
#include "effects/tube_triode.h"

namespace {

using simd2::V2;

TEST(Simd2, ExpAndLogMatchTheLibrary) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> wide(-700, 700), unit(-40, 40);
  for (int i = 0; i < 20000; ++i) {
    double a = i % 2 ? wide(rng) : unit(rng), b = unit(rng) * 0.01;
    V2 e = simd2::exp(simd2::set(a, b));
    EXPECT_NEAR(simd2::lane0(e) / std::exp(a), 1.0, 4e-16 * 4) << a;
    EXPECT_NEAR(simd2::lane1(e) / std::exp(b), 1.0, 4e-16 * 4) << b;
    double z = std::exp(std::max(a, -690.0)), w = std::exp(unit(rng));  // 1e-300 is the floor
    V2 l = simd2::log(simd2::set(z, w));
    EXPECT_NEAR(simd2::lane0(l), std::log(z), 1e-15 * std::max(1.0, std::fabs(std::log(z))));
    EXPECT_NEAR(simd2::lane1(l), std::log(w), 1e-15 * std::max(1.0, std::fabs(std::log(w))));
  }
  EXPECT_EQ(simd2::lane0(simd2::exp(simd2::broadcast(0.0))), 1.0);
  EXPECT_EQ(simd2::lane0(simd2::log(simd2::broadcast(1.0))), 0.0);
  EXPECT_GT(simd2::lane0(simd2::exp(simd2::broadcast(-1000.0))), 0.0);  // clamped, no underflow
  EXPECT_NEAR(simd2::lane0(simd2::log(simd2::broadcast(0.0))), std::log(1e-300), 1e-12);
}

double response_db(const std::vector<double>& h, double frac) {
  std::complex<double> sum = 0;
  for (size_t i = 0; i < h.size(); ++i)
    sum += h[i] * std::polar(1.0, -2 * std::numbers::pi * frac * static_cast<double>(i));
  return 20 * std::log10(std::abs(sum));
}

TEST(TubeHalfband, PrototypeStructureAndCheckValues) {
  struct Case {
    const std::vector<double>& h;
    size_t length;
    double n1, n3, end;
  };
  for (const Case& c : {Case{tube::hb_a(), 95, 0.3176560, -0.1041558, -3.5137e-6},
                        Case{tube::hb_b(), 31, 0.3123497, -0.0893963, -1.9404e-5}}) {
    ASSERT_EQ(c.h.size(), c.length);
    const int m = int(c.length - 1) / 2;
    EXPECT_EQ(c.h[m], 0.5);
    double odd = 0;
    for (int i = 0; i < int(c.length); ++i) {
      int n = i - m;
      EXPECT_EQ(c.h[i], c.h[c.length - 1 - i]);
      if (n != 0 && n % 2 == 0) {
        EXPECT_EQ(c.h[i], 0.0) << i;
      }
      if (n % 2 != 0) odd += c.h[i];
    }
    EXPECT_NEAR(odd, 0.5, 1e-15);
    EXPECT_NEAR(c.h[m + 1], c.n1, 5e-8);
    EXPECT_NEAR(c.h[m + 3], c.n3, 5e-8);
    EXPECT_NEAR(c.h[0], c.end, std::fabs(c.end) * 1e-4);
  }
  const auto& a = tube::hb_a();
  for (double f = 0; f <= 0.22; f += 0.005) EXPECT_NEAR(response_db(a, f), 0.0, 0.004) << f;
  EXPECT_NEAR(response_db(a, 0.25), -6.02, 0.01);
  EXPECT_NEAR(response_db(a, 0.28), -69, 2);
  for (double f = 0.3; f <= 0.5; f += 0.0025) EXPECT_LT(response_db(a, f), -99) << f;
  const auto& b = tube::hb_b();
  EXPECT_NEAR(response_db(b, 0.2), -0.5, 0.05);
  EXPECT_NEAR(response_db(b, 0.25), -6.02, 0.01);
  EXPECT_NEAR(response_db(b, 0.3), -25, 1);
  EXPECT_NEAR(response_db(b, 0.4), -99, 2);
}

TEST(TubeHalfband, InterpolatorAndDecimator) {
  tube::HalfbandUp<double> up;
  tube::HalfbandDown<double> down;
  up.init(tube::hb_a(), 0.0);
  down.init(tube::hb_a(), 0.0);
  EXPECT_EQ(up.n, 48);
  EXPECT_EQ(up.delay, 23);
  EXPECT_EQ(down.len, 95);
  EXPECT_EQ(down.half, 47);
  double first = 0, second = 0, dec = 0;
  for (int i = 0; i < 200; ++i) {
    up.run(1.0, &first, &second);
    dec = down.run(1.0, 1.0);
  }
  EXPECT_NEAR(first, 1.0, 1e-14);
  EXPECT_EQ(second, 1.0);
  EXPECT_NEAR(dec, 1.0, 1e-14);

  tube::HalfbandUp<double> short_up;
  short_up.init(tube::hb_b(), 0.0);
  EXPECT_EQ(short_up.n, 16);
  EXPECT_EQ(short_up.delay, 7);
  for (int i = 0; i < 20; ++i) {
    short_up.run(i == 0 ? 1.0 : 0.0, &first, &second);
    EXPECT_EQ(second, i == 7 ? 1.0 : 0.0) << i;
  }

  // The two-lane records compute the same per lane.
  tube::HalfbandDown<V2> down_v;
  down_v.init(tube::hb_b(), simd2::broadcast(0));
  tube::HalfbandDown<double> down_l, down_r;
  down_l.init(tube::hb_b(), 0.0);
  down_r.init(tube::hb_b(), 0.0);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> d(-1, 1);
  for (int i = 0; i < 100; ++i) {
    double a = d(rng), b = d(rng), c = d(rng), e = d(rng);
    V2 v = down_v.run(simd2::set(a, c), simd2::set(b, e));
    EXPECT_EQ(simd2::lane0(v), down_l.run(a, b));
    EXPECT_EQ(simd2::lane1(v), down_r.run(c, e));
  }
}

TEST(TubeTriode, OperatingPoints) {
  struct Case {
    float bias;
    double rk, plate, cathode, ma, gain;
  };
  for (const Case& c : {Case{0.5f, 1498.0, 170.05, 1.1976, 0.7995, -60.65},
                        Case{0.0f, 3300.0, 198.57, 1.6971, 0.5143, -51.81},
                        Case{1.0f, 680.0, 140.79, 0.7426, 1.0921, -66.25},
                        Case{std::nanf(""), 3300.0, 198.57, 1.6971, 0.5143, -51.81},
                        Case{3.0f, 680.0, 140.79, 0.7426, 1.0921, -66.25}}) {
    EXPECT_NEAR(tube::cathode_resistor(c.bias), c.rk, 0.1) << c.bias;
    tube::TubePoint p = tube::tube_point(c.bias);
    EXPECT_NEAR(p.plate_v, c.plate, 0.01) << c.bias;
    EXPECT_NEAR(p.cathode_v, c.cathode, 0.0001) << c.bias;
    EXPECT_NEAR(p.current_ma, c.ma, 0.0001) << c.bias;
    EXPECT_NEAR(p.gain, c.gain, 0.01) << c.bias;
  }
  EXPECT_NEAR(tube::bypass_capacitor(0), 0.22e-6, 1e-15);
  EXPECT_NEAR(tube::bypass_capacitor(1), 47e-6, 1e-12);
}

struct Chain {
  tube::Stage s1, s2;
  explicit Chain(float bias = 0.5f, float fat = 0.6f, double rate = 48000) {
    for (tube::Stage* s : {&s1, &s2}) {
      s->dt = 1 / (4 * rate);
      s->rk = tube::cathode_resistor(bias);
    }
    s1.ck = tube::bypass_capacitor(fat);
    s2.ck = tube::kStage2Ck;
    tube::rest(s1, 0);
    tube::rest(s2, tube::kInterStage * s1.vp_op);
  }
  // Stage-chain output relative to the rest plate voltage; swing as the grid meter sees it.
  double run(double x, double* swing) {
    double m1, m2;
    double p1 = tube::step(s1, x, &m1);
    double p2 = tube::step(s2, tube::kInterStage * p1, &m2);
    *swing = std::max(std::fabs(m1 + s1.vk_op), std::fabs(m2 + s2.vk_op));
    return p2 - s2.vp_op;
  }
};

TEST(TubeTriode, RestReproducesTheOperatingPoint) {
  for (float bias : {0.0f, 0.5f, 1.0f}) {
    Chain c(bias);
    for (int i = 0; i < 1000; ++i) {
      double swing;
      double out = c.run(0.0, &swing);
      ASSERT_NEAR(out, 0.0, 1e-9) << bias;
      ASSERT_NEAR(swing, 0.0, 1e-9) << bias;
    }
  }
}

TEST(TubeTriode, GridConductionAndCutoff) {
  tube::Stage s;
  s.dt = 1 / 192000.0;
  s.rk = tube::cathode_resistor(0.5f);
  tube::rest(s, 0);
  double vgk = 0, top = 0;
  for (int i = 0; i < 1920; ++i) {  // 10 ms at +20 V
    tube::step(s, 20.0, &vgk);
    ASSERT_LT(vgk, 0.8);
    top = std::max(top, vgk);
  }
  EXPECT_GT(top, 0.5);
  const double charged = s.vc;
  EXPECT_GT(charged, 1.0);  // blocking: the coupling capacitor took a charge
  for (int i = 0; i < 4224; ++i) tube::step(s, 0.0, &vgk);  // 22 ms of leak discharge
  EXPECT_NEAR(s.vc / charged, std::exp(-1.0), 0.03);

  tube::rest(s, 0);
  double plate = 0;
  for (int i = 0; i < 200; ++i) plate = tube::step(s, -500.0, &vgk);
  EXPECT_EQ(s.ip, 0.0);
  EXPECT_NEAR(plate, 250.0, 1e-9);
  EXPECT_TRUE(std::isfinite(s.vk) && std::isfinite(s.vc) && std::isfinite(s.ic));
}

// Amplitude of the stage-1 plate swing for a small sine at the 4x rate.
double stage1_gain(float fat, double freq) {
  Chain c(0.5f, fat);
  const double fs = 192000, amp = 0.001;
  const int settle = int(fs * 0.5), n = int(fs * 0.05);
  double peak = 0;
  for (int i = 0; i < settle + n; ++i) {
    double vgk;
    double out =
        tube::step(c.s1, amp * std::sin(2 * std::numbers::pi * freq * i / fs), &vgk) - c.s1.vp_op;
    if (i >= settle) peak = std::max(peak, std::fabs(out));
  }
  return peak / amp;
}

TEST(TubeTriode, FatBypassesTheCathodeAtLowFrequencies) {
  double lo0 = stage1_gain(0, 100), lo1 = stage1_gain(1, 100);
  double hi0 = stage1_gain(0, 15000), hi1 = stage1_gain(1, 15000);
  EXPECT_LT(lo0, 0.6 * lo1);
  EXPECT_NEAR(hi0 / hi1, 1.0, 0.05);
  EXPECT_NEAR(hi1, -tube::tube_point(0.5f).gain, 1.0);
}

// The two-lane kernel against the per-channel steps, lane by lane, including grid conduction,
// cutoff and a cathode resistor change away from rest.
TEST(TubeTriode, TwoLaneKernelMatchesScalarSteps) {
  std::mt19937 rng(17);
  std::normal_distribution<double> noise(0, 1);
  for (double level : {0.05, 2.0, 40.0}) {
    Chain left(0.3f, 0.8f), right(0.3f, 0.8f);
    tube::StageV v1, v2;
    auto load = [](tube::StageV& v, const tube::Stage& s) {
      v.vk = simd2::broadcast(s.vk);
      v.ic = simd2::broadcast(s.ic);
      v.ip = simd2::broadcast(s.ip);
      v.ip_prev = simd2::broadcast(s.ip_prev);
      v.vc = simd2::broadcast(s.vc);
    };
    load(v1, left.s1);
    load(v2, left.s2);
    double lp = 0, rp = 0;
    for (int i = 0; i < 4000; ++i) {
      lp = 0.95 * lp + level * noise(rng) * 0.3;
      rp = 0.95 * rp + level * noise(rng) * 0.3;
      double ml, mr;
      double l1 = tube::step(left.s1, lp, &ml), r1 = tube::step(right.s1, rp, &mr);
      V2 mv;
      V2 p1 = v1.run(left.s1, simd2::set(lp, rp), &mv);
      ASSERT_NEAR(simd2::lane0(p1), l1, 1e-9 * 250) << level << " " << i;
      ASSERT_NEAR(simd2::lane1(p1), r1, 1e-9 * 250) << level << " " << i;
      ASSERT_NEAR(simd2::lane0(mv), ml, 1e-9) << level << " " << i;
      double l2 = tube::step(left.s2, tube::kInterStage * l1, &ml);
      double r2 = tube::step(right.s2, tube::kInterStage * r1, &mr);
      V2 p2 = v2.run(left.s2, simd2::set(tube::kInterStage * l1, tube::kInterStage * r1), &mv);
      ASSERT_NEAR(simd2::lane0(p2), l2, 1e-9 * 250) << level << " " << i;
      ASSERT_NEAR(simd2::lane1(p2), r2, 1e-9 * 250) << level << " " << i;
      ASSERT_NEAR(simd2::lane1(mv), mr, 1e-9) << level << " " << i;
      // Feed both paths the same state again, so that each step is compared on its own.
      load(v1, left.s1);
      load(v2, left.s2);
      v1.vk = simd2::set(left.s1.vk, right.s1.vk);
      v1.ic = simd2::set(left.s1.ic, right.s1.ic);
      v1.ip = simd2::set(left.s1.ip, right.s1.ip);
      v1.ip_prev = simd2::set(left.s1.ip_prev, right.s1.ip_prev);
      v1.vc = simd2::set(left.s1.vc, right.s1.vc);
      v2.vk = simd2::set(left.s2.vk, right.s2.vk);
      v2.ic = simd2::set(left.s2.ic, right.s2.ic);
      v2.ip = simd2::set(left.s2.ip, right.s2.ip);
      v2.ip_prev = simd2::set(left.s2.ip_prev, right.s2.ip_prev);
      v2.vc = simd2::set(left.s2.vc, right.s2.vc);
    }
  }
}

// The stage pipeline solves stage 1 of one step beside stage 2 of the step before; its results
// must be those of the plain two-lane steps taken one after the other, bit for bit, and the
// paired exp and log those of the two-lane ones.
TEST(TubeTriode, PipelinedStagesEqualStepByStep) {
  std::mt19937 rng(23);
  std::normal_distribution<double> noise(0, 1);
  for (double level : {0.05, 3.0, 60.0}) {
    Chain c(0.2f, 0.9f);
    auto load = [](const tube::Stage& s) {
      tube::StageV v;
      v.vk = simd2::broadcast(s.vk);
      v.ic = simd2::broadcast(0.0);
      v.ip = v.ip_prev = simd2::broadcast(s.ip);
      v.vc = simd2::broadcast(s.vc);
      return v;
    };
    tube::StageV a1 = load(c.s1), a2 = load(c.s2), b1 = a1, b2 = a2;
    constexpr int kN = 301;
    std::vector<V2> x(kN), plate(kN), g1(kN), g2(kN);
    for (V2& v : x) v = simd2::set(level * noise(rng), level * noise(rng));
    tube::run_stages(b1, c.s1, b2, c.s2, x.data(), kN, plate.data(), g1.data(), g2.data());
    for (int j = 0; j < kN; ++j) {
      V2 m1, m2;
      V2 p1 = a1.run(c.s1, x[j], &m1);
      V2 p2 = a2.run(c.s2, tube::kInterStage * p1, &m2);
      for (int l = 0; l < 2; ++l) {
        ASSERT_EQ(simd2::lane(plate[j], l), simd2::lane(p2, l)) << level << " " << j;
        ASSERT_EQ(simd2::lane(g1[j], l), simd2::lane(m1, l)) << level << " " << j;
        ASSERT_EQ(simd2::lane(g2[j], l), simd2::lane(m2, l)) << level << " " << j;
      }
    }
    EXPECT_EQ(simd2::lane0(a2.vk), simd2::lane0(b2.vk));
    EXPECT_EQ(simd2::lane1(a1.vc), simd2::lane1(b1.vc));
  }
  const V2 p = simd2::set(-3.7, 0.4), q = simd2::set(12.5, 1e-9);
  const simd2::V2x2 e = simd2::exp(simd2::V2x2{p, q}), l = simd2::log(simd2::V2x2{q, p});
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(simd2::lane(e.a, i), simd2::lane(simd2::exp(p), i));
    EXPECT_EQ(simd2::lane(e.b, i), simd2::lane(simd2::exp(q), i));
    EXPECT_EQ(simd2::lane(l.a, i), simd2::lane(simd2::log(q), i));
    EXPECT_EQ(simd2::lane(l.b, i), simd2::lane(simd2::log(p), i));
  }
}

}  // namespace
