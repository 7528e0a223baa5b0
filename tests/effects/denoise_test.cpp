// The spectral noise reducer: profiles, offline removal and the live unit.
#include "effects/denoise.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <random>
#include <thread>

#include "core/fft.h"
#include "core/test_signals.h"
#include "tests/effects/fxchain_alloc_guard.h"

namespace {

Channels gaussian(int channels, size_t frames, float sigma, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> dist(0.0f, sigma);
  Channels c(channels, std::vector<float>(frames));
  for (size_t i = 0; i < frames; ++i)
    for (auto& ch : c) ch[i] = dist(rng);
  return c;
}

double rms_db(const std::vector<float>& x, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
  return 10 * std::log10(sum / double(to - from));
}

float max_diff(const std::vector<float>& a, const std::vector<float>& b) {
  float d = 0;
  for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
  return d;
}

// 10 s at 44.1 kHz stereo: 2 s of noise (sigma 0.03), then a 440 Hz tone at 0.3 over the noise.
struct NoisyTone : ::testing::Test {
  static constexpr int kRate = 44100;
  static constexpr size_t kFrames = 441000, kToneStart = 88200;
  Channels clean, noisy;
  void SetUp() override {
    Channels tone(2, std::vector<float>(kFrames - kToneStart));
    test_signals::add_tone(tone, kRate, 440, 0.3f);
    clean.assign(2, std::vector<float>(kFrames, 0.0f));
    for (int c = 0; c < 2; ++c) std::copy(tone[c].begin(), tone[c].end(), clean[c].begin() + kToneStart);
    noisy = gaussian(2, kFrames, 0.03f, 11);
    for (int c = 0; c < 2; ++c)
      for (size_t i = 0; i < kFrames; ++i) noisy[c][i] += clean[c][i];
  }
  std::shared_ptr<const dn::Profile> noise_profile() const {
    Channels noise{{noisy[0].begin(), noisy[0].begin() + kToneStart},
                   {noisy[1].begin(), noisy[1].begin() + kToneStart}};
    return dn::make_profile(noise, kRate, false);
  }
};

TEST_F(NoisyTone, WithoutProfileTheAudioIsUnchanged) {
  Channels copy = noisy;
  ASSERT_TRUE(dn::render(copy, kRate, dn::Params{}, nullptr));
  EXPECT_LT(max_diff(copy[0], noisy[0]), 1e-4f);
  EXPECT_LT(max_diff(copy[1], noisy[1]), 1e-4f);

  dn::Params residual;
  residual.residual = true;
  copy = noisy;
  ASSERT_TRUE(dn::render(copy, kRate, residual, nullptr));
  for (const auto& ch : copy)
    for (float v : ch) ASSERT_EQ(v, 0.0f);
}

TEST_F(NoisyTone, ProfileRemovesNoiseAndKeepsTheTone) {
  const auto profile = noise_profile();
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->fft_size, 2048);
  EXPECT_EQ(profile->rate, kRate);
  EXPECT_DOUBLE_EQ(profile->seconds, 2.0);
  EXPECT_FALSE(profile->automatic);

  dn::Params p{24, 6, 3, 120, false};
  Channels copy = noisy;
  ASSERT_TRUE(dn::render(copy, kRate, p, profile));
  const double in = rms_db(noisy[0], 22050, 79380), out = rms_db(copy[0], 22050, 79380);
  EXPECT_GE(in - out, 15.0) << in << " -> " << out;

  const std::vector<float> part(copy[0].begin() + 176400, copy[0].begin() + 396900);
  const double amp = test_signals::local_amp(part, kRate, 440);
  EXPECT_LT(std::fabs(20 * std::log10(amp / 0.3)), 1.0) << amp;
  double dev = 0;
  for (size_t i = 176400; i < 396900; ++i) dev += std::pow(double(copy[0][i]) - clean[0][i], 2);
  EXPECT_LT(std::sqrt(dev / 220500), 0.015);

  // Residual: what was removed holds almost none of the tone.
  p.residual = true;
  copy = noisy;
  ASSERT_TRUE(dn::render(copy, kRate, p, profile));
  const std::vector<float> removed(copy[0].begin() + 176400, copy[0].begin() + 396900);
  EXPECT_LT(test_signals::local_amp(removed, kRate, 440), 0.02);
  EXPECT_LT(rms_db(copy[0], 22050, 79380), in + 0.5);  // the noise itself is what was removed
  EXPECT_GT(rms_db(copy[0], 22050, 79380), in - 3.0);

