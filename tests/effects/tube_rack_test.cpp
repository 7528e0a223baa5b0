#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "effects/tube_dsp.h"

namespace {

using tube::Knob;
constexpr int kLatency = 54;

std::vector<float> noise(int frames, float amp, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-amp, amp);
  std::vector<float> x(2 * static_cast<size_t>(frames));
  for (float& v : x) v = d(rng);
  return x;
}

std::vector<float> sine(int frames, double rate, double freq, float amp) {
  std::vector<float> x(2 * static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i)
    x[2 * i] = x[2 * i + 1] = amp * float(std::sin(2 * std::numbers::pi * freq * i / rate));
  return x;
}

// Everything off, output at 0 dB: the rack is a pure delay.
tube::Params bypass_params() {
  tube::Params p = tube::standard_params();
  p.tube_on = p.comp_on = p.limiter_on = false;
  return p;
}

tube::Params tube_only_params() {
  tube::Params p = bypass_params();
  p.tube_on = true;
  return p;
}

std::vector<float> run(tube::Rack& rack, std::vector<float> x, int block = 1024) {
  const int frames = int(x.size() / 2);
  for (int done = 0; done < frames; done += block) rack.process(x.data() + 2 * done, std::min(block, frames - done));
  return x;
}

float peak(const std::vector<float>& x, size_t from = 0) {
  float p = 0;
  for (size_t i = from; i < x.size(); ++i) p = std::max(p, std::fabs(x[i]));
  return p;
}

// out[i] == in[i - latency] bit for bit over [from, to) frames.
void expect_delayed(const std::vector<float>& in, const std::vector<float>& out, int from, int to) {
  for (int i = std::max(from, kLatency); i < to; ++i)
    for (int c = 0; c < 2; ++c) ASSERT_EQ(out[2 * i + c], in[2 * (i - kLatency) + c]) << "frame " << i;
}

TEST(TubeRack, SwitchedOffItIsADelayOf54FramesAtEveryRate) {
  for (float rate : {6000.f, 8000.f, 44100.f, 48000.f, 96000.f, 192000.f}) {
    tube::Rack rack;
    rack.set_format(rate);
    EXPECT_EQ(rack.latency(), kLatency);
    rack.set_params(bypass_params());
    std::vector<float> in = noise(3000, 0.9f, 1);
    in[200] = 0.9f;
    in[201] = -0.9f;
    std::vector<float> out = run(rack, in, 700);
    for (int i = 0; i < 2 * kLatency; ++i) ASSERT_EQ(out[i], 0.0f);
    expect_delayed(in, out, kLatency, 3000);
  }
}

TEST(TubeRack, TubeWithBlendZeroLeavesTheDelayedInput) {
  for (bool scalar : {false, true}) {
    tube::Rack rack;
    rack.set_format(44100);
    rack.set_scalar_reference(scalar);
    tube::Params p = tube_only_params();
    p.knob[Knob::blend] = 0;
    rack.set_params(p);
    std::vector<float> in = noise(2000, 0.9f, 2);
    expect_delayed(in, run(rack, in), 0, 2000);
  }
}

// Above the cathode networks' corners the tube path is a unity-gain copy of the input, delayed like
// the dry path.
TEST(TubeRack, TubePathIsTimeAlignedWithTheDryPath) {
  for (float rate : {44100.f, 96000.f}) {
    tube::Rack rack;
    rack.set_format(rate);
    tube::Params p = tube_only_params();
    p.knob[Knob::drive] = 0;
    for (int k = Knob::bass; k <= Knob::presence; ++k) p.knob[k] = 0.5f;
    rack.set_params(p);
    const int n = int(rate * 0.2);
    std::vector<float> in = sine(n, rate, 3000, 0.1f);
    std::vector<float> out = run(rack, in);
    auto error = [&](int lag) {
      double e = 0;
      for (int i = n / 2; i < n; ++i) e += std::pow(out[2 * i] - in[2 * (i - lag)], 2);
      return std::sqrt(e / (n / 2)) / 0.1;
    };
    EXPECT_LT(error(kLatency), 0.02) << rate;
    EXPECT_LT(error(kLatency), error(kLatency - 1)) << rate;
    EXPECT_LT(error(kLatency), error(kLatency + 1)) << rate;
  }
}

