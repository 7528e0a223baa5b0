// Offline render of every effect kind over 10 minutes of 48 kHz stereo (real-time factor), the
// noise reducer's speed and its noise reduction beside sox noiseprof/noisered on the same noisy
// tone (printed once at start, for orientation), and the worst live block against the 21.3 ms
// that a 1024-frame block lasts at 48 kHz.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "core/test_signals.h"
#include "effects/denoise.h"
#include "effects/fxchain.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Two tones plus Gaussian noise of sigma 0.05. The seed is fixed, so each run processes the same
// samples. The generator carries on from the first channel to the second, so their noise differs.
Channels music_like(int rate, double seconds) {
  const size_t n = static_cast<size_t>(rate * seconds);
  Channels c(2, std::vector<float>(n));
  test_signals::add_tone(c, rate, 220, 0.3f);
  test_signals::add_tone(c, rate, 3300, 0.1f);
  std::mt19937 rng(1);
  std::normal_distribution<float> d(0.0f, 0.05f);
  for (auto& ch : c)
    for (float& v : ch) v += d(rng);
  return c;
}

// Built on first use and then shared. Each channel holds 48000 * 600 = 28.8 million floats, so the
// pair takes about 230 MB, and so does each copy a benchmark makes.
const Channels& ten_minutes() {
  static const Channels c = music_like(48000, 600);
  return c;
}

// Times only the render call with its own clock. The time column also includes copying the input,
// and in the first run generating it, so read rt_factor for speed: a render that took 2 s gives
// 600 / 2 = 300.
void BM_Render(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  double took = 0;
  for (auto _ : state) {
    Channels c = ten_minutes();
    const auto t0 = Clock::now();
    fxchain::render(kind, fxchain::Params{}, c, 48000);
    took += seconds_since(t0);
    benchmark::DoNotOptimize(c[0].data());
  }
  state.SetLabel(fxchain::kind_key(kind));
  state.counters["rt_factor"] = 600.0 * static_cast<double>(state.iterations()) / took;
}

void BM_DenoiseRender(benchmark::State& state) {
  const Channels& src = ten_minutes();
  // The profile comes from the first 2 s (96000 frames) of the same material, tones included. That
  // is enough here because this benchmark reports speed alone.
  const Channels noise{{src[0].begin(), src[0].begin() + 96000}, {src[1].begin(), src[1].begin() + 96000}};
  const auto profile = dn::make_profile(noise, 48000, false);
  double took = 0;
  for (auto _ : state) {
    Channels c = src;
    const auto t0 = Clock::now();
    dn::render(c, 48000, dn::Params{24, 6, 3, 120, false}, profile);
    took += seconds_since(t0);
    benchmark::DoNotOptimize(c[0].data());
  }
  state.counters["rt_factor"] = 600.0 * static_cast<double>(state.iterations()) / took;
}

// 60 s through a live chain in 1024-frame blocks, both channels, as the playback thread runs it.
void BM_LiveWorstBlock(benchmark::State& state) {
  // Kind -1 selects the noise reducer, which needs a unit prepared with a profile; 0 and up are
  // built from the kind alone.
  const int kind = static_cast<int>(state.range(0));
  const Channels src = music_like(48000, 60);
  std::vector<float> inter(2 * src[0].size());
  for (size_t i = 0; i < src[0].size(); ++i) inter[2 * i] = src[0][i], inter[2 * i + 1] = src[1][i];
  const auto profile = dn::make_profile(Channels{std::vector<float>(src[0].begin(), src[0].begin() + 96000)}, 48000, false);
  double worst = 0, total = 0;
  long blocks = 0;
  for (auto _ : state) {
    // A new chain for each pass, so no filter or delay state carries over from the pass before.
    std::unique_ptr<fxchain::Live> live;
    if (kind >= 0) {
      live = std::make_unique<fxchain::Live>(kind, 48000.0f);
    } else {
      auto u = std::make_unique<dn::Unit>(48000.0f);
      // The settings and profile go in before the move below, which leaves u empty.
      u->set_dn(dn::Params{24, 6, 3, 120, false}, profile);
      live = std::make_unique<fxchain::Live>(kind, std::move(u));
    }
    live->set(fxchain::Params{});
    // The chain gets a writable buffer, so each pass starts from a fresh copy of the input.
    std::vector<float> v = inter;
    // Whole blocks only: 2880000 / 1024 gives 2812 blocks, and the last 512 frames are left out.
    // The worst and total times run on across all passes.
    for (size_t at = 0; at + 1024 <= src[0].size(); at += 1024) {
      const auto t0 = Clock::now();
      live->process(v.data() + 2 * at, 1024);
      const double ms = seconds_since(t0) * 1000;
      worst = std::max(worst, ms);
      total += ms;
      ++blocks;
    }
    benchmark::DoNotOptimize(v.data());
  }
  state.SetLabel(kind >= 0 ? fxchain::kind_key(kind) : "dn");
  state.counters["worst_block_ms"] = worst;
  state.counters["mean_block_ms"] = total / static_cast<double>(std::max(1L, blocks));
  state.counters["deadline_ms"] = 1024 * 1000.0 / 48000;
}