  // No attenuation at all with a reduction of 0, whatever the profile says.
  copy = noisy;
  ASSERT_TRUE(dn::render(copy, kRate, dn::Params{0, 6, 3, 120, false}, profile));
  EXPECT_LT(max_diff(copy[0], noisy[0]), 1e-4f);
}

TEST_F(NoisyTone, ProfileOfAnotherRateOrSizeIsIgnored) {
  const auto profile = noise_profile();  // 44100 Hz, 2048 bins
  // 48000 Hz has the same FFT size; 96000 Hz has another.
  for (int rate : {48000, 96000}) {
    Channels copy = noisy;
    ASSERT_TRUE(dn::render(copy, rate, dn::Params{24, 6, 3, 120, false}, profile));
    EXPECT_LT(max_diff(copy[0], noisy[0]), 1e-4f) << rate;
    dn::Denoiser den(rate, 2);
    den.set_profile(profile);
    EXPECT_FALSE(den.has_profile()) << rate;
  }
  Channels at96 = gaussian(1, 96000, 0.03f, 2);
  const auto big = dn::make_profile(at96, 96000, false);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->fft_size, 4096);
  dn::Denoiser den(44100, 1);
  den.set_profile(big);
  EXPECT_FALSE(den.has_profile());
  den.set_profile(profile);
  EXPECT_TRUE(den.has_profile());
}

TEST(DnRender, ChannelLayouts) {
  // Mono is processed as one channel; a third channel is left alone; rates across both FFT sizes.
  for (int rate : {8000, 44100, 96000}) {
    for (int nch : {1, 2, 3}) {
      Channels src = gaussian(nch, 30000, 0.2f, 5);
      Channels c = src;
      ASSERT_TRUE(dn::render(c, rate, dn::Params{}, nullptr));
      ASSERT_EQ(c.size(), size_t(nch));
      for (int ch = 0; ch < nch; ++ch) {
        ASSERT_EQ(c[ch].size(), src[ch].size());
        if (ch == 2)
          EXPECT_EQ(c[ch], src[ch]);
        else
          EXPECT_LT(max_diff(c[ch], src[ch]), 1e-4f) << rate << " " << nch << " " << ch;
      }
    }
  }
  // A one-frame render writes exactly that frame.
  Channels one{{0.5f}};
  ASSERT_TRUE(dn::render(one, 48000, dn::Params{}, nullptr));
  ASSERT_EQ(one[0].size(), 1u);
  EXPECT_NEAR(one[0][0], 0.5f, 1e-5f);
}

TEST(DnRender, NothingToDoAndRefusals) {
  Channels none;
  EXPECT_TRUE(dn::render(none, 48000, dn::Params{}, nullptr));
  Channels empty(2);
  EXPECT_TRUE(dn::render(empty, 48000, dn::Params{}, nullptr));
  // Unequal channel lengths are refused and nothing is touched.
  Channels uneven = {std::vector<float>(5000, 0.25f), std::vector<float>(4000, 0.25f)};
  const Channels before = uneven;
  int calls = 0;
  EXPECT_FALSE(dn::render(uneven, 48000, dn::Params{}, nullptr, [&](double) { return ++calls, true; }));
  EXPECT_EQ(uneven, before);
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(dn::make_profile(uneven, 48000, false));
}

