#include <cmath>

#include <gtest/gtest.h>

#include "core/ops.h"

namespace {

using ops::Wave;

constexpr Wave kAllWaves[] = {Wave::sine, Wave::square, Wave::saw,  Wave::triangle,
                              Wave::white, Wave::pink,  Wave::brown};

TEST(OpsGenerate, ShapeOfTheResult) {
  struct Case { int channels; int64_t frames; size_t want_channels, want_frames; };
  for (Case c : {Case{0, 10, 1, 10}, Case{5, 10, 2, 10}, Case{-3, 0, 1, 0}, Case{2, -7, 2, 0},
                 Case{1, 1, 1, 1}}) {
    for (Wave w : {Wave::sine, Wave::white, static_cast<Wave>(9)}) {
      const Channels a = ops::generate(w, c.channels, 48000, c.frames, 440.0f, 0.0f);
      ASSERT_EQ(a.size(), c.want_channels) << c.channels;
      for (const auto& ch : a) EXPECT_EQ(ch.size(), c.want_frames) << c.channels << " " << c.frames;
    }
  }
}

TEST(OpsGenerate, SilentCases) {
  for (Wave w : kAllWaves)
    for (float level : {-144.0f, -300.0f})
      for (const auto& ch : ops::generate(w, 2, 48000, 4000, 1000.0f, level))
        for (float v : ch) ASSERT_EQ(v, 0.0f) << int(w) << " " << level;
  for (Wave w : {static_cast<Wave>(9), static_cast<Wave>(-1)})
    for (const auto& ch : ops::generate(w, 2, 48000, 100, 1000.0f, 0.0f))
      for (float v : ch) ASSERT_EQ(v, 0.0f);
  // A tone without a usable phase step stays silent instead of turning into NaN or DC.
  for (int rate : {0, -48000})
    for (Wave w : {Wave::sine, Wave::square, Wave::saw, Wave::triangle})
      for (const auto& ch : ops::generate(w, 1, rate, 100, 1000.0f, 0.0f))
        for (float v : ch) ASSERT_EQ(v, 0.0f) << rate;
  for (const auto& ch : ops::generate(Wave::square, 1, 48000, 100, INFINITY, 0.0f))
    for (float v : ch) ASSERT_EQ(v, 0.0f);
  EXPECT_NE(ops::generate(Wave::white, 1, 0, 100, 0.0f, 0.0f)[0][1], 0.0f);  // noise needs no rate
}

TEST(OpsGenerate, TonePeriod) {
  // One period of eight samples (1 Hz at 8 Hz): the phase lands exactly on 0, 1/8, ... 7/8.
  const float r = 0.70710677f;
  struct Case { Wave wave; std::vector<float> want; };
  for (const Case& c : {Case{Wave::sine, {0, r, 1, r, 0, -r, -1, -r}},
                        Case{Wave::square, {1, 1, 1, 1, -1, -1, -1, -1}},
                        Case{Wave::saw, {-1, -0.75f, -0.5f, -0.25f, 0, 0.25f, 0.5f, 0.75f}},
                        Case{Wave::triangle, {-1, -0.5f, 0, 0.5f, 1, 0.5f, 0, -0.5f}}}) {
    const Channels a = ops::generate(c.wave, 2, 8, 16, 1.0f, -6.0f);
    const float g = ops::db_to_gain(-6.0f);
    for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(a[0][i], c.want[i % 8] * g, 1e-6f) << int(c.wave) << " " << i;
    EXPECT_EQ(a[0], a[1]);
  }
  const Channels sine = ops::generate(Wave::sine, 1, 48000, 48, 1000.0f, 0.0f);
  EXPECT_EQ(sine[0][0], 0.0f);
  EXPECT_EQ(sine[0][12], 1.0f);
}

TEST(OpsGenerate, NoiseSequence) {
  const Channels w = ops::generate(Wave::white, 1, 48000, 3, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(w[0][0], 0.05933702f);
  EXPECT_FLOAT_EQ(w[0][1], -0.83315605f);
  EXPECT_FLOAT_EQ(w[0][2], -0.43649423f);
  // The second channel continues the random sequence of the first.
  const Channels mono = ops::generate(Wave::white, 1, 48000, 2000, 0.0f, -3.0f);
  const Channels stereo = ops::generate(Wave::white, 2, 48000, 1000, 0.0f, -3.0f);
  EXPECT_TRUE(std::equal(stereo[0].begin(), stereo[0].end(), mono[0].begin()));
  EXPECT_TRUE(std::equal(stereo[1].begin(), stereo[1].end(), mono[0].begin() + 1000));
  for (Wave wave : {Wave::pink, Wave::brown}) {
    const Channels s = ops::generate(wave, 2, 48000, 1000, 0.0f, 0.0f);
    EXPECT_NE(s[0], s[1]) << int(wave);
  }
}

TEST(OpsGenerate, ReproducibleAndWithinLevel) {
  for (Wave w : kAllWaves) {
    const Channels a = ops::generate(w, 2, 44100, 441000, 1234.5f, -6.0f);
    const Channels b = ops::generate(w, 2, 44100, 441000, 1234.5f, -6.0f);
    EXPECT_EQ(a, b) << int(w);  // same floats; none of them is NaN
    const float g = ops::db_to_gain(-6.0f);
    float peak = 0;
    for (const auto& ch : a)
      for (float v : ch) peak = std::max(peak, std::fabs(v));
    EXPECT_LE(peak, g) << int(w);
    EXPECT_GT(peak, 0.5f * g) << int(w);
  }
}

TEST(OpsGenerate, NoiseColours) {
  // White noise is flat, pink falls 3 dB and brown 6 dB per octave: compare the energy that a
  // first difference keeps (it weights high frequencies) with the total.
  auto high_share = [](const std::vector<float>& x) {
    double total = 0, diff = 0;
    for (size_t i = 1; i < x.size(); ++i) total += double(x[i]) * x[i], diff += std::pow(double(x[i]) - x[i - 1], 2);
    return diff / total;
  };
  const double white = high_share(ops::generate(Wave::white, 1, 48000, 480000, 0, 0)[0]);
  const double pink = high_share(ops::generate(Wave::pink, 1, 48000, 480000, 0, 0)[0]);
  const double brown = high_share(ops::generate(Wave::brown, 1, 48000, 480000, 0, 0)[0]);
  EXPECT_NEAR(white, 2.0, 0.05);
  EXPECT_LT(pink, 0.5 * white);
  EXPECT_LT(brown, 0.1 * pink);
}

}  // namespace