// --- the noise figures beside sox -------------------------------------------------------------

// 20 s at 44.1 kHz stereo: 2 s of Gaussian noise (sigma 0.03), then a 440 Hz tone at 0.3 over it.
struct NoisyTone {
  static constexpr int kRate = 44100;
  // Two seconds at kRate. The frame ranges in measure and the 2 s noise profiles are written as
  // plain numbers that depend on this layout, so change them together.
  static constexpr size_t kFrames = 882000, kToneStart = 88200;
  Channels clean, noisy;
  NoisyTone() {
    Channels tone(2, std::vector<float>(kFrames - kToneStart));
    test_signals::add_tone(tone, kRate, 440, 0.3f);
    clean.assign(2, std::vector<float>(kFrames, 0.0f));
    for (int c = 0; c < 2; ++c) std::copy(tone[c].begin(), tone[c].end(), clean[c].begin() + kToneStart);
    noisy = clean;
    std::mt19937 rng(11);
    std::normal_distribution<float> d(0.0f, 0.03f);
    for (size_t i = 0; i < kFrames; ++i)
      for (auto& ch : noisy) ch[i] += d(rng);
  }
};

// Level in dB of frames from up to, not including, to; the range must not be empty. The floor
// turns digital silence into -300 dB instead of minus infinity. Noise of sigma 0.03 reads about
// -30.5 dB.
double rms_db(const std::vector<float>& x, size_t from, size_t to) {
  double s = 0;
  for (size_t i = from; i < to; ++i) s += double(x[i]) * x[i];
  return 10 * std::log10(std::max(s / double(to - from), 1e-30));
}

// noise_db is how far the noise fell, tone_db the tone's level against its original 0.3 (0 is
// unchanged), and deviation a linear RMS error.
struct Figures {
  double noise_db, tone_db, deviation, seconds;
};

// Uses the first channel only. Noise is compared from 0.5 s to 1.8 s, before the tone starts; the
// tone is judged from 4 s to 19 s, clear of its onset and of the end of the file.
Figures measure(const NoisyTone& t, const Channels& out, double seconds) {
  Figures f{};
  f.noise_db = rms_db(t.noisy[0], 22050, 79380) - rms_db(out[0], 22050, 79380);
  const std::vector<float> part(out[0].begin() + 176400, out[0].begin() + 837900);
  // A tone halved to 0.15 reads about -6.02 dB. The floor keeps the logarithm finite if the tone
  // is gone.
  f.tone_db = 20 * std::log10(std::max(test_signals::local_amp(part, NoisyTone::kRate, 440), 1e-12) / 0.3);
  double dev = 0;
  for (size_t i = 176400; i < 837900; ++i) dev += std::pow(double(out[0][i]) - t.clean[0][i], 2);
  f.deviation = std::sqrt(dev / (837900 - 176400));
  f.seconds = seconds;
  return f;
}