TEST(DnRender, Progress) {
  // 20000 frames plus 2048 of latency: three 8192-frame blocks.
  const Channels src = gaussian(2, 20000, 0.1f, 3);
  std::vector<double> seen;
  Channels c = src;
  EXPECT_TRUE(dn::render(c, 44100, dn::Params{}, nullptr, [&](double f) { return seen.push_back(f), true; }));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_NEAR(seen[0], (8192 - 2048) / 20000.0, 1e-12);
  EXPECT_LT(seen[0], seen[1]);
  EXPECT_EQ(seen[2], 1.0);

  // Cancelled at the first call: false after one block.
  int calls = 0;
  c = src;
  EXPECT_FALSE(dn::render(c, 44100, dn::Params{}, nullptr, [&](double) { return ++calls, false; }));
  EXPECT_EQ(calls, 1);
  // Cancelled only at the last call: false although every frame was written.
  c = src;
  EXPECT_FALSE(dn::render(c, 44100, dn::Params{}, nullptr, [](double f) { return f < 1.0; }));
  EXPECT_LT(max_diff(c[0], src[0]), 1e-5f);
  // The latency is longer than a whole render of short audio: fractions never go negative.
  seen.clear();
  Channels shortc = gaussian(1, 100, 0.1f, 4);
  EXPECT_TRUE(dn::render(shortc, 44100, dn::Params{}, nullptr, [&](double f) { return seen.push_back(f), true; }));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], 1.0);
}

TEST(DnProfile, Sizes) {
  // Too short (below rate / 10), no channels, bad rate: no profile.
  EXPECT_FALSE(dn::make_profile(Channels{std::vector<float>(3969, 0.1f)}, 44100, false));
  EXPECT_FALSE(dn::make_profile(Channels{}, 44100, false));
  EXPECT_FALSE(dn::make_profile(Channels{std::vector<float>(4410, 0.1f)}, 0, false));
  // Digital silence gives the floor in every bin.
  const auto silent = dn::make_profile(Channels(2, std::vector<float>(4410, 0.0f)), 44100, true);
  ASSERT_TRUE(silent);
  ASSERT_EQ(silent->noise.size(), 1025u);
  for (float v : silent->noise) EXPECT_EQ(v, 1e-20f);
  EXPECT_TRUE(silent->automatic);
  // 4410 samples: (4410 - 2048) / 512 + 1 = 5 frames; a doubled copy of the channel averages alike.
  const Channels noise = gaussian(1, 4410, 0.1f, 9);
  const auto mono = dn::make_profile(noise, 44100, false);
  const auto stereo = dn::make_profile(Channels{noise[0], noise[0]}, 44100, false);
  ASSERT_TRUE(mono && stereo);
  EXPECT_EQ(mono->noise, stereo->noise);
}

// Power of bin k of frame j of x, as the profile measures it.
std::vector<float> frame_power(const std::vector<float>& x, int n, int64_t start, int k_count) {
  std::vector<float> re(n), im(n, 0.0f);
  for (int i = 0; i < n; ++i) {
    const int64_t at = start + i;
    const float w = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n));
    re[i] = at < int64_t(x.size()) ? x[at] * w : 0.0f;
  }
  fft::transform(re.data(), im.data(), n, false);
  std::vector<float> p(k_count);
  for (int k = 0; k < k_count; ++k) p[k] = re[k] * re[k] + im[k] * im[k];
  return p;
}

TEST(DnProfile, MeanAndPercentile) {
  // 1000 samples at 8000 Hz: one zero-padded frame.
  const Channels shortx = gaussian(1, 1000, 0.1f, 21);
  const auto one = dn::make_profile(shortx, 8000, false);
  ASSERT_TRUE(one);
  const std::vector<float> p0 = frame_power(shortx[0], 2048, 0, 1025);
  for (int k : {0, 10, 300, 1024}) EXPECT_FLOAT_EQ(one->noise[k], std::max(p0[k], 1e-20f)) << k;

  // Ten frames (2048 + 9 x 512 samples) whose level rises frame by frame: the automatic estimate
  // takes the third-smallest power per bin, scaled to a mean.
  const int len = 2048 + 9 * 512;
  Channels rising = gaussian(1, len, 1.0f, 22);
  for (int i = 0; i < len; ++i) rising[0][i] *= 0.01f * std::exp(static_cast<float>(i) / 1000.0f);
  const auto est = dn::make_profile(rising, 8000, true);
  const auto mean = dn::make_profile(rising, 8000, false);
  ASSERT_TRUE(est && mean);
  for (int k : {5, 100, 700}) {
    std::vector<float> per_frame;
    double sum = 0;
    for (int j = 0; j < 10; ++j) {
      per_frame.push_back(frame_power(rising[0], 2048, j * 512, 1025)[k]);
      sum += per_frame.back();
    }
    std::sort(per_frame.begin(), per_frame.end());
    EXPECT_FLOAT_EQ(est->noise[k], per_frame[2] / 0.223f) << k;
    EXPECT_NEAR(mean->noise[k], sum / 10, 1e-4 * sum / 10) << k;
  }
}

