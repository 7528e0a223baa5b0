#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "effects/eq_dsp.h"
#include "tests/support/process_util.h"

namespace {

eq::Curve curve_of(std::initializer_list<float> bands, float preamp) {
  eq::Curve c;
  int i = 0;
  for (float b : bands) c.band[i++] = b;
  c.preamp = preamp;
  return c;
}

// Output of a fresh processor for an impulse of height `amp` followed by silence.
std::vector<float> impulse_response(const eq::Curve& curve, float rate, int n, float amp) {
  eq::Processor p;
  p.set_format(rate, 1);
  p.set_curve(curve);
  std::vector<float> x(n, 0.0f);
  x[0] = amp;
  p.process(x.data(), n);
  return x;
}

double measured_db(const std::vector<float>& h, float amp, double rate, double freq) {
  std::complex<double> sum = 0, z = 1, turn = std::polar(1.0, -2 * std::numbers::pi * freq / rate);
  for (float v : h) {
    sum += double(v) * z;
    z *= turn;
  }
  return 20 * std::log10(std::abs(sum) / amp);
}

std::string run_command(const std::string& cmd, int* status) {
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) {
    *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  *status = pclose(f);
  return out;
}

// A python3 that has scipy.signal, or "" (PATH first, then the system one).
std::string find_scipy_python() {
  for (const char* py : {"python3", "/usr/bin/python3"}) {
    int status;
    run_command(std::string(py) + " -c 'import scipy.signal, numpy' >/dev/null 2>&1", &status);
    if (status == 0) return py;
  }
  return "";
}

TEST(EqTables, LabelsPresetsAndMatching) {
  EXPECT_STREQ(eq::band_label(0), "31");
  EXPECT_STREQ(eq::band_label(5), "1k");
  EXPECT_STREQ(eq::band_label(9), "16k");
  EXPECT_STREQ(eq::band_label(10), "");
  EXPECT_STREQ(eq::band_label(-1), "");

  int count = 0;
  const eq::Preset* table = eq::presets(&count);
  ASSERT_EQ(count, 11);
  EXPECT_EQ(eq::presets(nullptr), table);
  const char* keys[] = {"preset_standard", "preset_flat",   "preset_bass",      "preset_treble",
                        "preset_vocal",    "preset_rock",   "preset_pop",       "preset_jazz",
                        "preset_classical", "preset_electronic", "preset_loudness"};
  for (int i = 0; i < 11; ++i) {
    EXPECT_STREQ(table[i].key, keys[i]);
    EXPECT_EQ(eq::find_preset(keys[i]), i);
  }
  EXPECT_EQ(eq::find_preset("preset_Rock"), -1);
  EXPECT_EQ(eq::find_preset(""), -1);

  eq::Curve rock = eq::preset_curve(5);
  EXPECT_EQ(rock.band[0], 5);
  EXPECT_EQ(rock.band[4], -2);
  EXPECT_EQ(rock.preamp, -3);
  eq::Curve electronic = eq::preset_curve(9);
  EXPECT_EQ(electronic.band[5], 1);
  EXPECT_EQ(electronic.preamp, -4);

  eq::Curve standard = eq::standard_curve();
  EXPECT_EQ(eq::match_preset(standard), 0);
  EXPECT_TRUE(eq::same(standard, table[0].curve));
  EXPECT_FLOAT_EQ(standard.band[1], 2.5f);
  EXPECT_FLOAT_EQ(standard.preamp, -2);

  for (int bad : {11, -1}) {
    eq::Curve flat = eq::preset_curve(bad);
    EXPECT_EQ(flat.preamp, 0);
    for (float b : flat.band) EXPECT_EQ(b, 0);
  }

  eq::Curve near = rock;
  near.band[3] += 0.049f;
  EXPECT_EQ(eq::match_preset(near), 5);
  EXPECT_TRUE(eq::same(near, rock));
  near.band[3] = rock.band[3] + 0.05f;
  EXPECT_EQ(eq::match_preset(near), -1);
  EXPECT_FALSE(eq::same(near, rock));
  near = rock;
  near.preamp = std::nanf("");
  EXPECT_EQ(eq::match_preset(near), -1);
}

TEST(EqSoftLimit, KneeAndCeiling) {
  EXPECT_EQ(eq::soft_limit(0.891f), 0.891f);
  EXPECT_EQ(eq::soft_limit(-0.5f), -0.5f);
  EXPECT_NEAR(eq::soft_limit(1.0f), 0.9740137f, 1e-6);
  EXPECT_NEAR(eq::soft_limit(-1.0f), -0.9740137f, 1e-6);
  EXPECT_NEAR(eq::soft_limit(1.5f), 0.999997f, 1e-6);
  EXPECT_EQ(eq::soft_limit(2.0f), 1.0f);
  EXPECT_EQ(eq::soft_limit(100.0f), 1.0f);
  EXPECT_EQ(eq::soft_limit(-INFINITY), -1.0f);
  EXPECT_TRUE(std::isnan(eq::soft_limit(std::nanf(""))));
  // Continuous in value and slope at the knee.
  float above = std::nextafter(0.891f, 1.0f);
  EXPECT_NEAR(eq::soft_limit(above), above, 1e-6);
  EXPECT_NEAR((eq::soft_limit(0.8915f) - eq::soft_limit(0.891f)) / 0.0005f, 1.0f, 0.01f);
}

TEST(EqProcessor, FreshStateAndFormat) {
  eq::Processor p;
  EXPECT_EQ(p.rate, 48000);
  EXPECT_EQ(p.channels, 2);
  EXPECT_EQ(p.preamp_gain, 1);
  for (const auto& b : p.bands) {
    EXPECT_FALSE(b.active);
    EXPECT_EQ(b.b0, 1);
  }
  struct Case {
    float rate;
    int channels;
    float want_rate;
    int want_channels;
  };
  const Case cases[] = {
      {500, 2, 48000, 2},   {999.9f, 2, 48000, 2},   {1000, 2, 1000, 2},  {0, 1, 48000, 1},
      {-44100, 1, 48000, 1}, {NAN, 2, 48000, 2},     {INFINITY, 2, 48000, 2},
      {44100, 0, 44100, 1}, {44100, 12, 44100, 8},   {96000, -3, 96000, 1},
  };
  for (const Case& c : cases) {
    p.set_format(c.rate, c.channels);
    EXPECT_EQ(p.rate, c.want_rate) << c.rate;
    EXPECT_EQ(p.channels, c.want_channels) << c.channels;
  }
}

TEST(EqProcessor, BandsAboveTheRateLimitAreInactive) {
  eq::Processor p;
  eq::Curve loud = curve_of({6, 6, 6, 6, 6, 6, 6, 6, 6, 6}, 0);
  p.set_curve(loud);
  p.set_format(32000, 2);
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(p.bands[i].active) << i;
  EXPECT_FALSE(p.bands[9].active);
  p.set_format(8000, 2);
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(p.bands[i].active) << i;
  for (int i = 7; i < 10; ++i) EXPECT_FALSE(p.bands[i].active) << i;
  // The drawn curve ignores the same bands.
  eq::Curve only16k{};
  only16k.band[9] = 12;
  EXPECT_EQ(eq::response_db(only16k, 32000, 15000), 0.0f);
  EXPECT_GT(eq::response_db(only16k, 48000, 16000), 11.9f);
}

TEST(EqProcessor, FlatCurvePassesBitExactBelowTheKnee) {
  eq::Processor p;
  p.set_format(44100, 2);
  p.set_curve(eq::Curve{});
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-0.891f, 0.891f);
  std::vector<float> x(2 * 4096);
  for (float& v : x) v = dist(rng);
  x[0] = 0.891f;
  x[1] = -0.891f;
  x[2] = 1.0f;
  x[3] = -3.0f;
  std::vector<float> y = x;
  p.process(y.data(), 4096);
  for (size_t i = 4; i < x.size(); ++i) ASSERT_EQ(y[i], x[i]) << i;
  EXPECT_EQ(y[0], 0.891f);
  EXPECT_EQ(y[1], -0.891f);
  EXPECT_EQ(y[2], eq::soft_limit(1.0f));
  EXPECT_EQ(y[3], eq::soft_limit(-3.0f));
  p.process(y.data(), 0);
  p.process(y.data(), -5);
}

