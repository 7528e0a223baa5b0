// Tempo detection, resampling and tempo change against the self-test's acceptance signals.
#include "core/ops_tempo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>

#include "core/test_signals.h"

namespace {

Channels sine(int rate, double freq, float amp, size_t frames, int channels = 1) {
  Channels c(channels, std::vector<float>(frames, 0.0f));
  test_signals::add_tone(c, rate, freq, amp);
  return c;
}

TEST(DetectBpm, ClickTracks) {
  for (double bpm : {72.0, 98.0, 120.0, 128.0, 140.0}) {
    const ops::Tempo t = ops::detect_bpm(test_signals::click_track(bpm), 44100);
    EXPECT_NEAR(t.bpm, bpm, 0.6) << bpm;
    EXPECT_GT(t.confidence, 0.0f);
    EXPECT_FALSE(t.beats.empty());
    for (size_t i = 1; i < t.beats.size(); ++i) ASSERT_GT(t.beats[i], t.beats[i - 1]);
  }
  // At 174 BPM half the tempo counts when its alternative names the true one.
  const ops::Tempo fast = ops::detect_bpm(test_signals::click_track(174), 44100);
  EXPECT_TRUE(std::fabs(fast.bpm - 174) < 0.6 ||
              (std::fabs(2 * fast.bpm - 174) < 1.2 && std::fabs(fast.alt_bpm - 174) < 1.2))
      << fast.bpm << " alt " << fast.alt_bpm;
}

TEST(DetectBpm, DrumPatterns) {
  std::mt19937 rng(7);
  for (const test_signals::Pattern& p : test_signals::patterns()) {
    const ops::Tempo t = ops::detect_bpm(test_signals::drum_pattern(p, rng), 44100);
    EXPECT_TRUE(std::fabs(t.bpm - p.bpm) < 1 || (p.alt_bpm > 0 && std::fabs(t.bpm - p.alt_bpm) < 1))
        << p.name << " " << p.bpm << " detected " << t.bpm;
  }
}

TEST(DetectBpm, KickOnsetsOnTheHalfSecondGrid) {
  const ops::Tempo t = ops::detect_bpm(test_signals::kick_track(), 44100);
  EXPECT_GE(t.kicks.size(), 38u);
  EXPECT_LE(t.kicks.size(), 41u);
  for (int64_t p : t.kicks) {
    const double beats = static_cast<double>(p) / 22050.0;
    EXPECT_LE(500 * std::fabs(beats - std::round(beats)), 5.0) << p;
  }
  for (int64_t b : t.beats) {
    EXPECT_GE(b, 0);
    EXPECT_LT(b, 882000);
  }
}

TEST(DetectBpm, NoTempo) {
  struct Case {
    const char* what;
    int rate;
    size_t frames;
  };
  for (const Case c : {Case{"silence", 44100, 441000}, Case{"rate below 8000", 7999, 441000},
                       Case{"one frame too short at 48k", 48000, 193503}}) {
    Channels audio(2, std::vector<float>(c.frames, 0.0f));
    if (c.rate != 44100) test_signals::add_tone(audio, c.rate, 100, 0.5f);
    const ops::Tempo t = ops::detect_bpm(audio, c.rate);
    EXPECT_EQ(t.bpm, 0.0f) << c.what;
    EXPECT_TRUE(t.beats.empty() && t.kicks.empty()) << c.what;
  }
  EXPECT_EQ(ops::detect_bpm({}, 44100).bpm, 0.0f);
}

TEST(DetectBpm, CancelAtFirstCallAndProgressOrder) {
  const Channels audio = test_signals::click_track(120);
  int calls = 0;
  const ops::Tempo t = ops::detect_bpm(audio, 44100, [&](double) { return ++calls, false; });
  EXPECT_EQ(t.bpm, 0.0f);
  EXPECT_EQ(calls, 1);
  std::vector<double> seen;
  ops::detect_bpm(audio, 44100, [&](double f) { return seen.push_back(f), true; });
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), 0.0);
  EXPECT_DOUBLE_EQ(seen[seen.size() - 2], 0.9);
  EXPECT_DOUBLE_EQ(seen.back(), 1.0);
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);
}

TEST(Resample, LengthsAndTrivialCases) {
  struct Case {
    size_t n;
    int from, to;
    size_t expect;
  };
  for (const Case c : {Case{88200, 44100, 48000, 96000}, Case{3, 44100, 48000, 3},
                       Case{1, 1, 3, 3}, Case{0, 44100, 48000, 0}}) {
    Channels a(2, std::vector<float>(c.n, 0.25f));
    ASSERT_TRUE(ops::resample(a, c.from, c.to));
    EXPECT_EQ(a[0].size(), c.expect);
    EXPECT_EQ(a[1].size(), c.expect);
  }
  Channels same = sine(44100, 1000, 0.5f, 1000);
  const Channels before = same;
  for (auto [from, to] : {std::pair{44100, 44100}, std::pair{0, 48000}, std::pair{44100, -1}}) {
    EXPECT_TRUE(ops::resample(same, from, to));
    EXPECT_EQ(same, before);
  }
  Channels none;
  EXPECT_TRUE(ops::resample(none, 44100, 48000));
}

