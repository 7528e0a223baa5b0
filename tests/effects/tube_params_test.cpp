#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "effects/tube_dsp.h"

namespace {

using tube::Knob;

TEST(TubeKnobs, MapsClampTheirPositions) {
  EXPECT_EQ(tube::output_db(0.6666667f), 0.0f);
  EXPECT_EQ(tube::output_db(2.0f), 12.0f);
  EXPECT_EQ(tube::output_db(-1.0f), -24.0f);
  EXPECT_EQ(tube::output_db(std::nanf("")), -24.0f);
  EXPECT_EQ(tube::output_db(INFINITY), -24.0f);
  EXPECT_EQ(tube::ratio(0), 1.0f);
  EXPECT_EQ(tube::ratio(1), 20.0f);
  EXPECT_NEAR(tube::ratio(0.5f), 4.47f, 0.01f);
  EXPECT_EQ(tube::threshold_db(0), -48.0f);
  EXPECT_EQ(tube::threshold_db(1), 0.0f);
  EXPECT_EQ(tube::knee_db(0.5f), 6.0f);
  EXPECT_EQ(tube::knee_db(7.0f), 12.0f);
  EXPECT_EQ(tube::makeup_db(0.125f), 3.0f);
  EXPECT_EQ(tube::makeup_db(-INFINITY), 0.0f);
}

TEST(TubeKnobs, DefaultsKeysAndCentring) {
  const float defaults[] = {0.35f, 0.5f,    0.5f,    0.5f,    0.5f, 0.5f, 0.5f, 1.0f,
                            0.625f, 0.3667f, 0.6667f, 0.4375f, 0.5f, 0.0f, 1.0f, 2.0f / 3.0f};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(tube::knob_default(i), defaults[i]) << i;
  EXPECT_EQ(tube::knob_default(16), 0.5f);
  EXPECT_EQ(tube::knob_default(-1), 0.5f);
  EXPECT_STREQ(tube::knob_key(0), "knob_drive");
  EXPECT_STREQ(tube::knob_key(13), "knob_makeup");
  EXPECT_STREQ(tube::knob_key(15), "knob_output");
  EXPECT_STREQ(tube::knob_key(16), "");
  EXPECT_STREQ(tube::knob_key(-1), "");
  const bool centred[] = {false, true,  false, true,  true,  true,  true,  false,
                          false, false, false, false, false, false, false, true};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(tube::knob_bipolar(i), centred[i]) << i;
  EXPECT_FALSE(tube::knob_bipolar(16));
  EXPECT_FALSE(tube::knob_bipolar(-1));
}

TEST(TubeKnobs, DescribeTexts) {
  struct Case {
    int knob;
    float p;
    const char* text;
  };
  const Case cases[] = {
      {Knob::drive, 0.35f, "+14 dB"},       {Knob::drive, 5.0f, "+40 dB"},
      {Knob::bias, 0.5f, "1.50 k\u03a9"},   {Knob::bias, 1.0f, "680 \u03a9"},
      {Knob::bias, -2.0f, "3.30 k\u03a9"},  {Knob::bias, std::nanf(""), "3.30 k\u03a9"},
      {Knob::fat, 0.5f, "3.22 \u00b5F"},    {Knob::fat, 0.0f, "0.22 \u00b5F"},
      {Knob::fat, 1.0f, "47 \u00b5F"},      {Knob::bass, 0.501f, "+0.0 dB"},
      {Knob::bass, 0.499f, "+0.0 dB"},      {Knob::mid, 1.0f, "+12.0 dB"},
      {Knob::treble, 0.0f, "-12.0 dB"},     {Knob::presence, 0.75f, "+4.5 dB"},
      {Knob::blend, 0.7f, "70 %"},          {Knob::mix, 2.0f, "100 %"},
      {Knob::threshold, 0.625f, "-18.0 dB"}, {Knob::threshold, 0.0f, "-48.0 dB"},
      {Knob::ratio, 0.3667f, "3.0:1"},      {Knob::ratio, 1.0f, "20:1"},
      {Knob::ratio, 0.0f, "1.0:1"},         {Knob::attack, 0.6667f, "10 ms"},
      {Knob::attack, 0.0f, "0.10 ms"},      {Knob::attack, 0.4f, "1.6 ms"},
      {Knob::attack, 1.0f, "100 ms"},       {Knob::release, 0.4375f, "150 ms"},
      {Knob::release, 1.0f, "2.00 s"},      {Knob::release, 0.0f, "20 ms"},
      {Knob::knee, 0.5f, "6.0 dB"},         {Knob::makeup, 0.125f, "+3.0 dB"},
      {Knob::output, 0.6666667f, "+0.0 dB"}, {Knob::output, 1.0f, "+12.0 dB"},
      {Knob::output, 0.0f, "-24.0 dB"},
  };
  for (const Case& c : cases) EXPECT_EQ(tube::describe(c.knob, c.p), c.text) << c.knob << " at " << c.p;
  EXPECT_EQ(tube::describe(16, 0.5f), "");
  EXPECT_EQ(tube::describe(-1, 0.5f), "");
}

TEST(TubePresets, TablesAndStandardParams) {
  const auto& tubes = tube::unit_presets(0);
  const auto& comps = tube::unit_presets(1);
  ASSERT_EQ(tubes.size(), 10u);
  ASSERT_EQ(comps.size(), 8u);
  EXPECT_EQ(&tube::unit_presets(7), &comps);
  for (const auto& p : tubes) EXPECT_EQ(p.knobs.size(), 8u) << p.key;
  for (const auto& p : comps) EXPECT_EQ(p.knobs.size(), 7u) << p.key;
  EXPECT_EQ(tube::find_unit_preset(0, "preset_radio"), 9);
  EXPECT_EQ(tube::find_unit_preset(1, "preset_glue"), 1);
  EXPECT_EQ(tube::find_unit_preset(1, "preset_night"), 5);
  EXPECT_EQ(tube::find_unit_preset(1, "cpreset_glue"), -1);
  EXPECT_EQ(tube::find_unit_preset(0, "cpreset_gentle"), -1);
  // Old radio: treble -8 dB, presence -4 dB.
  EXPECT_NEAR(tubes[9].knobs[5], (-8.0 / 12 + 1) * 0.5, 1e-7);
  EXPECT_NEAR(tubes[9].knobs[6], (-4.0 / 9 + 1) * 0.5, 1e-7);

  tube::Params s = tube::standard_params();
  EXPECT_TRUE(s.tube_on && s.comp_on && s.limiter_on);
  const float want[16] = {0.35f,      0.5f,      0.6f, 0.5625f, 0.5f,      0.5208333f, 0.5555556f, 1.0f,
                          0.5833333f, 0.3058653f, 0.7253637f, 0.5f, 0.6666667f, 0.125f, 1.0f, 0.6666667f};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(s.knob[i], want[i], 1e-7) << i;
  EXPECT_EQ(s.knob[Knob::output], 2.0f / 3.0f);

  tube::Params c = tube::clean_params();
  EXPECT_FALSE(c.tube_on);
  EXPECT_FALSE(c.comp_on);
  EXPECT_TRUE(c.limiter_on);
  EXPECT_EQ(c.knob, s.knob);
}

TEST(TubePresets, ApplyingUnitsAndPresets) {
  tube::Params p = tube::clean_params();
  const tube::Params before = p;
  tube::apply_unit_preset(0, 10, &p);
  tube::apply_unit_preset(0, -1, &p);
  EXPECT_TRUE(tube::same(p, before));
  EXPECT_EQ(p.tube_on, before.tube_on);

  tube::apply_unit_preset(1, 6, &p);  // tame peaks: 20:1
  EXPECT_EQ(p.knob[Knob::ratio], 1.0f);
  EXPECT_TRUE(p.comp_on);
  EXPECT_FALSE(p.tube_on);
  EXPECT_TRUE(tube::unit_same(0, p, before));
  EXPECT_FALSE(tube::unit_same(1, p, before));

  tube::Params dst = tube::standard_params();
  dst.knob[Knob::output] = 0.1f;
  tube::apply_unit(1, p, &dst);
  EXPECT_TRUE(tube::unit_same(1, dst, p));
  EXPECT_TRUE(dst.comp_on);
  EXPECT_TRUE(dst.tube_on);  // the other unit's switch stays
  EXPECT_EQ(dst.knob[Knob::output], 0.1f);

  tube::Params a = tube::standard_params(), b = a;
  b.limiter_on = false;
  EXPECT_FALSE(tube::same(a, b));
  EXPECT_TRUE(tube::unit_same(0, a, b));
  EXPECT_TRUE(tube::unit_same(1, a, b));
  b = a;
  b.knob[Knob::mix] -= 0.002f;
  EXPECT_TRUE(tube::same(a, b));
  b.knob[Knob::mix] -= 0.002f;
  EXPECT_FALSE(tube::same(a, b));
  EXPECT_FALSE(tube::unit_same(1, a, b));
  EXPECT_TRUE(tube::unit_same(0, a, b));
}

TEST(TubeCompressorCurve, StaticTransfer) {
  tube::Params p = tube::standard_params();
  p.knob[Knob::threshold] = 1.0f - 20.0f / 48.0f;  // -20 dB
  p.knob[Knob::ratio] = float(std::log(4.0) / std::log(20.0));
  p.knob[Knob::knee] = 0;
  p.knob[Knob::makeup] = 0;
  EXPECT_NEAR(tube::comp_curve_db(p, -10), -17.5f, 0.01f);
  EXPECT_EQ(tube::comp_curve_db(p, -30), -30.0f);
  p.knob[Knob::knee] = 8.0f / 12.0f;
  EXPECT_NEAR(tube::comp_curve_db(p, -24), -24.0f, 0.01f);
  EXPECT_NEAR(tube::comp_curve_db(p, -16), -19.0f, 0.01f);
  EXPECT_NEAR(tube::comp_curve_db(p, -20), -20.0f + (0.25 - 1) * 16 / 16, 0.01f);
  p.knob[Knob::makeup] = 0.5f;
  EXPECT_NEAR(tube::comp_curve_db(p, -40), -28.0f, 0.01f);
  // 1:1 is the identity whatever threshold and knee, apart from the make-up.
  p.knob[Knob::ratio] = 0;
  for (float in : {-60.f, -20.f, -19.f, 0.f}) EXPECT_NEAR(tube::comp_curve_db(p, in), in + 12.0f, 1e-4);
}

}  // namespace