TEST(EqProcessor, StateSurvivesCurveChangesAndResetClearsIt) {
  eq::Curve c = eq::preset_curve(2);
  auto run = [&](eq::Processor& p, int frames, bool impulse) {
    std::vector<float> x(2 * frames, 0.0f);
    if (impulse) x[0] = x[1] = 0.25f;
    p.process(x.data(), frames);
    return x;
  };
  eq::Processor a, b, fresh;
  for (eq::Processor* p : {&a, &b, &fresh}) {
    p->set_format(48000, 2);
    p->set_curve(c);
  }
  run(a, 64, true);
  run(b, 64, true);
  b.set_curve(c);  // same curve again: the ringing must go on undisturbed
  EXPECT_EQ(run(a, 256, false), run(b, 256, false));
  b.reset();
  EXPECT_EQ(run(b, 256, true), run(fresh, 256, true));
}

TEST(EqProcessor, ChannelsOfTheInterleaveAreIndependent) {
  eq::Curve c = eq::preset_curve(4);
  eq::Processor multi, mono;
  multi.set_format(44100, 3);
  multi.set_curve(c);
  mono.set_format(44100, 1);
  mono.set_curve(c);
  const int n = 512;
  std::vector<float> x(3 * n, 0.0f), m(n, 0.0f);
  x[1] = m[0] = 0.3f;
  multi.process(x.data(), n);
  mono.process(m.data(), n);
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(x[3 * i], 0.0f);
    ASSERT_EQ(x[3 * i + 1], m[i]);
    ASSERT_EQ(x[3 * i + 2], 0.0f);
  }
}

