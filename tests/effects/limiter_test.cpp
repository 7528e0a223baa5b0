/*
 * Checks a two-channel look-ahead limiter: knob mappings, presets, and what the rack does to
 * sound. Knobs are 0..1 positions, seven per channel (0 to 6, then 7 to 13), followed by link at
 * 14 and output at 15. The rack tests run generated interleaved stereo through lim::Rack and
 * compare peaks with the ceiling, or samples with the input. Output lags input by latency()
 * frames, so tests that compare positions shift by it. A new rack already limits without
 * set_params(), and some tests rely on that. One test needs libebur128 and is skipped without it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "effects/limiter_dsp.h"
#include "tests/effects/rack_signals.h"

#ifdef ORVL_HAVE_EBUR128
#include <ebur128.h>
#endif

using namespace racktest;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
const char* const kMinusInf = "\xe2\x88\x92\xe2\x88\x9e dB";

Frames run(lim::Rack& rack, Frames v, int block = 1024) {
  run_blocks([&](float* d, int n) { rack.process(d, n); }, v, block);
  return v;
}

// Reads the first channel's ceiling only, so it suits parameters whose knob 8 agrees with knob 1.
// The default 0.9916319 gives 23.9 * 0.9916319 - 24 = -0.3 dB, or about 0.966.
float ceiling_lin(const lim::Params& p) { return std::pow(10.f, lim::ceiling_db(p.knob[1]) / 20); }

}  // namespace

TEST(LimiterKnobs, DescribeShowsEachRoleInItsUnit) {
  struct Case {
    int knob;
    float k;
    const char* text;
  };
  // Knobs 7 to 13 read like 0 to 6, and positions clamp to 0..1 with NaN as 0. Attack and release
  // are geometric: release goes from 5 ms to 2 s, with 100 ms in the middle. Output is squared, so
  // 0.5 is a gain of 0.25, or -12 dB. The side-chain high-pass is off below 0.02 and then shows no
  // text, as it does for infinity.
  const Case cases[] = {
      {0, 0.001f, "0.0 dB"}, {0, 0.5f, "+12.0 dB"}, {7, 7.f, "+24.0 dB"}, {0, kNaN, "0.0 dB"},
      {1, 1.f, "-0.1 dB"}, {8, 2.f, "-0.1 dB"}, {1, -1.f, "-24.0 dB"},
      {2, 0.49f, "0.95 ms"}, {2, 0.5f, "1.0 ms"}, {9, 1.5f, "10.0 ms"}, {2, kNaN, "0.10 ms"},
      {3, 0.f, "5.0 ms"}, {3, 0.1f, "9.1 ms"}, {3, 0.5f, "100 ms"}, {3, 1.f, "2.00 s"},
      {10, 5.f, "2.00 s"}, {10, -0.5f, "5.0 ms"},
      {11, 0.5f, "3.0 dB"}, {4, 9.f, "6.0 dB"},
      {5, 0.01f, ""}, {5, 0.02f, "25 Hz"}, {12, 1.f, "400 Hz"}, {12, 3.f, "400 Hz"},
      {5, std::numeric_limits<float>::infinity(), ""},
      {6, 0.456f, "46 %"}, {13, -0.1f, "0 %"}, {14, 2.f, "100 %"}, {14, 0.6f, "60 %"},
      {15, 0.f, kMinusInf}, {15, 0.003f, kMinusInf}, {15, kNaN, kMinusInf},
      {15, 0.5f, "-12.0 dB"}, {15, 1.f, "0.0 dB"}, {15, 1.2f, "0.0 dB"},
      {16, 0.5f, ""}, {-1, 0.5f, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lim::describe(c.knob, c.k), c.text) << "knob " << c.knob << " at " << c.k;
}

TEST(LimiterKnobs, MapsDefaultsAndKeys) {
  // Written as a subtraction because the comparison is exact: in float, 23.9f - 24.f is not the
  // same value as -0.1f.
  EXPECT_EQ(lim::ceiling_db(1.f), 23.9f - 24.f);
  EXPECT_EQ(lim::ceiling_db(kNaN), -24.f);
  EXPECT_EQ(lim::gain_db(3.f), 24.f);
  EXPECT_FLOAT_EQ(lim::attack_ms(1.f), 10.f);
  EXPECT_FLOAT_EQ(lim::release_ms(0.5f), 100.f);
  EXPECT_EQ(lim::schpf_hz(0.019f), 0.f);
  EXPECT_FLOAT_EQ(lim::schpf_hz(0.02f), 25.f);
  EXPECT_FLOAT_EQ(lim::output_gain(0.5f), 0.25f);
  EXPECT_EQ(lim::schpf_position(10.f), 0.f);
  EXPECT_EQ(lim::attack_position(0.05f), 0.f);
  EXPECT_EQ(lim::release_position(5000.f), 1.f);
  EXPECT_EQ(lim::gain_position(kNaN), 0.f);
  EXPECT_EQ(lim::release_position(0.f), 0.f);  // log of 0

  // One channel's defaults, repeated for the other by i % 7: +14 dB gain (24 * 0.5833333), -0.3 dB
  // ceiling, 1 ms attack, 60 ms release (5 * 400^0.4147411), 0.5 dB, high-pass off, full mix.
  const float role[7] = {0.5833333f, 0.9916319f, 0.5f, 0.4147411f, 0.0833333f, 0.f, 1.f};
  for (int i = 0; i < 14; ++i) EXPECT_NEAR(lim::knob_default(i), role[i % 7], 1e-7) << i;
  EXPECT_EQ(lim::knob_default(13), 1.f);
  EXPECT_FLOAT_EQ(lim::knob_default(14), 0.6f);
  EXPECT_EQ(lim::knob_default(15), 1.f);
  EXPECT_EQ(lim::knob_default(16), 0.5f);
  EXPECT_EQ(lim::knob_default(-1), 0.5f);

  EXPECT_STREQ(lim::knob_key(12), "knob_schpf");
  EXPECT_STREQ(lim::knob_key(7), "knob_gain");
  EXPECT_STREQ(lim::knob_key(14), "knob_link");
  EXPECT_STREQ(lim::knob_key(15), "knob_output");
  EXPECT_STREQ(lim::knob_key(-1), "");
  EXPECT_STREQ(lim::knob_key(16), "");
}

TEST(LimiterKnobs, PresetsConvertTheirRecipes) {
  const auto& list = lim::presets();
  ASSERT_EQ(list.size(), 10u);
  const char* keys[] = {"lpreset_gentle", "lpreset_transparent", "lpreset_loud", "lpreset_max",
                        "preset_voice", "preset_night", "lpreset_broadcast", "lpreset_bass",
                        "lpreset_pump", "lpreset_safety"};
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_STREQ(list[i].key, keys[i]);
    EXPECT_TRUE(list[i].params.true_peak);
    EXPECT_FALSE(list[i].params.off[0] || list[i].params.off[1]);
    EXPECT_EQ(list[i].params.knob[15], 1.f);
  }
  struct Row {
    int preset;
    float role[7];
    float link;
  };
  // Positions are rounded to four decimals, hence the tolerance of 5e-5. Preset 4 starts with 24 *
  // 0.4167 = 10 dB of gain and 23.9 * 0.9623 - 24 = -1 dB of ceiling.
  const Row rows[] = {
      {4, {0.4167f, 0.9623f, 0.6505f, 0.4628f, 0.3333f, 0.5744f, 1.f}, 1.f},
      {8, {0.5f, 0.9623f, 0.3495f, 0.2991f, 0.f, 0.f, 1.f}, 0.f},
  };
  for (const Row& r : rows)
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(list[size_t(r.preset)].params.knob[7 * c + i], r.role[i], 5e-5)
            << list[size_t(r.preset)].key << " knob " << 7 * c + i;
      EXPECT_EQ(list[size_t(r.preset)].params.knob[14], r.link);
    }

  const lim::Params std_p = lim::standard_params();
  EXPECT_TRUE(lim::same(std_p, list[3].params));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(std_p.knob[i], lim::knob_default(i)) << i;
  EXPECT_EQ(lim::find_preset("lpreset_max"), 3);
  EXPECT_EQ(lim::find_preset("lim.lpreset_max"), -1);
  EXPECT_EQ(lim::find_preset("preset_night"), 5);
  const lim::Params clean = lim::clean_params();
  EXPECT_TRUE(clean.off[0] && clean.off[1]);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(clean.knob[i], std_p.knob[i]);
}

TEST(LimiterKnobs, SameIgnoresOutputAndSmallDifferences) {
  const lim::Params a = lim::standard_params();
  lim::Params b = a;
  b.knob[15] = 0.1f;
  EXPECT_TRUE(lim::same(a, b));
  for (int i = 0; i < 15; ++i) {
    b = a;
    b.knob[i] += 0.001f;
    EXPECT_TRUE(lim::same(a, b)) << i;
    // The tolerance lies between 0.001 and 0.003 and applies to raw positions: knob 5 stands at 0,
    // so it becomes -0.003 here and must still count as different. Clamping first would hide that.
    b.knob[i] = a.knob[i] - 0.003f;
    EXPECT_FALSE(lim::same(a, b)) << i;
  }
  b = a;
  b.true_peak = false;
  EXPECT_FALSE(lim::same(a, b));
  b = a;
  b.off[1] = true;
  EXPECT_FALSE(lim::same(a, b));
}

TEST(LimiterRack, LatencyFollowsTheRate) {
  lim::Rack rack;
  EXPECT_EQ(rack.latency(), 560);
  // The rows fit 11 ms plus 32 frames, rounded: 48000 * 0.011 + 32 = 560. Their order matters,
  // because the rates 0 and -8000 are refused and keep the 275 frames of the 22050 row before
  // them.
  const struct {
    float rate;
    int latency;
  } cases[] = {{44100.f, 517}, {22050.f, 275}, {0.f, 275}, {-8000.f, 275}, {96000.f, 1088},
               {8000.f, 120}, {48000.f, 560}};
  for (auto c : cases) {
    rack.set_format(c.rate);
    EXPECT_EQ(rack.latency(), c.latency) << c.rate;
  }
}

TEST(LimiterRack, CleanParamsDelayTheInputUnchanged) {
  for (float rate : {48000.f, 22050.f}) {
    lim::Rack rack;
    rack.set_format(rate);
    rack.set_params(lim::clean_params());
    const int lat = rack.latency();
    Frames v(2 * 20000, 0.f);
    v[2 * 10000] = 0.5f;
    v[2 * 10000 + 1] = -0.25f;
    v[2 * 10001] = 0.125f;
    const Frames out = run(rack, v, 777);
    for (size_t i = 0; i < out.size(); ++i) {
      // Indexes count samples, so the shift is 2 * lat. SIZE_MAX marks output from before the
      // first input frame arrives, which must be exactly 0.
      const size_t src = i >= size_t(2 * lat) ? i - size_t(2 * lat) : SIZE_MAX;
      ASSERT_EQ(out[i], src == SIZE_MAX ? 0.f : v[src]) << "sample " << i << " at " << rate;
    }
  }
}

TEST(LimiterRack, SamplePeaksStayUnderTheCeilingFromTheFirstFrame) {
  // Hot material through every preset: the ceiling holds from the first frame on.
  const Frames inputs[] = {sine(24000, 997, 48000, 1.f), noise(24000, 1.f),
                           sine(24000, 12000, 48000, 1.f, std::numbers::pi / 4)};
  for (const auto& preset : lim::presets()) {
    for (const Frames& in : inputs) {
      lim::Rack rack;
      rack.set_params(preset.params);
      const Frames out = run(rack, in);
      EXPECT_LE(peak(out), ceiling_lin(preset.params) * (1 + 1e-6f)) << preset.key;
      // A lower bound on the second half, so that a rack that mutes its output cannot pass.
      EXPECT_GT(peak(out, out.size() / 2), 0.5f * ceiling_lin(preset.params)) << preset.key;
    }
  }
}

TEST(LimiterRack, HoldsTheCeilingAtEveryRate) {
  // Down to the lowest rate files load at, with the side-chain high-pass at its top corner.
  lim::Params p = lim::standard_params();
  // The top corner is 400 Hz, close below the 500 Hz Nyquist limit of the 1000 Hz rate.
  p.knob[5] = p.knob[12] = 1.f;
  for (float rate : {1000.f, 8000.f, 22050.f, 44100.f, 96000.f}) {
    lim::Rack rack;
    rack.set_format(rate);
    rack.set_params(p);
    const Frames out = run(rack, noise(int(rate), 1.f, 5));
    EXPECT_TRUE(all_finite(out)) << rate;
    EXPECT_LE(peak(out), ceiling_lin(p) * (1 + 1e-6f)) << rate;
    EXPECT_GT(peak(out, out.size() / 2), 0.5f * ceiling_lin(p)) << rate;
  }
}

TEST(LimiterRack, SafetyClipHoldsWhateverTheParameters) {
  uint32_t s = 99;
  auto rnd = [&s] {
    // Unsigned overflow wraps by definition, so the sequence is the same on each run. The top 24
    // bits fit a float exactly and give 0 up to, but not including, 1; knobs then range from -0.1
    // to just under 1.1.
    s = s * 1664525u + 1013904223u;
    return float(s >> 8) / float(1 << 24);
  };
  const Frames in = noise(12000, 1.f, 7);
  for (int trial = 0; trial < 12; ++trial) {
    lim::Params p{};
    for (float& k : p.knob) k = rnd() * 1.2f - 0.1f;
    p.knob[15] = 1.f;
    p.true_peak = trial % 2;
    p.off[0] = trial % 3 == 0;
    lim::Rack rack;
    rack.set_params(p);
    const Frames out = run(rack, in, 500);
    // The highest ceiling a knob can ask for is -0.1 dB, or 0.98855. The bound also covers trials
    // 0, 3, 6 and 9, where the first channel is switched off.
    EXPECT_LE(peak(out), 0.9886f) << trial;
    EXPECT_TRUE(all_finite(out));
  }
}

TEST(LimiterRack, TruePeakDetectsInterSamplePeaks) {
  // A sine at fs/4 with a 45-degree phase: its samples sit 3 dB below its true peak.
  const Frames in = sine(48000, 12000, 48000, 1.f, std::numbers::pi / 4);
  const float ceiling = ceiling_lin(lim::standard_params());
  for (bool tp : {true, false}) {
    lim::Params p = lim::standard_params();
    p.true_peak = tp;
    lim::Rack rack;
    rack.set_params(p);
    const Frames out = run(rack, in);
    const double settled = db(peak(out, out.size() / 2));
    // With detection on, the curve between the samples sits at -0.3 dB and the samples at 20 *
    // log10(sin 45°) = -3.01 dB below that. With it off, the samples themselves reach -0.3 dB.
    EXPECT_NEAR(settled, db(ceiling) - (tp ? 3.0103 : 0.0), 0.05) << "true peak " << tp;
  }
}

#ifdef ORVL_HAVE_EBUR128
namespace {
double true_peak_db(const Frames& v, unsigned rate) {
  ebur128_state* st = ebur128_init(2, rate, EBUR128_MODE_TRUE_PEAK);
  EXPECT_NE(st, nullptr);
  EXPECT_EQ(ebur128_add_frames_float(st, v.data(), v.size() / 2), EBUR128_SUCCESS);
  double top = 0;
  for (unsigned c = 0; c < 2; ++c) {
    double tp = 0;
    // The library returns a linear amplitude per channel; the louder one is converted to dB at the
    // end.
    EXPECT_EQ(ebur128_true_peak(st, c, &tp), EBUR128_SUCCESS);
    top = std::max(top, tp);
  }
  ebur128_destroy(&st);
  return db(top);
}
}  // namespace
#endif

TEST(LimiterRack, MeasuredTruePeakStaysAtTheCeiling) {
#ifndef ORVL_HAVE_EBUR128
  GTEST_SKIP() << "libebur128 not found at configure time";
#else
  // libebur128 measures by 4x oversampling with a filter of its own. Full-band noise at full
  // scale carries inter-sample peaks near Nyquist that the limiter's 33-tap detector sees
  // only partly (an ideal reconstruction puts them over 1 dB above the ceiling; libebur128
  // reads them at most about 0.4 dB above); sines are held to within 0.02 dB.
  struct Case {
    Frames in;
    double tolerance_db;
  };
  const Case cases[] = {{noise(48000, 1.f, 3), 0.5},
                        {sine(48000, 12000, 48000, 1.f, std::numbers::pi / 4), 0.02},
                        {sine(48000, 11017, 48000, 1.f), 0.02}};
  for (const auto& preset : lim::presets()) {
    for (const Case& c : cases) {
      lim::Rack rack;
      rack.set_params(preset.params);
      const Frames out = run(rack, c.in);
      EXPECT_LE(true_peak_db(out, 48000), db(ceiling_lin(preset.params)) + c.tolerance_db)
          << preset.key;
    }
  }
#endif
}

TEST(LimiterRack, SwitchedOffChannelFadesToTheDelayedInput) {
  lim::Rack rack;
  const int lat = rack.latency();
  const Frames in = sine(48000, 440, 48000, 0.9f);
  Frames out = in;
  rack.process(out.data(), 14400);  // 0.3 s limited
  lim::Params p = lim::standard_params();
  p.off[1] = true;
  rack.set_params(p);
  for (int at = 14400; at < 48000; at += 1024)
    rack.process(out.data() + 2 * at, std::min(1024, 48000 - at));
  // Not yet dry 20 ms after the switch reaches the output, exactly dry 0.25 s after it.
  const size_t sw = 14400 + size_t(lat);
  bool differs = false;
  for (size_t f = sw; f < sw + 960; ++f) differs |= out[2 * f + 1] != in[2 * (f - lat) + 1];
  EXPECT_TRUE(differs);
  for (size_t f = sw + 12000; f < 48000; ++f) {
    ASSERT_EQ(out[2 * f + 1], in[2 * (f - lat) + 1]) << f;
    ASSERT_LT(std::fabs(out[2 * f]), 0.9661f) << f;  // the left side still limited
  }
  EXPECT_GT(peak(out, 2 * (sw + 12000)), 0.89f);
}

TEST(LimiterRack, NaNKnobsGiveTheLowEndAndFiniteOutput) {
  lim::Params p = lim::standard_params();
  for (int i = 0; i < 15; ++i) p.knob[i] = kNaN;
  lim::Rack rack;
  rack.set_params(p);
  const Frames out = run(rack, sine(24000, 440, 48000, 0.5f));
  EXPECT_TRUE(all_finite(out));
  // gain 0 dB, ceiling -24 dB, mix 0 (the guard stage still holds the ceiling)
  EXPECT_LE(peak(out), std::pow(10.f, -24.f / 20) * 1.0001f);
  EXPECT_GT(peak(out, 24000), std::pow(10.f, -24.f / 20) * 0.9f);
}

TEST(LimiterRack, AttackChangesDoNotStepTheGain) {
  // A steady overload: the gain is constant, and re-seeding the attack window must keep it.
  lim::Rack rack;
  // 0.8 raised by 14 dB is about 4, well over the ceiling. On a constant input a window seeded
  // with anything but the current gain would show up as a step.
  Frames v(2 * 72000, 0.8f);
  rack.process(v.data(), 48000);  // the true-peak overshoot of the onset has released
  const float steady = v[2 * 47999];
  EXPECT_NEAR(steady, ceiling_lin(lim::standard_params()), 1e-5);
  lim::Params p = lim::standard_params();
  const float attacks[] = {0.9f, 0.1f, 1.f, 0.f, 0.6f, kNaN, 0.3f};
  int at = 48000;
  for (float a : attacks) {
    p.knob[2] = p.knob[9] = a;
    rack.set_params(p);
    rack.process(v.data() + 2 * at, 3000);
    at += 3000;
  }
  for (int f = 48000; f < at; ++f) ASSERT_NEAR(v[2 * size_t(f)], steady, 1e-6) << f;
}

TEST(LimiterRack, MetersAreTakenOnce) {
  lim::Rack rack;
  Frames v = sine(4800, 1000, 48000, 0.5f);
  rack.process(v.data(), 4800);
  lim::Meters m{};
  rack.take_meters(&m);
  EXPECT_TRUE(m.fresh);
  for (int c = 0; c < 2; ++c) {
    EXPECT_NEAR(m.in_peak[c], 0.5f, 1e-3);
    // 4800 frames hold 100 whole periods of 1 kHz, so the RMS is not skewed by a cut period.
    EXPECT_NEAR(m.in_rms[c], 0.5f / std::sqrt(2.f), 1e-3);
    // The 0.5 peak is -6.02 dB, and +14 dB makes it 7.98 dB. Holding it at -0.3 dB takes about
    // 8.28 dB of reduction, above this bound of 7.17.
    EXPECT_GT(m.gr_db[c], 14.f - 0.3f - 6.03f - 0.5f);  // +14 dB into -0.3 dB, minus headroom
    EXPECT_LE(m.limited_peak[c], 0.9661f);
    // Equal because the output knob is at 1, a gain of 0 dB.
    EXPECT_EQ(m.out_peak[c], m.limited_peak[c]);
  }
  rack.take_meters(&m);
  EXPECT_FALSE(m.fresh);
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(m.in_peak[c], 0.f);
    EXPECT_EQ(m.limited_peak[c], 0.f);
    EXPECT_EQ(m.out_peak[c], 0.f);
    EXPECT_EQ(m.in_rms[c], 0.f);
    EXPECT_EQ(m.limited_rms[c], 0.f);
    EXPECT_EQ(m.gr_db[c], 0.f);
  }
}

TEST(LimiterRack, SetFormatRestartsOnlyForANewRate) {
  for (float rate : {48000.f, 44100.f}) {
    lim::Rack rack;
    rack.set_params(lim::clean_params());
    Frames v(2 * 2000, 0.f);
    v[2 * 100] = 0.5f;
    rack.process(v.data(), 200);  // the impulse is inside the delay lines
    rack.set_format(rate);
    rack.process(v.data() + 400, 1800);
    // Processing in place has already overwritten the impulse at frame 100, so 0.5 can only come
    // from the delay line, at frame 660. Setting the same rate must keep that line; a new rate
    // must empty it.
    EXPECT_EQ(peak(v), rate == 48000.f ? 0.5f : 0.f) << rate;
  }
}

TEST(LimiterRack, NonFiniteOutputSilencesTheBlockAndRecovers) {
  lim::Rack rack;
  Frames v = sine(48000, 440, 48000, 0.5f);
  // With 560 frames of latency the NaN surfaces at frame 5560, the place checked at the end. The
  // infinity enters the other channel 2000 frames later, and both must be gone from the gain state
  // by frame 20000.
  v[2 * 5000] = kNaN;
  v[2 * 7000 + 1] = std::numeric_limits<float>::infinity();
  const Frames out = run(rack, v, 1024);
  EXPECT_TRUE(all_finite(out));
  EXPECT_GT(peak(out, 2 * 20000), 0.95f);
  EXPECT_EQ(peak(out, 2 * 5560, 2 * 5561), 0.f);  // where the NaN reached the output
}
