#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/ops.h"
#include "tests/support/temp_dir.h"

#if ORVL_HAVE_EBUR128
#include <ebur128.h>
#endif

namespace {

namespace fs = std::filesystem;

Channels tone(int channels, int rate, double seconds, float freq, float level_db) {
  return ops::generate(ops::Wave::sine, channels, rate, std::llround(seconds * rate), freq, level_db);
}

// Joins 1 kHz stereo sine passages of the given seconds and levels (EBU Tech 3341 style).
Channels passages(int rate, std::initializer_list<std::pair<double, float>> parts) {
  Channels out(2);
  for (auto [seconds, level] : parts) {
    const Channels p = tone(2, rate, seconds, 1000.0f, level);
    for (int c = 0; c < 2; ++c) out[c].insert(out[c].end(), p[c].begin(), p[c].end());
  }
  return out;
}

Channels noise(int channels, int64_t n, unsigned seed, float amp) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-amp, amp);
  Channels out(channels, std::vector<float>(n));
  for (auto& ch : out)
    for (float& v : ch) v = dist(gen);
  return out;
}

// Integrated loudness written down plainly: one scalar filter per channel, channel after channel.
float reference_lufs(const Channels& chs, int rate) {
  const double fs = rate;
  double K = std::tan(5284.078578647628 / fs), Q = 0.7071752369554196;
  const double Vh = 1.5848647011308556, Vb = 1.2587209302325617;
  double a0 = 1 + K / Q + K * K;
  const double sb0 = (Vh + Vb * K / Q + K * K) / a0, sb1 = 2 * (K * K - Vh) / a0,
               sb2 = (Vh - Vb * K / Q + K * K) / a0, sa1 = 2 * (K * K - 1) / a0,
               sa2 = (1 - K / Q + K * K) / a0;
  K = std::tan(119.8061151453059 / fs);
  Q = 0.5003270373238773;
  a0 = 1 + K / Q + K * K;
  const double ha1 = 2 * (K * K - 1) / a0, ha2 = (1 - K / Q + K * K) / a0;
  if (rate == 48000) {  // the coefficients tabulated in BS.1770
    EXPECT_NEAR(sb0, 1.53512485958697, 1e-12);
    EXPECT_NEAR(sb1, -2.69169618940638, 1e-12);
    EXPECT_NEAR(sb2, 1.19839281085285, 1e-12);
    EXPECT_NEAR(sa1, -1.69065929318241, 1e-12);
    EXPECT_NEAR(sa2, 0.73248077421585, 1e-12);
    EXPECT_NEAR(ha1, -1.99004745483398, 1e-12);
    EXPECT_NEAR(ha2, 0.99007225036621, 1e-12);
  }
  const size_t b = rate / 10, S = chs[0].size() / b;
  std::vector<double> E(S, 0.0);
  for (const auto& ch : chs) {
    double s1 = 0, s2 = 0, t1 = 0, t2 = 0;
    for (size_t i = 0; i < S * b; ++i) {
      const double x = ch[i];
      const double y = sb0 * x + s1;
      s1 = sb1 * x - sa1 * y + s2;
      s2 = sb2 * x - sa2 * y;
      const double z = 1.0 * y + t1;
      t1 = -2.0 * y - ha1 * z + t2;
      t2 = 1.0 * y - ha2 * z;
      E[i / b] += z * z;
    }
  }
  std::vector<double> z;
  for (size_t j = 0; j + 3 < S; ++j)
    z.push_back((E[j] + E[j + 1] + E[j + 2] + E[j + 3]) / (4.0 * static_cast<double>(b)));
  auto L = [](double e) { return 10 * std::log10(e) - 0.691; };
  double sum = 0;
  int n = 0;
  for (double e : z)
    if (e > 0 && L(e) > -70) sum += e, ++n;
  if (!n) return -144;
  const double gate = L(sum / n) - 10;
  sum = 0, n = 0;
  for (double e : z)
    if (e > 0 && L(e) > -70 && L(e) > gate) sum += e, ++n;
  return n ? float(L(sum / n)) : -144.0f;
}