TEST(Resample, PassBandLevelAndAliasRejection) {
  Channels up = sine(44100, 1000, 0.5f, 88200, 2);
  ASSERT_TRUE(ops::resample(up, 44100, 48000));
  EXPECT_NEAR(test_signals::goertzel_amp(up[0], 48000, 1000, 4800), 0.5, 0.005);
  float peak = 0;
  for (size_t i = 4000; i + 4000 < up[0].size(); ++i) peak = std::max(peak, std::fabs(up[0][i]));
  EXPECT_NEAR(peak, 0.5f, 0.005f);

  Channels down = sine(48000, 20000, 0.5f, 96000);
  ASSERT_TRUE(ops::resample(down, 48000, 32000));
  ASSERT_EQ(down[0].size(), 64000u);
  for (size_t i = 2000; i + 2000 < down[0].size(); ++i) ASSERT_LT(std::fabs(down[0][i]), 0.001f) << i;
}

TEST(Resample, CancelLeavesInputAndProgressNeverFalls) {
  Channels a = sine(44100, 440, 0.5f, 44100 * 20, 2);
  const Channels before = a;
  EXPECT_FALSE(ops::resample(a, 44100, 48000, [](double) { return false; }));
  EXPECT_EQ(a, before);
  double last = -1;
  bool ordered = true;
  EXPECT_TRUE(ops::resample(a, 44100, 96000, [&](double f) {
    ordered = ordered && f >= last && f >= 0 && f <= 1;
    last = f;
    return true;
  }));
  EXPECT_TRUE(ordered);
}

TEST(ChangeTempo, TrivialAndTooShort) {
  Channels a = sine(44100, 220, 0.1f, 44100, 2);
  const Channels before = a;
  int calls = 0;
  for (double ratio : {1.0000005, 0.0, -2.0})
    EXPECT_TRUE(ops::change_tempo(a, 44100, ratio, true, [&](double) { return ++calls, true; }));
  EXPECT_EQ(a, before);
  EXPECT_EQ(calls, 0);
  Channels shortish(2, std::vector<float>(4055, 0.1f));
  EXPECT_FALSE(ops::change_tempo(shortish, 44100, 0.9, true));
  EXPECT_EQ(shortish[0].size(), 4055u);
  EXPECT_FALSE(ops::change_tempo(a, 44100, 0.9, true, [](double) { return false; }));
  EXPECT_EQ(a, before);
}

TEST(ChangeTempo, KeepPitch) {
  Channels a = test_signals::kick_track();
  ASSERT_TRUE(ops::change_tempo(a, 44100, 0.9375, true));
  ASSERT_EQ(a[0].size(), 826875u);
  EXPECT_NEAR(ops::detect_bpm(a, 44100).bpm, 128, 0.8);
  const double amp = test_signals::local_amp(a[0], 44100, 220);
  EXPECT_GT(amp, 0.085);
  EXPECT_LT(amp, 0.115);

  Channels b = sine(48000, 440, 0.5f, 48000, 1);
  ASSERT_TRUE(ops::change_tempo(b, 48000, 2.0, true));
  EXPECT_EQ(b[0].size(), 96000u);
  for (int i = 0; i < 23; ++i) EXPECT_EQ(b[0][i], 0.0f) << i;
}

TEST(ChangeTempo, PitchFollows) {
  Channels a = test_signals::kick_track();
  ASSERT_TRUE(ops::change_tempo(a, 44100, 0.9375, false));
  EXPECT_NEAR(static_cast<double>(a[0].size()) / 44100.0, 18.75, 0.01);
  EXPECT_NEAR(ops::detect_bpm(a, 44100).bpm, 128, 0.8);
  EXPECT_GT(test_signals::goertzel_amp(a[0], 44100, 704.0 / 3, 4410), 0.08);
  EXPECT_LT(test_signals::goertzel_amp(a[0], 44100, 220, 4410), 0.02);
}

TEST(SelftestSignals, MeasuringFunctions) {
  const Channels s = sine(48000, 440, 0.5f, 48000);
  EXPECT_NEAR(test_signals::goertzel_amp(s[0], 48000, 440, 4800), 0.5, 0.005);
  EXPECT_EQ(test_signals::goertzel_amp(s[0], 48000, 440, 48000), 0.0);
  const Channels w = sine(44100, 1000, 0.5f, 8192);
  EXPECT_EQ(test_signals::local_amp(w[0], 44100, 1000), 0.0);
  const Channels x = sine(44100, 1000, 0.5f, 8193);
  std::vector<float> window(x[0].begin() + 4096, x[0].begin() + 8192);
  EXPECT_DOUBLE_EQ(test_signals::local_amp(x[0], 44100, 1000), test_signals::goertzel_amp(window, 44100, 1000, 0));
}

}  // namespace

namespace {

// One worker per channel: every worker is joined whether the run completes or is cancelled midway.
TEST(ResampleThreads, WorkersFinishOrStopCleanly) {
  Channels a(2, std::vector<float>(44100 * 5));
  test_signals::add_tone(a, 44100, 440, 0.5f);
  Channels b = a;
  EXPECT_TRUE(ops::resample(a, 44100, 48000, [](double) { return true; }));
  EXPECT_EQ(a[0].size(), 240000u);
  int calls = 0;
  const bool done = ops::resample(b, 44100, 96000, [&](double) { return ++calls < 2; });
  if (!done) {
    EXPECT_EQ(b[0].size(), 44100u * 5);
  }
}

}  // namespace
