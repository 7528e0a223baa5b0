#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

#include "core/ops.h"

namespace {

using ops::FadeShape;

Channels noise(size_t n, unsigned seed, float amp = 1.0f) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-amp, amp);
  std::vector<float> ch(n);
  for (float& v : ch) v = dist(gen);
  return {ch};
}

uint32_t bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// The fade gain straight from the shape formulas, one libm call per sample.
double reference_gain(FadeShape shape, double t) {
  switch (shape) {
    case FadeShape::logarithmic: {
      if (t <= 0.0) return 0.0;
      double g = std::pow(10.0, 3.0 * (t - 1.0));
      if (20.0 * t < 1.0) g *= 20.0 * t;
      return g;
    }
    case FadeShape::cosine: return 0.5 - 0.5 * std::cos(std::numbers::pi * t);
    default: return t;
  }
}

TEST(OpsSamples, DecibelConversions) {
  EXPECT_EQ(ops::db_to_gain(-144.0f), 0.0f);
  EXPECT_EQ(ops::db_to_gain(-500.0f), 0.0f);
  EXPECT_GT(ops::db_to_gain(-143.9f), 0.0f);
  EXPECT_EQ(ops::db_to_gain(0.0f), 1.0f);
  EXPECT_NEAR(ops::db_to_gain(-6.0206f), 0.5f, 1e-6f);
  EXPECT_EQ(ops::gain_to_db(0.0f), -144.0f);
  EXPECT_EQ(ops::gain_to_db(-0.5f), -144.0f);
  EXPECT_EQ(ops::gain_to_db(1e-7f), -144.0f);
  EXPECT_GT(ops::gain_to_db(1.1e-7f), -144.0f);
  EXPECT_EQ(ops::gain_to_db(1.0f), 0.0f);
  EXPECT_NEAR(ops::gain_to_db(2.0f), 6.0206f, 1e-4f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(std::isnan(ops::db_to_gain(nan)));
  EXPECT_TRUE(std::isnan(ops::gain_to_db(nan)));
}

TEST(OpsSamples, GainSilenceReverseInvert) {
  Channels a = noise(1000, 1);
  const Channels orig = a;
  ops::gain(a, 0.0f);
  EXPECT_EQ(a, orig);
  ops::gain(a, -6.0206f);
  EXPECT_NEAR(a[0][17], orig[0][17] * 0.5f, 1e-6f);
  for (float level : {-144.0f, -1000.0f}) {
    Channels b = orig;
    ops::gain(b, level);
    for (float v : b[0]) ASSERT_EQ(v, 0.0f);
  }

  Channels r = {{1, 2, 3}, {4, 5, 6, 7}, {}};
  ops::reverse(r);
  EXPECT_EQ(r, (Channels{{3, 2, 1}, {7, 6, 5, 4}, {}}));
  ops::silence(r);
  EXPECT_EQ(r, (Channels{{0, 0, 0}, {0, 0, 0, 0}, {}}));

  Channels s = {{0.0f, 1.5f, -2.0f, std::numeric_limits<float>::quiet_NaN(),
                 -std::numeric_limits<float>::infinity(), 1e-40f}};
  const Channels before = s;
  ops::invert(s);
  EXPECT_TRUE(std::signbit(s[0][0]));
  EXPECT_EQ(s[0][1], -1.5f);
  EXPECT_EQ(s[0][4], std::numeric_limits<float>::infinity());
  ops::invert(s);
  for (size_t i = 0; i < s[0].size(); ++i) EXPECT_EQ(bits(s[0][i]), bits(before[0][i])) << i;
}

TEST(OpsSamples, RemoveDc) {
  Channels a = {std::vector<float>(5000, 0.3f), {}, noise(3001, 2)[0]};
  for (float& v : a[2]) v += 0.25f;
  ops::remove_dc(a);
  for (float v : a[0]) ASSERT_NEAR(v, 0.0f, 1e-7f);
  EXPECT_TRUE(a[1].empty());
  double sum = 0;
  for (float v : a[2]) sum += v;
  EXPECT_NEAR(sum / static_cast<double>(a[2].size()), 0.0, 1e-6);
}

TEST(OpsSamples, FadeEndsAreExact) {
  for (FadeShape shape : {FadeShape::linear, FadeShape::logarithmic, FadeShape::cosine,
                          static_cast<FadeShape>(7)}) {
    for (size_t n : {size_t(2), size_t(1000), size_t(5000)}) {
      Channels in = {std::vector<float>(n, 1.0f)};
      ops::fade(in, true, shape);
      EXPECT_EQ(in[0].front(), 0.0f) << int(shape) << " " << n;
      EXPECT_EQ(in[0].back(), 1.0f) << int(shape) << " " << n;
      Channels out = {std::vector<float>(n, -0.75f)};
      ops::fade(out, false, shape);
      EXPECT_EQ(out[0].front(), -0.75f) << int(shape) << " " << n;
      EXPECT_EQ(out[0].back(), 0.0f) << int(shape) << " " << n;
    }
  }
  Channels tiny = {{0.5f}, {}};
  ops::fade(tiny, true, FadeShape::cosine);
  EXPECT_EQ(tiny, (Channels{{0.5f}, {}}));
}

TEST(OpsSamples, FadeFollowsTheShapeFormulas) {
  // Lengths across several internal blocks, channels of different lengths in one call, both
  // directions, and an unknown shape that must fade linearly.
  for (FadeShape shape : {FadeShape::linear, FadeShape::logarithmic, FadeShape::cosine,
                          static_cast<FadeShape>(7)}) {
    for (bool fade_in : {true, false}) {
      Channels a = {noise(100003, 3)[0], noise(2500, 4)[0], noise(1025, 5)[0]};
      const Channels orig = a;
      ops::fade(a, fade_in, shape);
      const FadeShape ref_shape = int(shape) > 2 ? FadeShape::linear : shape;
      for (size_t c = 0; c < a.size(); ++c) {
        const double d = double(a[c].size() - 1);
        for (size_t i = 0; i < a[c].size(); ++i) {
          const double t = fade_in ? static_cast<double>(i) / d : 1.0 - static_cast<double>(i) / d;
          const float want = float(double(orig[c][i]) * reference_gain(ref_shape, t));
          // Gains within 1e-15 of the formula: the float result may differ by one float ulp.
          const float tol = std::fabs(want) * 1.2e-7f + std::fabs(orig[c][i]) * 1e-15f + 1e-37f;
          ASSERT_NEAR(a[c][i], want, tol) << int(shape) << fade_in << " ch " << c << " i " << i;
        }
      }
    }
  }
  // The logarithmic shape's linear start: t = 25/1000.
  Channels log = {std::vector<float>(1001, 1.0f)};
  ops::fade(log, true, FadeShape::logarithmic);
  EXPECT_FLOAT_EQ(log[0][25], float(std::pow(10.0, -2.925) * 0.5));
  EXPECT_FLOAT_EQ(log[0][50], float(std::pow(10.0, -2.85)));
}

TEST(OpsSamples, NormalizePeakLinked) {
  Channels a = {std::vector<float>(1000, 0.1f), std::vector<float>(1000, 0.1f)};
  a[1][500] = 0.2f;
  a[0][3] = std::numeric_limits<float>::quiet_NaN();  // never raises the peak
  const float applied = ops::normalize_peak(a, -1.0f, false);
  const float target = ops::db_to_gain(-1.0f);
  EXPECT_NEAR(a[1][500], target, 1e-6f);
  EXPECT_NEAR(a[0][0], 0.5f * target, 1e-6f);
  EXPECT_NEAR(applied, ops::gain_to_db(target / 0.2f), 1e-5f);
}

TEST(OpsSamples, NormalizePeakIndependent) {
  Channels a = {std::vector<float>(100, 0.01f), std::vector<float>(100, -0.5f), {}};
  a[0][10] = -0.02f;
  const float applied = ops::normalize_peak(a, -3.0f, true);
  const float target = ops::db_to_gain(-3.0f);
  EXPECT_NEAR(a[0][10], -target, 1e-6f);
  EXPECT_NEAR(a[1][0], -target, 1e-6f);
  EXPECT_NEAR(applied, ops::gain_to_db(target / 0.02f), 1e-4f);  // the larger of the two gains
}

TEST(OpsSamples, NormalizePeakSilentAndFloorTarget) {
  Channels quiet = {std::vector<float>(50, 1e-7f), std::vector<float>(50, -1e-8f)};
  const Channels orig = quiet;
  EXPECT_EQ(ops::normalize_peak(quiet, -1.0f, false), 0.0f);
  EXPECT_EQ(quiet, orig);
  EXPECT_EQ(ops::normalize_peak(quiet, -1.0f, true), -144.0f);
  EXPECT_EQ(quiet, orig);
  Channels none;
  EXPECT_EQ(ops::normalize_peak(none, 0.0f, false), 0.0f);

  for (bool independent : {false, true}) {
    Channels loud = noise(500, 6, 0.8f);
    loud.push_back(std::vector<float>(500, 0.0f));
    ops::normalize_peak(loud, -144.0f, independent);
    for (const auto& ch : loud)
      for (float v : ch) ASSERT_EQ(v, 0.0f);
  }
}

}  // namespace