TEST(TubeRack, ScalarAndTwoLanePathsAgree) {
  tube::Params p = tube::standard_params();
  p.knob[Knob::drive] = 0.9f;
  std::vector<float> in = sine(9600, 48000, 220, 0.8f);
  std::vector<float> extra = noise(9600, 0.3f, 3);
  for (size_t i = 0; i < in.size(); i += 2) in[i] += extra[i];  // the lanes differ
  tube::Rack a, b;
  b.set_scalar_reference(true);
  for (tube::Rack* r : {&a, &b}) r->set_params(p);
  std::vector<float> first(in.begin(), in.begin() + 9600), second(in.begin() + 9600, in.end());
  std::vector<float> oa = run(a, first), ob = run(b, first);
  p.knob[Knob::bias] = 0.9f;  // operating point moves and a bias transition runs
  p.knob[Knob::fat] = 0.1f;
  for (tube::Rack* r : {&a, &b}) r->set_params(p);
  std::vector<float> oa2 = run(a, second), ob2 = run(b, second);
  oa.insert(oa.end(), oa2.begin(), oa2.end());
  ob.insert(ob.end(), ob2.begin(), ob2.end());
  ASSERT_GT(peak(oa), 0.1f);
  for (size_t i = 0; i < oa.size(); ++i) ASSERT_NEAR(oa[i], ob[i], 1e-6) << i;
}

TEST(TubeRack, OutputStaysWithinTheLimits) {
  std::vector<float> hot = noise(4800, 4.0f, 4);
  for (bool limiter : {true, false}) {
    tube::Rack rack;
    tube::Params p = tube::standard_params();
    p.limiter_on = limiter;
    p.knob[Knob::makeup] = 1;
    rack.set_params(p);
    std::vector<float> out = run(rack, hot);
    if (limiter) {
      EXPECT_LE(peak(out), 0.9f);
      EXPECT_GT(rack.limiter_blocks(), 0);
    } else {
      EXPECT_LT(peak(out), 0.98f);
      EXPECT_EQ(rack.limiter_blocks(), 0);
    }
  }
  EXPECT_EQ(tube::soft_clip(0.9f), 0.9f);
  EXPECT_EQ(tube::soft_clip(-0.3f), -0.3f);
  EXPECT_LT(tube::soft_clip(10.0f), 0.98f);
  EXPECT_GT(tube::soft_clip(-INFINITY), -0.98f - 1e-6f);
  EXPECT_TRUE(std::isnan(tube::soft_clip(std::nanf(""))));
}

// Each chunk of max(64, rate / 100) frames counts once when the limiter acted in it.
TEST(TubeRack, ChunksFollowTheRate) {
  for (float rate : {48000.f, 8000.f, 6000.f}) {
    tube::Rack rack;
    rack.set_format(rate);
    tube::Params p = bypass_params();
    p.limiter_on = true;
    rack.set_params(p);
    const int chunk = std::max(64, int(rate / 100));
    std::vector<float> x(2 * 10 * chunk, 2.0f);
    rack.process(x.data(), 10 * chunk);
    EXPECT_EQ(rack.limiter_blocks(), 10) << rate;
  }
}

