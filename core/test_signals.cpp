#include "core/test_signals.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace test_signals {
namespace {

constexpr int kRate = 44100;

void add(Channels& buffer, size_t frame, float value) {
  for (auto& ch : buffer) ch[frame] += value;
}

}  // namespace

float uniform(std::mt19937& rng) {
  float u = static_cast<float>(static_cast<double>(rng()) * (1.0 / 4294967296.0));
  if (u >= 1.0f) u = std::nextafter(1.0f, 0.0f);
  return u;
}

void add_tone(Channels& buffer, int rate, double freq_hz, float amp) {
  for (auto& ch : buffer)
    for (size_t i = 0; i < ch.size(); ++i)
      ch[i] += static_cast<float>(
                   std::sin(2 * std::numbers::pi * freq_hz * static_cast<double>(i) / rate)) *
               amp;
}

Channels tone(int channels, size_t frames, int rate, double freq_hz, float amp) {
  Channels buffer(static_cast<size_t>(channels), std::vector<float>(frames, 0.0f));
  add_tone(buffer, rate, freq_hz, amp);
  return buffer;
}

double goertzel_amp(const std::vector<float>& x, int rate, double freq_hz, size_t start) {
  const size_t n = x.size();
  if (start >= n) return 0;
  double re = 0, im = 0;
  for (size_t i = start; i < n; ++i) {
    const double phase = 2 * std::numbers::pi * freq_hz * static_cast<double>(i) / rate;
    re += x[i] * std::cos(phase);
    im += x[i] * std::sin(phase);
  }
  return 2 * std::sqrt(re * re + im * im) / static_cast<double>(n - start);
}

double local_amp(const std::vector<float>& x, int rate, double freq_hz) {
  if (x.size() <= 8192) return 0;
  double sum = 0;
  int windows = 0;
  for (size_t start = 4096; start + 4096 < x.size(); start += 4096) {
    const std::vector<float> block(x.begin() + static_cast<std::ptrdiff_t>(start),
                                   x.begin() + static_cast<std::ptrdiff_t>(start + 4096));
    sum += goertzel_amp(block, rate, freq_hz, 0);
    ++windows;
  }
  return windows ? sum / windows : 0;
}

const std::vector<Pattern>& patterns() {
  static const std::vector<Pattern> kPatterns = {
      {"Hip-Hop", 90, "K......K..K.....", "....S.......S...", "h.h.h.h.h.h.h.h.", 0},
      {"Hip-Hop", 75, "K.........K.....", "....S.......S...", "h.h.h.h.h.h.h.h.", 0},
      {"Hip-Hop", 95, "K..K......K..K..", "....S.......S...", "hhhhhhhhhhhhhhhh", 0},
      {"House", 124, "K...K...K...K...", "....S.......S...", "..o...o...o...o.", 0},
      {"Techno", 128, "K...K...K...K...", "................", "hhohhhohhhohhhoh", 0},
      {"Techno", 140, "K...K...K...K...", "....S.......S...", "h.h.h.h.h.h.h.h.", 0},
      {"Drum'n'Bass", 174, "K.........K.....", "....S.......S...", "h.h.h.h.h.h.h.h.", 87},
  };
  return kPatterns;
}

Channels click_track(double bpm) {
  constexpr size_t kFrames = 1323000;
  Channels buffer(2, std::vector<float>(kFrames, 0.0f));
  uint32_t s = 12345;
  const double step = 60.0 / bpm * kRate;
  for (double start = 0; start < kFrames; start += step) {
    for (int i = 0; i < 1500; ++i) {
      const size_t frame = static_cast<size_t>(start + i);
      if (frame >= kFrames) break;
      s ^= s << 13;
      s ^= s >> 17;
      s ^= s << 5;
      const float v = (static_cast<float>(s) * 2.3283064365386963e-10f - 0.5f) *
                      std::exp(-static_cast<float>(i) / 300.0f) * 1.2f;
      add(buffer, frame, v);
    }
  }
  add_tone(buffer, kRate, 220, 0.05f);
  return buffer;
}

Channels drum_pattern(const Pattern& pattern, std::mt19937& rng) {
  constexpr size_t kFrames = 1323000;
  Channels buffer(2, std::vector<float>(kFrames, 0.0f));
  const double step = 60.0 / pattern.bpm * 0.25 * kRate;
  float v = 0, w = 0;
  for (int c = 0; c * step < kFrames; ++c) {
    const size_t b = static_cast<size_t>(c * step);
    const int k = c % 16;
    if (pattern.kick[k] == 'K') {
      for (size_t g = 0; g <= 11024 && b + g < kFrames; ++g) {
        const double h = static_cast<double>(g) / kRate;
        add(buffer, b + g,
            static_cast<float>(
                std::sin(2 * std::numbers::pi * (2 * (1 - std::exp(-30 * h)) + 45 * h)) *
                (std::exp(-9 * h) * 0.8)));
      }
    }
    if (pattern.snare[k] == 'S') {
      for (size_t g = 0; g <= 7349 && b + g < kFrames; ++g) {
        const float u = uniform(rng);
        add(buffer, b + g,
            static_cast<float>(
                ((2.0 * u - 1) * 0.35 +
                 std::sin(2 * std::numbers::pi * 190 * static_cast<double>(g) / kRate) * 0.25) *
                std::exp(-22.0 * static_cast<double>(g) / kRate)));
      }
    }
    if (pattern.hat[k] == 'h' || pattern.hat[k] == 'o') {
      const int length = pattern.hat[k] == 'h' ? 1764 : 8820;
      size_t frame = b;
      for (int g = 0; g < length && frame < kFrames; ++g, ++frame) {
        const float r = 2 * uniform(rng) - 1;
        const float e = std::exp(-static_cast<float>(g) / (static_cast<float>(length) * 0.25f));
        v = (v + r - w) * 0.6f;
        add(buffer, frame, e * 0.18f * v);
        w = r;
      }
    }
  }
  for (size_t n = 0; n < kFrames; ++n) {
    const double t = static_cast<double>(n) / kRate;
    const long pair = static_cast<long>(t / (120.0 / pattern.bpm));
    const double f = pair % 2 ? 55 : 41.2;
    add(buffer, n, static_cast<float>(std::sin(2 * std::numbers::pi * f * t) * 0.12));
  }
  return buffer;
}

Channels kick_track() {
  constexpr size_t kFrames = 882000;
  Channels buffer(2, std::vector<float>(kFrames, 0.0f));
  for (size_t start = 0; start < kFrames; start += 22050) {
    for (int i = 0; i < 8820 && start + i < kFrames; ++i) {
      const float env = std::exp(-static_cast<float>(i) / 2500.0f) * 0.7f;
      add(buffer, start + i,
          env * static_cast<float>(std::sin(2 * std::numbers::pi * 55 * i / kRate)));
    }
  }
  add_tone(buffer, kRate, 220, 0.1f);
  return buffer;
}

}  // namespace test_signals