TEST(OpsMeasure, SineAtMinus23ReadsMinus23) {
  for (int rate : {48000, 44100}) {
    const Channels a = tone(2, rate, 10.0, 1000.0f, -23.0f);
    EXPECT_NEAR(ops::integrated_lufs(a, rate), -23.0f, 0.1f) << rate;
  }
  Channels a = tone(2, 48000, 10.0, 1000.0f, -23.0f);
  const float applied = ops::normalize_loudness(a, 48000, -14.0f);
  EXPECT_NEAR(applied, 9.0f, 0.1f);
  EXPECT_NEAR(ops::integrated_lufs(a, 48000), -14.0f, 0.05f);
}

TEST(OpsMeasure, TwoLanePassEqualsPlainDefinition) {
  // Odd channel counts, a partial last step and rates whose step is not a multiple of anything.
  struct Case { int channels, rate; int64_t frames; };
  for (Case c : {Case{1, 48000, 50000}, Case{2, 44100, 441000 + 1234}, Case{3, 8000, 12345},
                 Case{4, 96000, 96000 * 2 + 7}, Case{2, 22050, 8820}}) {
    Channels a = noise(c.channels, c.frames, c.rate, 0.5f);
    for (size_t ch = 0; ch < a.size(); ++ch)
      for (float& v : a[ch]) v *= 1.0f / static_cast<float>(1 + ch);
    EXPECT_EQ(ops::integrated_lufs(a, c.rate), reference_lufs(a, c.rate)) << c.channels << " " << c.rate;
    EXPECT_EQ(ops::measure(a, c.rate).lufs, reference_lufs(a, c.rate));
  }
}

TEST(OpsMeasure, NotMeasurable) {
  Channels none;
  EXPECT_TRUE(std::isnan(ops::normalize_loudness(none, 48000, -23.0f)));
  struct Case { const char* what; Channels audio; int rate; };
  std::vector<Case> cases;
  cases.push_back({"399 ms", tone(2, 48000, 0.399, 1000.0f, -10.0f), 48000});
  cases.push_back({"rate 7999", tone(1, 7999, 2.0, 1000.0f, -10.0f), 7999});
  cases.push_back({"silence", Channels(2, std::vector<float>(480000, 0.0f)), 48000});
  cases.push_back({"below -70", tone(2, 48000, 3.0, 1000.0f, -75.0f), 48000});
  Channels shorter = tone(2, 48000, 3.0, 1000.0f, -10.0f);
  shorter[1].resize(1000);  // would be read past its end
  cases.push_back({"short second channel", shorter, 48000});
  for (auto& c : cases) {
    EXPECT_EQ(ops::integrated_lufs(c.audio, c.rate), -144.0f) << c.what;
    const Channels before = c.audio;
    EXPECT_TRUE(std::isnan(ops::normalize_loudness(c.audio, c.rate, -23.0f))) << c.what;
    EXPECT_EQ(c.audio, before) << c.what;
  }
  EXPECT_NE(ops::integrated_lufs(tone(2, 48000, 0.4, 1000.0f, -10.0f), 48000), -144.0f);
  // A channel longer than the first is harmless: only the first one's length is analysed.
  Channels longer = tone(2, 48000, 3.0, 1000.0f, -10.0f);
  const float even = ops::integrated_lufs(longer, 48000);
  longer[1].resize(longer[1].size() + 5000, 0.9f);
  EXPECT_EQ(ops::integrated_lufs(longer, 48000), even);
}

TEST(OpsMeasure, TrailingPartialStepIsIgnored) {
  Channels a = noise(2, 50000, 7, 0.3f);
  const float before = ops::integrated_lufs(a, 48000);
  for (auto& ch : a)
    for (size_t i = 48000; i < 50000; ++i) ch[i] = 0.99f;
  EXPECT_EQ(ops::integrated_lufs(a, 48000), before);
  a[0][47999] = 0.99f;
  EXPECT_NE(ops::integrated_lufs(a, 48000), before);
}

TEST(OpsMeasure, RelativeGateDropsQuietPassages) {
  // Loud passages around a stretch 20 dB down of the same length: ungated, the mean energy
  // would read about -23 LUFS; with the quiet blocks under the relative gate only the few blocks
  // straddling the joins pull the result below that of the loud part alone.
  const Channels loud = passages(48000, {{10.0, -20.0f}});
  const Channels mixed = passages(48000, {{5.0, -20.0f}, {10.0, -40.0f}, {5.0, -20.0f}});
  EXPECT_NEAR(ops::integrated_lufs(mixed, 48000), ops::integrated_lufs(loud, 48000), 0.2f);
}