// A steady tone on bin 64 (1500 Hz at 48 kHz repeats every 32 samples, so every frame sees the
// same spectrum) against a profile that gates every other bin to the floor.
struct Gate : ::testing::Test {
  static constexpr int kRate = 48000, kBin = 64;
  std::vector<float> run(float ratio, float smoothing, float reduction = 18, int frames = 40) {
    // The tone's power in its bin: (0.5 x 2048 / 4)^2 for a Hann-windowed sine of amplitude 0.5.
    const float power = 256.0f * 256.0f, s = std::pow(10.0f, 6 / 10.0f);
    auto p = std::make_shared<dn::Profile>();
    p->fft_size = 2048;
    p->rate = kRate;
    p->noise.assign(1025, 1e6f);
    p->noise[kBin] = power / (s * ratio);
    dn::Denoiser den(kRate, 1);
    den.set(dn::Params{reduction, 6, smoothing, 120, false});
    den.set_profile(p);
    std::vector<float> x(512 * frames);
    for (size_t i = 0; i < x.size(); ++i)
      x[i] = 0.5f * static_cast<float>(
                        std::sin(2 * std::numbers::pi * 1500.0 * static_cast<double>(i) / kRate));
    den.process(x.data(), int(x.size()));
    return den.gain();
  }
};