TEST(TubeRack, NotANumberSilencesItsBlockAndRestarts) {
  {  // switched off: the NaN reaches the output 54 frames later
    tube::Rack rack;
    rack.set_params(bypass_params());
    std::vector<float> in = noise(2400, 0.5f, 5);
    in[2 * 1000] = std::nanf("");
    std::vector<float> out = in;
    rack.process(out.data(), 2400);  // chunks of 480 frames; the NaN leaves in chunk 2
    EXPECT_EQ(rack.resets(), 1);
    expect_delayed(in, out, 0, 960);
    for (int i = 960 * 2; i < 1440 * 2; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    for (int i = 1440 * 2; i < 1494 * 2; ++i) ASSERT_EQ(out[i], 0.0f) << i;  // delay line emptied
    expect_delayed(in, out, 1494, 2400);
  }
  {  // with the tube the NaN reaches the output in its own frame
    tube::Rack rack;
    std::vector<float> in = noise(2400, 0.5f, 6);
    in[2 * 1000 + 1] = std::nanf("");
    std::vector<float> out = in;
    rack.process(out.data(), 2400);
    EXPECT_EQ(rack.resets(), 1);
    for (int i = 960 * 2; i < 1440 * 2; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
    EXPECT_GT(peak(out, 1600 * 2), 0.05f);
    EXPECT_GT(peak(std::vector<float>(out.begin(), out.begin() + 960 * 2)), 0.05f);
  }
}

// Positions that are not numbers read as 0 from the first block on, and never stick.
TEST(TubeRack, NotANumberKnobsActAsZero) {
  tube::Params zero = tube::standard_params(), nan = zero;
  for (int k : {int(Knob::bias), int(Knob::fat), int(Knob::bass), int(Knob::mid), int(Knob::treble),
                int(Knob::presence), int(Knob::drive), int(Knob::threshold), int(Knob::mix)}) {
    zero.knob[k] = 0;
    nan.knob[k] = std::nanf("");
  }
  tube::Rack a, b;
  a.set_params(zero);
  b.set_params(nan);
  std::vector<float> in = sine(4800, 48000, 330, 0.5f);
  std::vector<float> oa = run(a, in), ob = run(b, in);
  EXPECT_EQ(b.resets(), 0);
  ASSERT_GT(peak(oa), 0.01f);
  EXPECT_EQ(oa, ob);
}

// Sweeping the bias moves the operating point; the subtracted reference follows the drift.
TEST(TubeRack, BiasSweepDoesNotThump) {
  tube::Rack rack;
  tube::Params p = tube_only_params();
  p.knob[Knob::bias] = 0;
  rack.set_params(p);
  std::vector<float> silence(2 * 4800, 0.0f);
  EXPECT_LT(peak(run(rack, silence)), 1e-9f);
  p.knob[Knob::bias] = 1;
  rack.set_params(p);
  std::vector<float> sweep(2 * 28800, 0.0f);
  EXPECT_LT(peak(run(rack, sweep)), 1e-5f);
  p.knob[Knob::bias] = 0.2f;
  p.knob[Knob::fat] = 1;
  rack.set_params(p);
  EXPECT_LT(peak(run(rack, sweep)), 1e-5f);
  EXPECT_EQ(rack.resets(), 0);
}

TEST(TubeRack, SwitchingTheTubeOffFadesToTheExactDryPathAndBackOnWithoutThump) {
  tube::Rack rack;
  rack.set_params(tube_only_params());
  std::vector<float> in = noise(4800, 0.5f, 7);
  std::vector<float> out = run(rack, in);
  std::vector<float> dry(out.size());
  for (int i = kLatency; i < 4800; ++i)
    for (int c = 0; c < 2; ++c) dry[2 * i + c] = in[2 * (i - kLatency) + c];
  EXPECT_NE(out, dry);
  tube::Params off = tube_only_params();
  off.tube_on = false;
  rack.set_params(off);
  in = noise(14400, 0.5f, 8);  // 0.3 s: the fade ends after about 0.21 s
  out = run(rack, in);
  expect_delayed(in, out, 12000, 14400);
  // Back on, the stages start from rest: silence stays below -60 dB (only the tone filters'
  // last state rings out, faded in).
  rack.set_params(tube_only_params());
  std::vector<float> silence(2 * 4800, 0.0f);
  std::vector<float> tail = run(rack, silence);
  EXPECT_LT(peak(tail, 2 * kLatency), 1e-3f);
}

// With a fast attack and a slow release the gain settles at the static curve's value for the
// tone's peak level.
TEST(TubeRack, CompressorFollowsItsStaticCurveAndFadesOut) {
  tube::Params p = bypass_params();
  p.comp_on = true;
  p.knob[Knob::threshold] = 1 - 30.0f / 48.0f;
  p.knob[Knob::ratio] = float(std::log(4.0) / std::log(20.0));
  p.knob[Knob::knee] = 0;
  p.knob[Knob::makeup] = 0;
  p.knob[Knob::attack] = 0;
  p.knob[Knob::release] = 1;
  p.knob[Knob::mix] = 1;
  tube::Rack rack;
  rack.set_params(p);
  const float amp = 0.3f;
  std::vector<float> in = sine(24000, 48000, 1000, amp);
  tube::Meters m;
  run(rack, std::vector<float>(in.begin(), in.begin() + 2 * 14400));
  rack.take_meters(&m);  // past the side chain's start transient
  std::vector<float> out = run(rack, std::vector<float>(in.begin() + 2 * 14400, in.end()));
  const double in_db = 20 * std::log10(amp);
  const double want_gain = tube::comp_curve_db(p, float(in_db)) - in_db;
  EXPECT_NEAR(20 * std::log10(peak(out) / amp), want_gain, 0.25);
  rack.take_meters(&m);
  EXPECT_NEAR(m.gr_db, -want_gain, 0.25);
  EXPECT_NEAR(m.detector_db, in_db, 0.1);

  p.comp_on = false;
  rack.set_params(p);
  in = sine(14400, 48000, 1000, amp);
  out = run(rack, std::vector<float>(in.begin(), in.begin() + 2 * 12000));
  rack.take_meters(&m);
  std::vector<float> tail(in.begin() + 2 * 12000, in.end());
  std::vector<float> tail_out = run(rack, tail);
  rack.take_meters(&m);
  EXPECT_EQ(m.gr_db, 0.0f);
  for (int i = 0; i < 2400 - kLatency; ++i) ASSERT_EQ(tail_out[2 * (i + kLatency)], tail[2 * i]) << i;
}

TEST(TubeRack, MetersAreTakenAndCleared) {
  tube::Rack rack;
  tube::Meters m;
  rack.take_meters(&m);
  EXPECT_FALSE(m.fresh);
  EXPECT_EQ(m.detector_db, -120.0f);
  EXPECT_EQ(m.gr_db, 0.0f);
  EXPECT_EQ(m.in_peak[0], 0.0f);
  EXPECT_EQ(m.out_avg[1], 0.0f);

  std::vector<float> silence(2 * 2000, 0.0f);
  run(rack, silence);
  rack.take_meters(&m);
  EXPECT_TRUE(m.fresh);
  EXPECT_EQ(m.detector_db, -120.0f);  // silence measures -240 dB, below the meter's floor
  EXPECT_EQ(m.gr_db, 0.0f);
  EXPECT_LT(m.grid[0], 1e-9f);

  tube::Rack plain;
  plain.set_params(bypass_params());
  std::vector<float> in = noise(3000, 0.6f, 9);
  std::vector<float> out = run(plain, in);
  plain.take_meters(&m);
  double sum[2] = {0, 0}, sum_out[2] = {0, 0};
  float top[2] = {0, 0};
  for (int i = 0; i < 3000; ++i)
    for (int c = 0; c < 2; ++c) {
      sum[c] += std::fabs(in[2 * i + c]);
      sum_out[c] += std::fabs(out[2 * i + c]);
      top[c] = std::max(top[c], std::fabs(in[2 * i + c]));
    }
  for (int c = 0; c < 2; ++c) {
    EXPECT_FLOAT_EQ(m.in_avg[c], float(sum[c] / 3000));
    EXPECT_FLOAT_EQ(m.out_avg[c], float(sum_out[c] / 3000));
    EXPECT_EQ(m.in_peak[c], top[c]);
  }
  plain.take_meters(&m);
  EXPECT_FALSE(m.fresh);
  EXPECT_EQ(m.in_avg[0], 0.0f);
  EXPECT_EQ(m.in_peak[1], 0.0f);
}

TEST(TubeRack, FormatResetAndEmptyCalls) {
  auto tail_after = [](auto change) {
    tube::Rack rack;
    rack.set_params(bypass_params());
    std::vector<float> in = noise(1000, 0.5f, 10);
    rack.process(in.data(), 1000);
    change(rack);
    std::vector<float> z(2 * 100, 0.0f);
    rack.process(z.data(), 100);
    return peak(z);
  };
  EXPECT_GT(tail_after([](tube::Rack& r) { r.set_format(48000); }), 0.1f);
  EXPECT_GT(tail_after([](tube::Rack& r) { r.set_format(0); }), 0.1f);
  EXPECT_GT(tail_after([](tube::Rack& r) { r.set_format(-44100); }), 0.1f);
  EXPECT_GT(tail_after([](tube::Rack& r) { r.set_format(std::nanf("")); }), 0.1f);
  EXPECT_GT(tail_after([](tube::Rack& r) {
              float x[2] = {1, 1};
              r.process(x, 0);
              r.process(x, -4);
            }),
            0.1f);
  EXPECT_EQ(tail_after([](tube::Rack& r) { r.set_format(44100); }), 0.0f);
  EXPECT_EQ(tail_after([](tube::Rack& r) { r.reset(); }), 0.0f);

  float untouched[2] = {0.25f, -0.5f};
  tube::Rack rack;
  rack.process(untouched, 0);
  EXPECT_EQ(untouched[0], 0.25f);
  EXPECT_EQ(untouched[1], -0.5f);

  // After a reset nothing of the audio before it is left: a used rack sounds like a new one
  // prepared the same way (parameters, then reset, as an offline render does).
  std::vector<float> in = noise(3000, 0.4f, 11);
  tube::Rack used, fresh;
  tube::Params p = tube::standard_params();
  p.knob[Knob::bias] = 0.8f;
  for (tube::Rack* r : {&used, &fresh}) r->set_format(44100);
  used.set_params(tube::clean_params());
  run(used, in);
  for (tube::Rack* r : {&used, &fresh}) {
    r->set_params(p);
    r->reset();
  }
  EXPECT_EQ(run(used, in), run(fresh, in));
}

}  // namespace