TEST(OpsMeasure, MeasureFields) {
  // Mono: index 1 keeps its initial values.
  Channels mono = {std::vector<float>(48000, 1.0f)};
  mono[0][5] = 0.9999f;
  mono[0][6] = 0.9998f;
  mono[0][7] = std::numeric_limits<float>::quiet_NaN();
  mono[0][8] = -1.0f;
  ops::Measurement m = ops::measure(mono, 48000);
  EXPECT_EQ(m.channels, 1);
  EXPECT_EQ(m.peak_db[0], 0.0f);
  EXPECT_EQ(m.clipped[0], 48000 - 2);  // 0.9998 and NaN do not count
  EXPECT_EQ(m.peak_db[1], -144.0f);
  EXPECT_EQ(m.rms_db[1], -144.0f);
  EXPECT_EQ(m.dc[1], 0.0f);
  EXPECT_EQ(m.clipped[1], 0);

  Channels ones = {std::vector<float>(1000, 1.0f)};
  m = ops::measure(ones, 48000);
  EXPECT_EQ(m.peak_db[0], 0.0f);
  EXPECT_EQ(m.rms_db[0], 0.0f);
  EXPECT_EQ(m.dc[0], 1.0f);
  EXPECT_EQ(m.clipped[0], 1000);
  EXPECT_EQ(m.lufs, -144.0f);  // too short

  Channels empty_first = {{}, std::vector<float>(10, -0.5f)};
  m = ops::measure(empty_first, 48000);
  EXPECT_EQ(m.channels, 2);
  EXPECT_EQ(m.peak_db[0], -144.0f);
  EXPECT_EQ(m.rms_db[0], -144.0f);
  EXPECT_EQ(m.dc[0], 0.0f);
  EXPECT_EQ(m.clipped[0], 0);
  EXPECT_NEAR(m.dc[1], -0.5f, 1e-7f);
  EXPECT_NEAR(m.peak_db[1], -6.0206f, 1e-4f);

  m = ops::measure(Channels{}, 48000);
  EXPECT_EQ(m.channels, 0);
  EXPECT_EQ(m.lufs, -144.0f);

  // Three channels: the first two are measured, the loudness covers all three.
  Channels three = tone(2, 48000, 2.0, 1000.0f, -20.0f);
  three.push_back(three[0]);
  m = ops::measure(three, 48000);
  EXPECT_EQ(m.channels, 2);
  EXPECT_EQ(m.lufs, ops::integrated_lufs(three, 48000));
  EXPECT_NEAR(m.lufs, -20.0f + 10.0f * std::log10(1.5f), 0.05f);
}

TEST(OpsMeasure, StatisticsEqualDirectSums) {
  // The statistics ride along the two-lane loudness pass and its partial last step; the sums
  // must come out exactly as a plain pass over each channel gives them.
  for (int64_t frames : {int64_t(10000), int64_t(441000 + 977)}) {
    Channels a = noise(2, frames, 11, 0.6f);
    for (float& v : a[1]) v = v * 0.5f + 0.1f;
    a[0][frames - 1] = -0.95f;  // the peak sits in the partial last step
    const ops::Measurement m = ops::measure(a, 44100);
    for (int c = 0; c < 2; ++c) {
      float peak = 0;
      double sum = 0, sq = 0;
      for (float v : a[c]) peak = std::max(peak, std::fabs(v)), sum += v, sq += double(v) * v;
      EXPECT_EQ(m.peak_db[c], 20.0f * std::log10(peak)) << frames << " " << c;
      EXPECT_EQ(m.rms_db[c],
                20.0f * std::log10(float(std::sqrt(sq / static_cast<double>(frames)))));
      EXPECT_EQ(m.dc[c], float(sum / static_cast<double>(frames)));
      EXPECT_EQ(m.clipped[c], 0);
    }
  }
}

// --- Outside references ------------------------------------------------------------------------

template <class T>
void put(std::ofstream& f, T v) {
  f.write(reinterpret_cast<const char*>(&v), sizeof v);
}