TEST_F(Gate, Smoothing) {
  const float floor = std::pow(10.0f, -18 / 20.0f);
  // A bin of ratio 2 or more keeps the full gain among gated neighbours; one of 1.9 gets the
  // geometric mean of its window (six at the floor, itself at 1 with Y = 3).
  EXPECT_FLOAT_EQ(run(2.01f, 3)[kBin], 1.0f);
  EXPECT_NEAR(run(1.9f, 3)[kBin], std::pow(floor, 6.0f / 7.0f), 1e-4);
  struct Case { float smoothing; int bin; float expect; };
  const Case cases[] = {
      {0, kBin - 2, floor},                               // own gain only
      {2.5f, kBin - 3, std::pow(floor, 6.0f / 7.0f)},     // rounds to 3: the window reaches the tone
      {2.4f, kBin - 3, floor},                            // rounds to 2: it does not
      {20, kBin - 16, std::pow(floor, 32.0f / 33.0f)},    // clamped to 16
      {20, kBin - 17, floor},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(run(2.01f, c.smoothing)[c.bin], c.expect, 1e-4) << c.smoothing << " bin " << c.bin;
  // No reduction: nothing is attenuated.
  for (float g : run(0.5f, 3, 0)) ASSERT_EQ(g, 1.0f);
}

TEST_F(Gate, ReleaseFallsByTheReductionOverTheReleaseTime) {
  // 48 kHz, hop 512 (10.67 ms), 18 dB in 120 ms: 1.6 dB per frame down to the floor.
  for (int frames : {4, 5, 6})
    EXPECT_NEAR(20 * std::log10(run(0.5f, 0, 18, frames)[kBin - 5]), -1.6 * frames, 1e-3) << frames;
  EXPECT_NEAR(20 * std::log10(run(0.5f, 0, 18, 40)[kBin - 5]), -18.0, 1e-3);
}

TEST(Denoiser, BlocksOfAnySizeGiveTheSameStream) {
  const Channels src = gaussian(2, 20000, 0.2f, 8);
  std::vector<float> inter(40000);
  for (int i = 0; i < 20000; ++i) inter[2 * i] = src[0][i], inter[2 * i + 1] = src[1][i];
  const auto profile = dn::make_profile(src, 44100, false);
  auto run = [&](const std::vector<int>& blocks) {
    dn::Denoiser den(44100, 2);
    den.set(dn::Params{24, 0, 3, 120, false});
    den.set_profile(profile);
    std::vector<float> x = inter;
    size_t at = 0;
    for (size_t b = 0; at < 20000; ++b) {
      const int n = std::min<int>(blocks[b % blocks.size()], int(20000 - at));
      den.process(x.data() + 2 * at, n);
      at += n;
    }
    return x;
  };
  const std::vector<float> whole = run({20000});
  EXPECT_EQ(run({1, 0, 511, 513, 7, 1024}), whole);

  // reset: back to the starting state, so the same input gives the same output again.
  dn::Denoiser den(44100, 2);
  den.set_profile(profile);
  std::vector<float> a = inter, b = inter;
  den.process(a.data(), 20000);
  den.reset();
  den.process(b.data(), 20000);
  EXPECT_EQ(a, b);
}

std::vector<float> stereo_tone(int frames) {
  std::vector<float> x(2 * frames);
  for (int i = 0; i < frames; ++i)
    x[2 * i] = x[2 * i + 1] =
        static_cast<float>(0.3f * std::sin(2 * std::numbers::pi * 440.0 * i / 48000));
  return x;
}

TEST(DnUnit, LatencyAndHandOver) {
  for (auto [rate, n] : {std::pair{44100.0f, 2048}, {48000.0f, 2048}, {88200.0f, 4096}, {96000.0f, 4096}})
    EXPECT_EQ(dn::Unit(rate).latency(), n) << rate;

  // Two hand-overs before one block: only the second (residual, so silence) reaches the denoiser.
  dn::Unit unit(48000);
  dn::Params residual;
  residual.residual = true;
  unit.set_dn(dn::Params{}, nullptr);
  unit.set_dn(residual, nullptr);
  std::vector<float> x = stereo_tone(8192);
  unit.process(x.data(), 8192);
  for (float v : x) ASSERT_EQ(v, 0.0f);
  // set() of the effect block does nothing; reset() restarts the latency.
  unit.set_dn(dn::Params{}, nullptr);
  x = stereo_tone(8192);
  unit.process(x.data(), 8192);
  EXPECT_NE(x[2 * 5000], 0.0f);
  unit.reset();
  x = stereo_tone(4096);
  unit.process(x.data(), 4096);
  for (int i = 0; i < 2 * 2048; ++i) ASSERT_LT(std::fabs(x[i]), 1e-6f) << i;
}

TEST(DnUnit, ProfileIsNeverFreedOnThePlaybackSide) {
  dn::Unit unit(48000);
  const Channels noise = gaussian(2, 9600, 0.05f, 1);
  std::weak_ptr<const dn::Profile> first;
  {
    auto p = dn::make_profile(noise, 48000, false);
    first = p;
    unit.set_dn(dn::Params{}, std::move(p));
  }
  std::vector<float> x = stereo_tone(1024);
  unit.process(x.data(), 1024);  // the denoiser now holds the only reference
  unit.set_dn(dn::Params{}, dn::make_profile(noise, 48000, true));
  {
    rt_guard::Watch watch;
    unit.process(x.data(), 1024);  // takes the new profile out of service the old one
    EXPECT_EQ(watch.events(), 0);
  }
  EXPECT_FALSE(first.expired());
  unit.set_dn(dn::Params{}, nullptr);  // the UI side releases it
  EXPECT_TRUE(first.expired());
}

TEST(DnUnitThreads, HandOverWhilePlaying) {
  dn::Unit unit(48000);
  const Channels noise = gaussian(2, 9600, 0.05f, 1);
  const auto a = dn::make_profile(noise, 48000, false), b = dn::make_profile(noise, 48000, true);
  std::atomic<bool> stop{false};
  std::atomic<long> blocks{0}, rt_events{0};
  std::thread playback([&] {
    std::vector<float> x = stereo_tone(1024);
    while (!stop.load()) {
      rt_guard::Watch watch;
      unit.process(x.data(), 1024);
      rt_events += watch.events();
      ++blocks;
    }
  });
  for (int i = 0; i < 300 || blocks.load() < 50; ++i) {
    dn::Params p;
    p.reduction = float(i % 40);
    // Now and then a profile that only the unit holds, whose last reference must not drop there.
    std::shared_ptr<const dn::Profile> next = i % 3 == 0 ? nullptr : (i % 3 == 1 ? a : b);
    if (i % 20 == 2) next = dn::make_profile(noise, 48000, false);
    unit.set_dn(p, std::move(next));
  }
  stop = true;
  playback.join();
  EXPECT_EQ(rt_events.load(), 0);
}

}  // namespace
