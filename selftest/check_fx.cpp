// Effect and noise-reduction sections: the four effect units rendered offline (stability at low
// rates, latency compensation, full-scale noise, a pitch preset, an equaliser boost) and the
// spectral noise reducer with and without a profile.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "core/ops.h"
#include "core/test_signals.h"
#include "effects/denoise.h"
#include "effects/fxchain.h"
#include "selftest/sections.h"

namespace selftest {
using namespace test_signals;
namespace {

// Largest magnitude over all channels; a sample that is not finite counts as 99.
float peak_of(const Channels& audio, bool* finite = nullptr) {
  float peak = 0;
  bool all_finite = true;
  for (const auto& ch : audio)
    for (float s : ch) {
      if (!std::isfinite(s)) {
        all_finite = false;
        peak = std::max(peak, 99.0f);
      } else {
        peak = std::max(peak, std::fabs(s));
      }
    }
  if (finite) *finite = all_finite;
  return peak;
}

// Normal values by the polar method over MT19937, deterministic on every platform.
struct Gauss {
  std::mt19937 rng;
  bool have_saved = false;
  float saved = 0;
  explicit Gauss(uint32_t seed) : rng(seed) {}
  float next() {
    if (have_saved) {
      have_saved = false;
      return saved;
    }
    float x, y, r;
    do {
      x = 2 * uniform(rng) - 1;
      y = 2 * uniform(rng) - 1;
      r = x * x + y * y;
    } while (r > 1 || r == 0);
    const float m = std::sqrt(-2 * std::log(r) / r);
    saved = x * m;
    have_saved = true;
    return y * m;
  }
};

double rms_db(const std::vector<float>& x, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
  return 20 * std::log10(std::sqrt(sum / static_cast<double>(to - from)));
}

std::vector<float> slice(const std::vector<float>& x, size_t from, size_t to) {
  return std::vector<float>(x.begin() + static_cast<std::ptrdiff_t>(from),
                            x.begin() + static_cast<std::ptrdiff_t>(to));
}

}  // namespace

void test_fx() {
  heading("Effekte:\n");
  for (int kind = 0; kind < 4; ++kind) {
    Channels at48 = tone(2, 144000, 48000, 200, 0.1f);
    fxchain::render(kind, fxchain::Params(), at48, 48000);
    const float peak48 = peak_of(at48);
    float peak_low = 0;
    for (int rate : {8000, 11025, 16000}) {
      Channels low = tone(2, 3 * static_cast<size_t>(rate), rate, 200, 0.1f);
      fxchain::render(kind, fxchain::Params(), low, rate);
      peak_low = std::max(peak_low, peak_of(low));
    }
    check(peak_low < 1.3f * peak48 + 0.01f,
          strf("Geraet %d stabil bei 8/11/16 kHz (Spitze %f, bei 48 kHz %f)", kind, peak_low,
               peak48));
  }

  {
    fxchain::Params p;
    p.lim = lim::clean_params();
    Channels impulse(2, std::vector<float>(24000, 0.0f));
    impulse[0][10000] = impulse[1][10000] = 0.5f;
    fxchain::render(fxchain::Kind::limiter, p, impulse, 48000);
    const auto& x = impulse[0];
    size_t at = 0;
    for (size_t i = 1; i < x.size(); ++i)
      if (std::fabs(x[i]) > std::fabs(x[at])) at = i;
    check(at == 10000, strf("Limiter: Laufzeit ausgeglichen (Impuls bei %zu, Soll 10000)", at));
  }

  for (int kind = 0; kind < 4; ++kind) {
    Channels noise = ops::generate(ops::Wave::white, 2, 48000, 96000, 0, 0);
    const bool done = fxchain::render(kind, fxchain::Params(), noise, 48000);
    bool finite = true;
    const float peak = peak_of(noise, &finite);
    check(done && finite && peak <= 1.0f, std::string(fxchain::kind_key(kind)) +
                                              strf(": Rauschen 0 dBFS → endlich, Spitze %f", peak));
  }

  {
    fxchain::Params p;
    const int index = fxs::find_preset("preset_helium");
    if (index >= 0) p.fxs = fxs::presets()[static_cast<size_t>(index)].params;
    Channels audio = tone(2, 48000, 48000, 440, 0.3f);
    fxchain::render(fxchain::Kind::studio, p, audio, 48000);
    const double a659 = goertzel_amp(audio[0], 48000, 659.26, 4800);
    const double a440 = goertzel_amp(audio[0], 48000, 440, 4800);
    check(index >= 0 && a659 > 0.15 && a440 < 0.02, "RE-Zizevi Helium: 440 → 659 Hz");
  }

  {
    fxchain::Params p;
    p.eq = eq::Curve{};
    p.eq.band[1] = 6;
    Channels audio(2, std::vector<float>(48000));
    for (size_t i = 0; i < 48000; ++i) {
      const double t = static_cast<double>(i);
      audio[0][i] = audio[1][i] =
          static_cast<float>(std::sin(2 * std::numbers::pi * 62.5 * t / 48000) +
                             std::sin(2 * std::numbers::pi * 4000 * t / 48000)) *
          0.1f;
    }
    fxchain::render(fxchain::Kind::eq, p, audio, 48000);
    const double g62 = 20 * std::log10(goertzel_amp(audio[0], 48000, 62.5, 9600) / 0.1);
    const double g4k = 20 * std::log10(goertzel_amp(audio[0], 48000, 4000, 9600) / 0.1);
    check(std::fabs(g62 - 6) < 0.6 && std::fabs(g4k) < 0.3,
          strf("EQ +6 dB bei 62 Hz: %f / %f dB", g62, g4k));
  }
}

void test_denoise() {
  heading("Rauschentferner:\n");
  constexpr int kRate = 44100;
  constexpr size_t kFrames = 441000, kLead = 88200;  // 10 s, the first 2 s noise alone
  Channels clean(2, std::vector<float>(kFrames, 0.0f));
  {
    Channels t = tone(2, kFrames, kRate, 440, 0.3f);
    for (int c = 0; c < 2; ++c)
      std::copy(t[c].begin() + kLead, t[c].end(), clean[c].begin() + kLead);
  }
  Channels noisy = clean;
  Gauss gauss(11);
  for (size_t i = 0; i < kFrames; ++i)
    for (int c = 0; c < 2; ++c) noisy[c][i] += 0.03f * gauss.next();

  {
    Channels copy = noisy;
    dn::render(copy, kRate, dn::Params{18, 6, 3, 120, false}, nullptr);
    float d = 0;
    for (size_t i = 0; i < kFrames; ++i) d = std::max(d, std::fabs(copy[0][i] - noisy[0][i]));
    check(d < 1e-4f, strf("Ohne Profil unveraendert (groesste Abweichung %.1e)", d));
  }

  const Channels noise_only = {slice(noisy[0], 0, kLead), slice(noisy[1], 0, kLead)};
  const std::shared_ptr<const dn::Profile> profile = dn::make_profile(noise_only, kRate, false);
  check(profile != nullptr, "Rauschprofil aus 2 s Rauschen");

  constexpr size_t kToneFrom = 176400, kToneTo = 396900;  // 4 s to 9 s
  {
    Channels copy = noisy;
    dn::render(copy, kRate, dn::Params{24, 6, 3, 120, false}, profile);
    const double in = rms_db(noisy[0], 22050, 79380), out = rms_db(copy[0], 22050, 79380);
    check(in - out >= 15,
          strf("Rauschen %.1f dB → %.1f dB (Soll mindestens 15 dB weniger)", in, out));

    const double amp = local_amp(slice(copy[0], kToneFrom, kToneTo), kRate, 440);
    double sum = 0;
    for (size_t i = kToneFrom; i < kToneTo; ++i) {
      const double e = static_cast<double>(copy[0][i]) - clean[0][i];
      sum += e * e;
    }
    const double dev = std::sqrt(sum / static_cast<double>(kToneTo - kToneFrom));
    check(
        std::fabs(20 * std::log10(amp / 0.3)) < 1 && dev < 0.015,
        strf("Ton 440 Hz bleibt: Pegel %.3f (Soll 0,3), Abweichung zum sauberen Ton %.4f (Rauschen "
             "war 0,03)",
             amp, dev));
  }
  {
    Channels copy = noisy;
    dn::render(copy, kRate, dn::Params{24, 6, 3, 120, true}, profile);
    const double amp = local_amp(slice(copy[0], kToneFrom, kToneTo), kRate, 440);
    check(amp < 0.02, strf("Nur Entferntes: Ton 440 Hz fast weg (%.3f)", amp));
  }
}

}  // namespace selftest