// A 32-bit float WAV of the channels, interleaved.
void write_float_wav(const fs::path& path, const Channels& chs, int rate) {
  std::ofstream f(path, std::ios::binary);
  const uint16_t nch = static_cast<uint16_t>(chs.size());
  const uint32_t frames = static_cast<uint32_t>(chs[0].size()), data = frames * nch * 4;
  f.write("RIFF", 4), put<uint32_t>(f, 36 + data), f.write("WAVEfmt ", 8);
  put<uint32_t>(f, 16), put<uint16_t>(f, 3), put<uint16_t>(f, nch), put<uint32_t>(f, rate);
  put<uint32_t>(f, rate * nch * 4), put<uint16_t>(f, nch * 4), put<uint16_t>(f, 32);
  f.write("data", 4), put<uint32_t>(f, data);
  for (uint32_t i = 0; i < frames; ++i)
    for (const auto& ch : chs) put<float>(f, ch[i]);
}

// The per-channel values of one row ("Pk lev dB", "RMS lev dB") of sox's stats.
std::vector<double> sox_stat(const std::string& report, const std::string& row, size_t channels) {
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(row, 0) != 0) continue;
    std::istringstream values(line.substr(row.size()));
    std::vector<double> v;
    for (double x; values >> x;) v.push_back(x);
    if (channels > 1 && !v.empty()) v.erase(v.begin());  // the "Overall" column
    return v;
  }
  return {};
}

// Measuring a range in place gives what measuring a copy of it gives, bit for bit.
TEST(OpsMeasure, RangeInPlaceEqualsTheCopy) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  Channels audio = tone(2, 48000, 3.0, 440.0f, -9.0f);
  for (auto& ch : audio)
    for (size_t i = 0; i < ch.size(); i += 13) ch[i] += 0.2f * noise(rng);
  audio[1][70000] = 1.0f;
  struct Case {
    int64_t start, count;
    int mask;
  };
  const Case cases[] = {
      {0, 144000, 3},      {0, 144000, 1},  {0, 144000, 2},   {12345, 100000, 3}, {12345, 100000, 2},
      {4801, 19199, 3},    {4801, 19200, 1}, {100000, 99999, 3}, {-50, 30000, 3},  {143000, 5000, 1},
      {0, 0, 3},           {0, 144000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.count) + " " + std::to_string(c.mask));
    const int64_t s = std::clamp<int64_t>(c.start, 0, 144000);
    const int64_t n = std::clamp<int64_t>(c.count, 0, 144000 - s);
    Channels copy;
    for (int ch = 0; ch < 2; ++ch)
      if (c.mask & (1 << ch)) copy.emplace_back(audio[ch].begin() + s, audio[ch].begin() + s + n);
    const ops::Measurement want = ops::measure(copy, 48000);
    const ops::Measurement got = ops::measure(audio, c.start, c.count, c.mask, 48000);
    EXPECT_EQ(got.channels, want.channels);
    EXPECT_EQ(got.lufs, want.lufs);
    for (int ch = 0; ch < 2; ++ch) {
      EXPECT_EQ(got.peak_db[ch], want.peak_db[ch]);
      EXPECT_EQ(got.rms_db[ch], want.rms_db[ch]);
      EXPECT_EQ(got.dc[ch], want.dc[ch]);
      EXPECT_EQ(got.clipped[ch], want.clipped[ch]);
    }
  }
}

