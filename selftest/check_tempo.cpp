// Tempo section: detection on click tracks, drum patterns, silence and a kick track, and the
// tempo change in both modes.
#include <algorithm>
#include <cmath>
#include <random>

#include "core/ops.h"
#include "selftest/sections.h"
#include "core/test_signals.h"

namespace selftest {
using namespace test_signals;

void test_bpm() {
  constexpr int kRate = 44100;
  heading("Tempo:\n");

  for (double bpm : {72.0, 98.0, 120.0, 128.0, 140.0, 174.0}) {
    const ops::Tempo t = ops::detect_bpm(click_track(bpm), kRate);
    // Above 160 BPM half the tempo counts when the alternative names the true one.
    const bool ok =
        std::fabs(t.bpm - bpm) < 0.6 ||
        (bpm > 160 && std::fabs(2 * t.bpm - bpm) < 1.2 && std::fabs(t.alt_bpm - bpm) < 1.2);
    check(ok, strf("Klickspur %.0f BPM erkannt als %.1f BPM (Sicherheit %.2f)", bpm, t.bpm,
                   t.confidence));
  }

  {
    const Channels silence(2, std::vector<float>(441000, 0.0f));
    check(ops::detect_bpm(silence, kRate).bpm == 0.0f, "Stille: kein Tempo");
  }

  std::mt19937 rng(7);
  for (const Pattern& p : patterns()) {
    const ops::Tempo t = ops::detect_bpm(drum_pattern(p, rng), kRate);
    const bool ok =
        std::fabs(t.bpm - p.bpm) < 1 || (p.alt_bpm > 0 && std::fabs(t.bpm - p.alt_bpm) < 1);
    check(ok, strf("%s %.0f BPM erkannt als %.1f BPM (oder %.1f, Sicherheit %.2f)", p.name, p.bpm,
                   t.bpm, t.alt_bpm, t.confidence));
  }

  {
    const ops::Tempo t = ops::detect_bpm(kick_track(), kRate);
    double worst = 0;
    for (int64_t p : t.kicks) {
      const double beats = static_cast<double>(p) / 22050;
      worst = std::max(worst, 500 * std::fabs(beats - std::round(beats)));
    }
    const size_t n = t.kicks.size();
    check(n >= 38 && n <= 41 && worst <= 5,
          strf("Bassdrum: %zu Schlaege erkannt (Soll 39–40), groesste Abweichung %.1f ms (≤ 5)", n,
               worst));
  }

  {
    Channels audio = kick_track();
    ops::change_tempo(audio, kRate, 0.9375, true);
    const ops::Tempo t = ops::detect_bpm(audio, kRate);
    const double amp = local_amp(audio[0], kRate, 220);
    const double seconds = static_cast<double>(audio[0].size()) / kRate;
    check(std::fabs(t.bpm - 128) < 0.8 && std::fabs(seconds - 18.75) < 0.01 && amp > 0.085 &&
              amp < 0.115,
          strf("Tempo 120 → 128 (Tonhoehe bleibt): %.1f BPM, Laenge %.3f s, 220 Hz Pegel %.3f "
               "(Soll 0,1)",
               t.bpm, seconds, amp));
  }

  {
    Channels audio = kick_track();
    ops::change_tempo(audio, kRate, 0.9375, false);
    const ops::Tempo t = ops::detect_bpm(audio, kRate);
    const double moved = goertzel_amp(audio[0], kRate, 704.0 / 3, 4410);  // 220 Hz * 128 / 120
    const double left = goertzel_amp(audio[0], kRate, 220, 4410);
    check(std::fabs(t.bpm - 128) < 0.8 && moved > 0.08 && left < 0.02,
          strf("Tempo 120 → 128 (Plattenspieler): %.1f BPM, Ton 234,7 Hz %.3f, 220 Hz %.3f", t.bpm,
               moved, left));
  }
}

}  // namespace selftest