// The filtering applied is the curve that is drawn, at every rate a file can have.
TEST(EqResponse, ProcessorMatchesTheDrawnCurve) {
  const float rates[] = {1000, 8000, 22050, 44100, 48000, 96000};
  const int presets[] = {0, 2, 3, 5, 9};
  for (float rate : rates) {
    for (int pi : presets) {
      eq::Curve c = eq::preset_curve(pi);
      const float amp = 0.01f;
      std::vector<float> h = impulse_response(c, rate, 1 << 15, amp);
      for (double frac : {0.001, 0.003, 0.01, 0.02, 0.05, 0.1, 0.2, 0.3, 0.44}) {
        double f = frac * rate;
        double want = eq::response_db(c, rate, float(f));
        ASSERT_NEAR(measured_db(h, amp, rate, f), want, 0.01) << rate << " Hz, preset " << pi << ", " << f;
      }
    }
  }
}

TEST(EqResponse, FlatCurveAndTinyBands) {
  eq::Curve c{};
  c.preamp = -2;
  for (float f : {10.f, 31.f, 1000.f, 15000.f, 23999.f}) EXPECT_FLOAT_EQ(eq::response_db(c, 48000, f), -2.0f);
  c.band[5] = 0.005f;
  EXPECT_EQ(eq::response_db(c, 48000, 1000), -2.0f);
  c.band[5] = 6;
  EXPECT_NEAR(eq::response_db(c, 48000, 1000), 4.0f, 1e-4);
}