bool write_raw(const std::string& path, const Channels& c, size_t frames) {
  std::ofstream o(path, std::ios::binary);
  for (size_t i = 0; i < frames; ++i)
    for (const auto& ch : c) o.write(reinterpret_cast<const char*>(&ch[i]), sizeof(float));
  return bool(o);
}

// A file that ends early still counts as read once it has given one full frame; the rest stays
// zero. An absent or empty file returns false.
bool read_raw(const std::string& path, Channels* c, size_t frames) {
  std::ifstream in(path, std::ios::binary);
  c->assign(2, std::vector<float>(frames, 0.0f));
  for (size_t i = 0; i < frames; ++i)
    for (auto& ch : *c)
      if (!in.read(reinterpret_cast<char*>(&ch[i]), sizeof(float))) return i > 0;
  return true;
}

void print_noise_figures() {
  const NoisyTone t;
  const double audio_s = double(NoisyTone::kFrames) / NoisyTone::kRate;
  std::printf("Noisy 440 Hz tone, 20 s at 44.1 kHz stereo, noise sigma 0.03; profile from its first 2 s\n");
  std::printf("%-28s %14s %12s %14s %10s\n", "", "noise down dB", "tone dB", "dev to clean", "rt factor");
  auto row = [&](const char* who, const Figures& f) {
    std::printf("%-28s %14.1f %12.2f %14.4f %10.0f\n", who, f.noise_db, f.tone_db, f.deviation, audio_s / f.seconds);
  };

  const Channels noise{{t.noisy[0].begin(), t.noisy[0].begin() + 88200}, {t.noisy[1].begin(), t.noisy[1].begin() + 88200}};
  const auto profile = dn::make_profile(noise, NoisyTone::kRate, false);
  for (float reduction : {12.0f, 24.0f}) {
    Channels c = t.noisy;
    const auto t0 = Clock::now();
    dn::render(c, NoisyTone::kRate, dn::Params{reduction, 6, 3, 120, false}, profile);
    char who[64];
    std::snprintf(who, sizeof who, "dn::render, %.0f dB", reduction);
    // The elapsed time is taken as an argument, before measure starts its analysis, so that work
    // is not counted.
    row(who, measure(t, c, seconds_since(t0)));
  }

  const testutil::TempDir tmp;
  if (std::system("command -v sox >/dev/null 2>&1") != 0) {
    std::printf("sox noisered: sox not found\n");
    return;
  }
  const std::string d = tmp.path(), in = d + "/in.f32", prof = d + "/noise.prof",
                    out = d + "/out.f32";
  // Raw floats carry no header, so sox needs type, rate and channels spelled out for both input
  // and output.
  const std::string fmt = " -t f32 -r 44100 -c 2 ";
  write_raw(in, t.noisy, NoisyTone::kFrames);
  const std::string mk = "sox" + fmt + in + " -n trim 0 2 noiseprof " + prof + " 2>/dev/null";
  if (std::system(mk.c_str()) != 0) {
    std::printf("sox noiseprof failed\n");
    return;
  }
  for (const char* amount : {"0.21", "0.5"}) {
    const std::string run = "sox" + fmt + in + fmt + out + " noisered " + prof + " " + amount + " 2>/dev/null";
    const auto t0 = Clock::now();
    const bool ok = std::system(run.c_str()) == 0;
    const double took = seconds_since(t0);
    Channels c;
    // The exit status is checked first because both amounts write to the same path, and a failed
    // run could leave the earlier result there.
    if (!ok || !read_raw(out, &c, NoisyTone::kFrames)) {
      std::printf("sox noisered %s failed\n", amount);
      continue;
    }
    row(("sox noisered " + std::string(amount)).c_str(), measure(t, c, took));
  }
  std::printf("(sox times include process start and file I/O)\n\n");
}

}  // namespace

// A single iteration, since each one renders ten minutes of audio.
BENCHMARK(BM_Render)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_DenoiseRender)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_LiveWorstBlock)->DenseRange(-1, 3)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Runs before the flags are parsed, so benchmark filters do not affect it.
  print_noise_figures();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