TEST(OpsMeasureReference, PeakAndRmsAgreeWithSoxStats) {
  testutil::TempDir dir;
  struct Case { const char* name; Channels audio; int rate; };
  Channels levels = tone(2, 44100, 3.0, 997.0f, -3.0f);
  for (float& v : levels[1]) v *= 0.25f;
  Channels offset = ops::generate(ops::Wave::white, 2, 48000, 96000, 0.0f, -12.0f);
  for (float& v : offset[0]) v += 0.2f;
  std::vector<Case> cases = {
      {"sine", levels, 44100},
      {"pink", ops::generate(ops::Wave::pink, 2, 48000, 144000, 0.0f, -6.0f), 48000},
      {"white_dc", offset, 48000},
      {"mono_triangle", ops::generate(ops::Wave::triangle, 1, 8000, 20000, 50.0f, -20.0f), 8000},
  };
  for (const auto& c : cases) {
    const fs::path file = dir / (std::string(c.name) + ".wav");
    write_float_wav(file, c.audio, c.rate);
    std::string report;
    {
      const std::string cmd = "sox '" + file.string() + "' -n stats 2>&1";
      FILE* p = popen(cmd.c_str(), "r");
      ASSERT_NE(p, nullptr);
      char buf[512];
      while (fgets(buf, sizeof buf, p)) report += buf;
      ASSERT_EQ(pclose(p), 0) << report;
    }
    const auto pk = sox_stat(report, "Pk lev dB", c.audio.size());
    const auto rms = sox_stat(report, "RMS lev dB", c.audio.size());
    ASSERT_EQ(pk.size(), c.audio.size()) << report;
    ASSERT_EQ(rms.size(), c.audio.size()) << report;
    const ops::Measurement m = ops::measure(c.audio, c.rate);
    for (size_t ch = 0; ch < c.audio.size(); ++ch) {
      // sox prints two decimals.
      EXPECT_NEAR(m.peak_db[ch], pk[ch], 0.0051) << c.name << " ch " << ch;
      EXPECT_NEAR(m.rms_db[ch], rms[ch], 0.0051) << c.name << " ch " << ch;
    }
  }
}

#if ORVL_HAVE_EBUR128
double ebur128_lufs(const Channels& chs, int rate) {
  ebur128_state* st = ebur128_init(static_cast<unsigned>(chs.size()),
                                   static_cast<unsigned long>(rate), EBUR128_MODE_I);
  std::vector<float> inter(chs.size() * chs[0].size());
  for (size_t i = 0; i < chs[0].size(); ++i)
    for (size_t c = 0; c < chs.size(); ++c) inter[i * chs.size() + c] = chs[c][i];
  EXPECT_EQ(ebur128_add_frames_float(st, inter.data(), chs[0].size()), EBUR128_SUCCESS);
  double l = 0;
  EXPECT_EQ(ebur128_loudness_global(st, &l), EBUR128_SUCCESS);
  ebur128_destroy(&st);
  return l;
}
#endif

TEST(OpsMeasureReference, LoudnessAgreesWithLibebur128) {
#if !ORVL_HAVE_EBUR128
  GTEST_SKIP() << "libebur128 not found at build time";
#else
  for (int rate : {8000, 44100, 48000, 96000}) {
    const float high = 0.45f * static_cast<float>(rate);
    struct Case { const char* name; Channels audio; float expect; };
    // Tech 3341 cases 1-5 at half their durations (the proportions, and so the expected
    // -23 LUFS, are kept), then noise and tones at both ends of the band.
    std::vector<Case> cases = {
        {"case1 -23", passages(rate, {{10.0, -23.0f}}), -23.0f},
        {"case2 -33", passages(rate, {{10.0, -33.0f}}), -33.0f},
        {"case3", passages(rate, {{5.0, -36.0f}, {30.0, -23.0f}, {5.0, -36.0f}}), -23.0f},
        {"case4", passages(rate, {{5.0, -72.0f}, {5.0, -36.0f}, {30.0, -23.0f}, {5.0, -36.0f}, {5.0, -72.0f}}), -23.0f},
        {"case5", passages(rate, {{10.0, -26.0f}, {10.05, -20.0f}, {10.0, -26.0f}}), -23.0f},
        {"pink", ops::generate(ops::Wave::pink, 2, rate, 10 * rate, 0.0f, -12.0f), NAN},
        {"low 25 Hz", tone(2, rate, 5.0, 25.0f, -6.0f), NAN},
        {"low 60 Hz mono", tone(1, rate, 5.0, 60.0f, -6.0f), NAN},
        {"high", tone(2, rate, 5.0, high, -6.0f), NAN},
    };
    for (const auto& c : cases) {
      const float ours = ops::integrated_lufs(c.audio, rate);
      EXPECT_NEAR(ours, ebur128_lufs(c.audio, rate), 0.01) << c.name << " at " << rate;
      if (!std::isnan(c.expect)) {
        EXPECT_NEAR(ours, c.expect, 0.1) << c.name << " at " << rate;
      }
    }
  }
#endif
}

}  // namespace