// The same biquads evaluated by scipy.signal.freqz.
TEST(EqResponse, AgreesWithScipyFreqz) {
  std::string py = find_scipy_python();
  if (py.empty()) GTEST_SKIP() << "python3 with scipy not available";
  const testutil::TempDir dir;
  const std::string script = dir.path() + "/freqz.py";
  {
    std::ofstream s(script);
    s << "import sys\nimport numpy as np\nimport scipy.signal as sg\n"
         "centres = [31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000]\n"
         "for line in sys.stdin:\n"
         "    rate, preamp, gains, freqs = line.split()\n"
         "    rate = float(rate); preamp = float(preamp)\n"
         "    gains = [float(v) for v in gains.split(',')]\n"
         "    freqs = np.array([float(v) for v in freqs.split(',')])\n"
         "    total = np.full(len(freqs), preamp)\n"
         "    for f0, g in zip(centres, gains):\n"
         "        if abs(g) < 0.01 or not f0 < 0.45 * rate: continue\n"
         "        A = 10 ** (g / 40); w0 = 2 * np.pi * f0 / rate\n"
         "        alpha = np.sin(w0) / float(np.float32(2.82))\n"
         "        b = [1 + alpha * A, -2 * np.cos(w0), 1 - alpha * A]\n"
         "        a = [1 + alpha / A, -2 * np.cos(w0), 1 - alpha / A]\n"
         "        w, h = sg.freqz(b, a, worN=freqs, fs=rate)\n"
         "        total += 20 * np.log10(np.maximum(np.abs(h), 1e-9))\n"
         "    print(' '.join(repr(float(v)) for v in total))\n";
  }
  struct Case {
    float rate;
    int preset;
    std::vector<float> freqs;
  };
  std::vector<Case> cases = {{48000, 0, {}}, {44100, 5, {}}, {32000, 3, {}}, {8000, 2, {}}, {1000, 9, {}}};
  {
    std::ofstream in(dir.path() + "/cases.txt");
    in.precision(9);
    for (Case& c : cases) {
      eq::Curve curve = eq::preset_curve(c.preset);
      for (double f = 10; f < c.rate / 2; f *= 1.37) c.freqs.push_back(float(f));
      in << c.rate << " " << curve.preamp << " ";
      for (int i = 0; i < 10; ++i) in << (i ? "," : "") << curve.band[i];
      in << " ";
      for (size_t i = 0; i < c.freqs.size(); ++i) in << (i ? "," : "") << c.freqs[i];
      in << "\n";
    }
  }
  int status;
  std::istringstream out(
      run_command(py + " '" + script + "' < '" + dir.path() + "/cases.txt' 2>&1", &status));
  ASSERT_EQ(status, 0) << out.str();
  for (const Case& c : cases) {
    eq::Curve curve = eq::preset_curve(c.preset);
    for (float f : c.freqs) {
      double want;
      ASSERT_TRUE(out >> want) << out.str();
      EXPECT_NEAR(eq::response_db(curve, c.rate, f), want, 1e-3) << c.rate << " Hz, preset " << c.preset << ", " << f;
    }
  }
}

// The processed signal against sox's own peaking equaliser with the same centres, Q and gains.
TEST(EqProcessor, AgreesWithSoxEqualizer) {
  int status;
  run_command("sox --version >/dev/null 2>&1", &status);
  if (status != 0) GTEST_SKIP() << "sox not available";
  const testutil::TempDir dir;
  const int rate = 44100, n = 22050;
  std::vector<float> x(n);
  std::mt19937 rng(3);
  std::normal_distribution<float> noise(0.0f, 0.02f);
  for (float& v : x) v = noise(rng);
  {
    std::ofstream f(dir.path() + "/in.raw", std::ios::binary);
    f.write(reinterpret_cast<const char*>(x.data()), n * sizeof(float));
  }
  eq::Curve curve = eq::preset_curve(5);
  std::ostringstream cmd;
  cmd << "sox -D -t f32 -r " << rate << " -c 1 '" << dir.path() << "/in.raw' -t f32 '" << dir.path()
      << "/out.raw'";
  for (int i = 0; i < 10; ++i) cmd << " equalizer " << eq::kFreq[i] << " 1.41q " << curve.band[i];
  cmd << " gain " << curve.preamp << " 2>&1";
  std::string log = run_command(cmd.str(), &status);
  ASSERT_EQ(status, 0) << log;
  std::vector<float> ref(n, 0.0f);
  {
    std::ifstream f(dir.path() + "/out.raw", std::ios::binary);
    f.read(reinterpret_cast<char*>(ref.data()), n * sizeof(float));
    ASSERT_EQ(f.gcount(), std::streamsize(n * sizeof(float)));
  }
  eq::Processor p;
  p.set_format(rate, 1);
  p.set_curve(curve);
  std::vector<float> y = x;
  p.process(y.data(), n);
  float peak = 0;
  for (int i = 0; i < n; ++i) {
    peak = std::max(peak, std::fabs(y[i]));
    ASSERT_NEAR(y[i], ref[i], 2e-6) << i;
  }
  ASSERT_LT(peak, 0.891f);  // the soft limiter stayed out of the comparison
}

}  // namespace
