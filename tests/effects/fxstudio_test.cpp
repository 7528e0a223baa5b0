/*
 * Checks the parameter tables and the audio path of an eight-module effects rack. The FxsParams
 * tests compare descriptions, defaults, presets and the soft clipper with fixed values. The
 * FxsRack tests set parameters on a new rack, push generated interleaved stereo through it in
 * blocks and measure the returned copy. Tests that need the target values from the first frame
 * call settle() after set_params(), since the rack otherwise fades toward them. Sample indexes are
 * twice frame indexes, so 2 * f is the left sample of frame f.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "effects/fxstudio_dsp.h"
#include "tests/effects/rack_signals.h"

using namespace racktest;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// v is a copy processed in place, so the caller's input stays intact for comparison. The rack
// keeps its state from one call to the next.
Frames run(fxs::Rack& rack, Frames v, int block = 1024) {
  run_blocks([&](float* d, int n) { rack.process(d, n); }, v, block);
  return v;
}

// A negative argument leaves that knob as clean_params() set it, while 0 is a real position. So
// all_on(-1, -1) only switches the modules on.
fxs::Params all_on(float k0, float k1) {
  fxs::Params p = fxs::clean_params();
  for (auto& m : p.module) {
    m.on = true;
    if (k0 >= 0) m.knob[0] = k0;
    if (k1 >= 0) m.knob[1] = k1;
  }
  return p;
}

fxs::Params only(int module, float mix, float k0, float k1) {
  fxs::Params p = fxs::clean_params();
  p.module[module] = {true, mix, {k0, k1}};
  return p;
}

// The strongest frequency of the left channel in lo..hi Hz (1 Hz steps, Goertzel).
double strongest_hz(const Frames& v, size_t from, size_t frames, double rate, int lo, int hi) {
  double best = 0, best_hz = 0;
  for (int f = lo; f <= hi; ++f) {
    // Goertzel recurrence: s1 and s2 resonate at f, and after the window they give its power
    // without complex numbers. A one-second window separates neighbouring 1 Hz steps.
    const double w = 2 * std::numbers::pi * f / rate, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < from + frames; ++i) {
      const double s = v[2 * i] + c * s1 - s2;
      s2 = s1;
      s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    if (power > best) best = power, best_hz = f;
  }
  return best_hz;
}

// from and to are sample indexes, so both channels share one mean. to must exceed from, because
// the sum is divided by their difference.
double rms(const Frames& v, size_t from, size_t to) {
  double e = 0;
  for (size_t i = from; i < to; ++i) e += double(v[i]) * v[i];
  return std::sqrt(e / double(to - from));
}

}  // namespace

TEST(FxsParams, DescribeShowsEachKnobInItsUnit) {
  struct Case {
    int module, k;
    float v;
    const char* text;
  };
  // Positions outside 0..1 read as the nearer end and NaN as 0: drive at 1.7 gives +30 dB, at NaN
  // +0 dB. Pitch spans -12 to +12, so 0.52 is 0.48 and rounds to 0. The filter has a flat centre:
  // 0.503 shows the same text as 0.5, but 0.51 is a high-pass at 22 Hz. Knob index 7 on module 0
  // reads as its cent knob; module -1 or 8 gives an empty string.
  const Case cases[] = {
      {0, 0, 0.5f, "0"}, {0, 0, 1.f, "+12"}, {0, 0, 0.f, "-12"}, {0, 0, 0.52f, "0"},
      {0, 0, 0.79166663f, "+7"}, {0, 1, 0.5f, "0 ct"}, {0, 1, 1.f, "+50 ct"},
      {0, 1, 0.f, "-50 ct"}, {0, 7, 0.75f, "+25 ct"},
      {1, 0, 0.5f, "\xe2\x80\x94"}, {1, 0, 0.503f, "\xe2\x80\x94"}, {1, 0, 1.f, "HP 5.0 kHz"},
      {1, 0, 0.f, "LP 200 Hz"}, {1, 0, 0.25f, "LP 2.0 kHz"}, {1, 0, 0.51f, "HP 22 Hz"},
      {1, 1, 0.f, "Q 0.6"}, {1, 1, 1.f, "Q 9.6"},
      {2, 0, 1.f, "+30 dB"}, {2, 0, 1.7f, "+30 dB"}, {2, 0, kNaN, "+0 dB"},
      {2, 1, 1.f, "16.0 kHz"}, {2, 1, 0.f, "800 Hz"},
      {3, 0, 0.f, "0.10 Hz"}, {3, 0, 1.f, "3.0 Hz"}, {3, 1, 1.f, "10.0 ms"},
      {3, 1, -2.f, "0.5 ms"},
      {4, 0, 1.f, "2.0 Hz"}, {4, 1, 0.6f, "60 %"}, {5, 0, 1.f, "3.0 Hz"}, {5, 0, 0.f, "0.05 Hz"},
      {6, 0, 1.f, "1200 ms"}, {6, 0, 0.f, "40 ms"}, {6, 1, 0.4f, "40 %"},
      {7, 0, 0.6f, "60 %"}, {7, 1, 0.25f, "25 %"},
      {8, 0, 0.5f, ""}, {-1, 0, 0.5f, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fxs::describe(c.module, c.k, c.v), c.text)
        << "module " << c.module << " knob " << c.k << " at " << c.v;
}

TEST(FxsParams, ModuleTableKeysAndDefaults) {
  EXPECT_STREQ(fxs::module_key(0), "fx_pitch");
  EXPECT_STREQ(fxs::module_key(7), "fx_reverb");
  EXPECT_STREQ(fxs::module_key(8), "");
  EXPECT_STREQ(fxs::knob_key(6, 0), "knob_time");
  EXPECT_STREQ(fxs::knob_key(5, 1), "knob_feedback");
  EXPECT_STREQ(fxs::knob_key(4, 2), "");
  EXPECT_STREQ(fxs::knob_key(8, 0), "");
  EXPECT_STREQ(fxs::knob_key(-1, 0), "");
  EXPECT_TRUE(fxs::knob_bipolar(0, 1));
  EXPECT_TRUE(fxs::knob_bipolar(0, 0));
  EXPECT_TRUE(fxs::knob_bipolar(1, 0));
  EXPECT_FALSE(fxs::knob_bipolar(1, 1));
  EXPECT_FALSE(fxs::knob_bipolar(7, 0));

  const fxs::Module odd = fxs::default_module(9);
  EXPECT_FALSE(odd.on);
  EXPECT_EQ(odd.mix, 0.5f);
  EXPECT_EQ(odd.knob[0], 0.5f);
  EXPECT_EQ(odd.knob[1], 0.5f);
  const fxs::Module pitch = fxs::default_module(0);
  EXPECT_FALSE(pitch.on);
  // -12 + 24 * 0.79166663 = +7 semitones, the "+7" of the describe test.
  EXPECT_EQ(pitch.knob[0], 0.79166663f);
  const float mixes[8] = {1, 1, 1, 0.5f, 0.5f, 0.5f, 0.35f, 0.35f};
  for (int m = 0; m < 8; ++m) EXPECT_EQ(fxs::default_module(m).mix, mixes[m]) << m;
}

TEST(FxsParams, PresetsAndMatching) {
  const auto& list = fxs::presets();
  ASSERT_EQ(list.size(), 15u);
  // The order matters: match_preset() returns an index into this list, and tests below pick
  // presets by number, such as 12 for seventies.
  const char* keys[] = {"preset_studio", "preset_clean", "preset_hall", "preset_cathedral",
                        "preset_stadium", "preset_canyon", "preset_dreamy", "preset_helium",
                        "preset_monster", "preset_radio", "preset_underwater", "preset_jet",
                        "preset_seventies", "preset_robot", "preset_lofi"};
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_STREQ(list[i].key, keys[i]);
    EXPECT_EQ(list[i].params.fx_amount, 1.f);
    EXPECT_TRUE(list[i].params.limiter);
    EXPECT_EQ(fxs::match_preset(list[i].params), int(i)) << keys[i];
  }
  EXPECT_EQ(fxs::find_preset("preset_helium"), 7);
  EXPECT_EQ(fxs::find_preset("fxs.preset_helium"), -1);

  const fxs::Params clean = fxs::clean_params();
  for (const auto& m : clean.module) EXPECT_FALSE(m.on);
  EXPECT_EQ(clean.output, 0.f);
  EXPECT_EQ(clean.width, 1.f);
  EXPECT_TRUE(clean.limiter);

  const fxs::Params dreamy = list[6].params;
  EXPECT_TRUE(dreamy.module[3].on && dreamy.module[6].on && dreamy.module[7].on);
  EXPECT_EQ(dreamy.module[6].knob[0], 0.62f);
  EXPECT_EQ(dreamy.output, -1.f);
  EXPECT_EQ(dreamy.width, 1.4f);
  EXPECT_EQ(list[8].params.module[0].knob[0], 0.20833334f);
  EXPECT_EQ(dreamy.module[0].mix, 1.f);  // modules that are off keep their defaults

  fxs::Params p = fxs::standard_params();
  EXPECT_EQ(fxs::match_preset(p), 0);
  // Output has a small tolerance: 0.04 still matches, 0.06 no longer does.
  p.output = 0.04f;
  EXPECT_EQ(fxs::match_preset(p), 0);
  p.output = 0.06f;
  EXPECT_EQ(fxs::match_preset(p), -1);
  p = fxs::standard_params();
  p.module[2].knob[0] = 0.9f;  // drive is off in it
  EXPECT_EQ(fxs::match_preset(p), 0);
  // p still carries the changed drive knob, so this mismatch comes from the reverb alone.
  p.module[7].knob[1] += 0.005f;
  EXPECT_EQ(fxs::match_preset(p), -1);
  p = fxs::standard_params();
  p.limiter = false;
  EXPECT_EQ(fxs::match_preset(p), -1);
}

TEST(FxsParams, SoftClipKnee) {
  EXPECT_EQ(fxs::soft_clip(0.9f), 0.9f);
  EXPECT_EQ(fxs::soft_clip(-0.5f), -0.5f);
  EXPECT_LT(fxs::soft_clip(1e9f), 0.98f);
  EXPECT_GT(fxs::soft_clip(1e9f), 0.979f);
  EXPECT_EQ(fxs::soft_clip(-3.f), -fxs::soft_clip(3.f));
  // Starting at the knee value catches a drop where the straight part meets the curve. Equal
  // neighbours pass here; the last check demands a real rise.
  float last = 0.9f;
  for (float x = 0.91f; x < 2.f; x += 0.01f) {
    EXPECT_GE(fxs::soft_clip(x), last);
    last = fxs::soft_clip(x);
  }
  EXPECT_GT(fxs::soft_clip(1.f), fxs::soft_clip(0.95f));
}

TEST(FxsRack, CleanPresetIsBitExact) {
  Frames in = noise(9000, 0.5f, 5);
  for (size_t i = 0; i < in.size(); i += 2) in[i + 1] = in[i];
  in[2 * 4000] = in[2 * 4000 + 1] = 0.5f;
  for (bool settle : {false, true}) {
    fxs::Rack rack;
    rack.set_params(fxs::clean_params());
    if (settle) rack.settle();
    const Frames out = run(rack, in, 700);
    EXPECT_EQ(std::memcmp(out.data(), in.data(), in.size() * sizeof(float)), 0) << settle;
  }
}

TEST(FxsRack, HeliumRaisesAFifth) {
  fxs::Rack rack;
  rack.set_params(fxs::presets()[size_t(fxs::find_preset("preset_helium"))].params);
  rack.settle();
  const Frames out = run(rack, sine(48000 + 4800, 440, 48000, 0.5f));
  // 440 * 2^(7/12) = 659.26 Hz. The search range includes 440 Hz, so a dry signal stronger than
  // the shifted one would win and fail the test.
  EXPECT_NEAR(strongest_hz(out, 4800, 48000, 48000, 300, 900), 659.26, 1.0);
}

TEST(FxsRack, LimiterAndSoftClipBoundTheOutput) {
  fxs::Params p = all_on(-1, -1);
  p.output = 6.f;
  p.width = 2.f;
  const Frames in = noise(24000, 1.f, 11);
  for (bool limiter : {true, false}) {
    p.limiter = limiter;
    fxs::Rack rack;
    rack.set_params(p);
    rack.settle();
    const Frames out = run(rack, in);
    if (limiter) EXPECT_LE(peak(out), 0.9f * (1 + 1e-6f));
    else EXPECT_LT(peak(out), 0.98f);
    EXPECT_GT(peak(out), 0.85f);
  }
}

TEST(FxsRack, WidthScalesTheSideSignal) {
  // Amplitude 0.2 keeps the widened signal clear of the limiter: L = 0.2 and R = -0.2 become 0.4
  // and -0.4 at width 2.
  const Frames in = noise(4800, 0.2f, 21);
  fxs::Params p = fxs::clean_params();
  p.width = 0.f;
  fxs::Rack mono;
  mono.set_params(p);
  mono.settle();
  const Frames m = run(mono, in);
  for (size_t i = 0; i < m.size(); i += 2) ASSERT_EQ(m[i], m[i + 1]) << i;

  p.width = 2.f;
  fxs::Rack wide;
  wide.set_params(p);
  wide.settle();
  const Frames w = run(wide, in);
  for (size_t i = 0; i < w.size(); i += 2) {
    ASSERT_NEAR(w[i] - w[i + 1], 2 * (in[i] - in[i + 1]), 1e-6) << i;
    ASSERT_NEAR(w[i] + w[i + 1], in[i] + in[i + 1], 1e-6) << i;
  }
}

TEST(FxsRack, StaysFiniteAndAudibleAtEveryRate) {
  // At 5 kHz and below the phaser's sweep would pass Nyquist and diverge, and the guard
  // would silence block after block.
  const fxs::Params configs[] = {all_on(-1, -1), all_on(1.f, 1.f), all_on(0.f, 1.f),
                                 fxs::presets()[12].params};
  for (float rate : {1000.f, 4000.f, 8000.f, 11025.f, 16000.f, 44100.f, 48000.f, 96000.f}) {
    const int frames = int(rate * 1.5f);
    const Frames in = noise(frames, 1.f, 77);
    for (size_t c = 0; c < std::size(configs); ++c) {
      fxs::Rack rack;
      rack.set_format(rate);
      rack.set_params(configs[c]);
      rack.settle();
      const Frames out = run(rack, in, 1024);
      ASSERT_TRUE(all_finite(out)) << rate << " config " << c;
      const size_t win = size_t(rate / 10) * 2;  // 100 ms windows of the second half
      // Going window by window finds a silent stretch that a single figure over the whole half
      // would average away.
      for (size_t at = out.size() / 2; at + win <= out.size(); at += win)
        ASSERT_GT(rms(out, at, at + win), 0.01) << rate << " config " << c << " at " << at;
    }
  }
}

TEST(FxsRack, SettleStartsAtTheTargets) {
  // Heavy drive on a quiet sine: the wet signal is about nine times the dry one.
  const fxs::Params drive = only(fxs::ModuleId::drive, 1.f, 1.f, 1.f);
  const Frames in = sine(9600, 200, 48000, 0.01f);
  fxs::Rack faded, settled;
  faded.set_params(drive);
  settled.set_params(drive);
  settled.settle();
  const Frames a = run(faded, in), b = run(settled, in);
  const float steady = peak(b, 2 * 4800);
  EXPECT_GT(steady, 0.08f);
  // 240 frames are 5 ms, one full period of the 200 Hz tone, so a low peak here cannot come from
  // measuring between crests.
  EXPECT_LT(peak(a, 0, 2 * 240), 0.3f * steady);   // fading in over the first milliseconds
  EXPECT_GT(peak(b, 0, 2 * 480), 0.95f * steady);  // fully processed from the first block
}

TEST(FxsRack, SettleStartsTheFilterWithoutASweep) {
  // A high-pass at 5 kHz against a 200 Hz tone: the coefficient must not glide up from 0,
  // which would let the tone through at full level for the first milliseconds.
  fxs::Rack rack;
  rack.set_params(only(fxs::ModuleId::filter, 1.f, 1.f, 0.f));
  rack.settle();
  const Frames out = run(rack, sine(4800, 200, 48000, 0.5f));
  EXPECT_LT(peak(out, 2 * 50), 0.01f);
}

TEST(FxsRack, SettleMovesTheDelayTimeToItsTarget) {
  fxs::Rack rack;
  // A long time first; a gliding time would bring the echo of the short one far too late.
  rack.set_params(only(fxs::ModuleId::delay, 1.f, 0.8f, 0.f));
  rack.settle();
  run(rack, noise(9600, 0.3f));
  rack.set_params(only(fxs::ModuleId::delay, 1.f, 0.f, 0.f));
  // reset() has to drop the noise left in the delay line, whose echoes could outdo the impulse,
  // before settle() jumps to the short time.
  rack.reset();
  rack.settle();
  Frames v(2 * 9600, 0.f);
  v[0] = v[1] = 0.5f;
  const Frames out = run(rack, v);
  // Time knob 0 is 40 ms, or 1920 frames. The dry impulse must also stay below its echo, or the
  // search would end at frame 0.
  const double target = 0.04 * 48000;
  size_t loudest = 0;
  for (size_t f = 0; f < 9600; ++f)
    if (std::fabs(out[2 * f]) > std::fabs(out[2 * loudest])) loudest = f;
  EXPECT_NEAR(double(loudest), target, 1.0);
  EXPECT_GT(std::fabs(out[2 * loudest]), 0.24f);
}

TEST(FxsRack, DelaySwitchedBackOnBringsNoOldEchoes) {
  fxs::Params p = only(fxs::ModuleId::delay, 0.5f, 0.1f, 0.9f);
  fxs::Rack rack;
  rack.set_params(p);
  rack.settle();
  Frames v(2 * 9600, 0.f);
  v[0] = v[1] = 0.8f;
  v = run(rack, v);
  EXPECT_GT(peak(v, 2), 0.1f);  // echoes are running
  p.module[fxs::ModuleId::delay].on = false;
  rack.set_params(p);
  Frames silence(2 * 24000, 0.f);
  // Half a second with the module off. At 90 % feedback, echoes kept in the buffer would return
  // afterwards, so the last check demands exact silence.
  run(rack, silence);
  p.module[fxs::ModuleId::delay].on = true;
  rack.set_params(p);
  EXPECT_EQ(peak(run(rack, Frames(2 * 96000, 0.f))), 0.f);
}

TEST(FxsRack, OutOfRangeKnobsActAsTheirClampedValues) {
  // Positions above 1 would push the feedback of delay, flanger, phaser and reverb to 1 and
  // beyond; NaN counts as 0.
  fxs::Params wild = all_on(5.f, 5.f), tame = all_on(1.f, 1.f);
  for (int m = 0; m < 8; ++m) {
    // Odd modules get a mix above 1 and even ones NaN, so one run compares both replacements, 1
    // and 0.
    wild.module[m].mix = m % 2 ? 3.f : kNaN;
    tame.module[m].mix = m % 2 ? 1.f : 0.f;
  }
  wild.module[2].knob[1] = kNaN;
  tame.module[2].knob[1] = 0.f;
  wild.fx_amount = 2.f;
  wild.output = kNaN;
  tame.output = 0.f;
  // tame keeps the clean width of 1, so a NaN width must act as 1, not as 0 like the knobs.
  wild.width = kNaN;
  Frames in = noise(4800, 0.8f);
  in.resize(2 * 96000, 0.f);
  fxs::Rack a, b;
  a.set_params(wild);
  b.set_params(tame);
  a.settle();
  b.settle();
  const Frames wa = run(a, in), wb = run(b, in);
  EXPECT_EQ(std::memcmp(wa.data(), wb.data(), wa.size() * sizeof(float)), 0);
  EXPECT_TRUE(all_finite(wa));
  // The input has been silent since frame 4800, so sound in the final 0.1 s comes from tails that
  // are still running.
  EXPECT_GT(peak(wa, wa.size() - 9600), 0.f);
}

TEST(FxsRack, NonFiniteOutputSilencesTheBlockAndRecovers) {
  fxs::Rack rack;
  rack.set_params(fxs::standard_params());
  rack.settle();
  Frames v = sine(9600, 440, 48000, 0.5f);
  // Frame 1000 lies in the third block of 480, frames 960 to 1439. That block comes out silent on
  // both channels and the next is back at level, so no NaN may stay in the rack's state.
  v[2 * 1000] = kNaN;
  const Frames out = run(rack, v, 480);
  EXPECT_TRUE(all_finite(out));
  EXPECT_EQ(peak(out, 2 * 960, 2 * 1440), 0.f);
  EXPECT_GT(peak(out, 2 * 1440), 0.4f);
}
