// Band-limited resampling: a Kaiser-windowed sinc (beta 10, 32 zero crossings) read from a table
// with linear interpolation; one worker thread per channel, progress polled by the caller.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <system_error>
#include <thread>

#include "core/dsp.h"
#include "core/ops_tempo.h"

namespace ops {
namespace {

constexpr int kPerCrossing = 512;
constexpr int kCrossings = 32;
constexpr int kTableSize = kPerCrossing * kCrossings + 2;
constexpr int64_t kChunk = 16384;

struct SincTable {
  float v[kTableSize];
  SincTable() {
    const double norm = dsp::bessel_i0(10, 49);
    for (int k = 0; k < kTableSize; ++k) {
      const double x = static_cast<double>(k) / kPerCrossing;
      if (x >= kCrossings) {
        v[k] = 0;
        continue;
      }
      const double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
      const double arg = 1 - (x / kCrossings) * (x / kCrossings);
      const double root = arg > 0 ? std::sqrt(arg) : 0;
      v[k] = static_cast<float>(sinc * dsp::bessel_i0(10 * root, 49) / norm);
    }
  }
};

const SincTable& table() {
  static const SincTable kTable;
  return kTable;
}

struct Shared {
  std::atomic<int64_t> progress{0};
  std::atomic<int> finished{0};
  std::atomic<bool> cancel{false};
};

void convert(const std::vector<float>& in, std::vector<float>& out, int from_rate, int to_rate,
             double cutoff, double half_width, Shared& shared) {
  const float* t = table().v;
  const int64_t n = static_cast<int64_t>(in.size());
  const int64_t out_len = static_cast<int64_t>(out.size());
  for (int64_t i = 0; i < out_len; ++i) {
    if (i % kChunk == 0) {
      if (shared.cancel.load(std::memory_order_relaxed)) break;
      shared.progress += std::min(out_len - i, kChunk);
    }
    const int64_t num = i * from_rate;
    const double p = static_cast<double>(num / to_rate) + static_cast<double>(num % to_rate) / to_rate;
    const int64_t lo = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(p - half_width)));
    const int64_t hi = std::min<int64_t>(n - 1, static_cast<int64_t>(std::floor(p + half_width)));
    double sum = 0;
    for (int64_t j = lo; j <= hi; ++j) {
      const double x = std::fabs(p - static_cast<double>(j)) * cutoff * kPerCrossing;
      const int64_t k = static_cast<int64_t>(x);
      if (k + 1 >= kTableSize) continue;
      const float weight = t[k] + static_cast<float>(x - static_cast<double>(k)) * (t[k + 1] - t[k]);
      sum += weight * in[j];
    }
    out[i] = static_cast<float>(sum * cutoff);
  }
  shared.finished += 1;
}

}  // namespace

bool resample(Channels& channels, int from_rate, int to_rate, const Progress& progress) {
  if (from_rate == to_rate || channels.empty() || from_rate < 1 || to_rate < 1) return true;
  const size_t n = channels[0].size();
  for (const auto& ch : channels)
    if (ch.size() != n) return false;  // refuse rather than read past a shorter channel
  const int64_t out_len = std::llround(static_cast<double>(n) * to_rate / from_rate);
  const double ratio = static_cast<double>(to_rate) / from_rate;
  const double cutoff = ratio < 1 ? 0.97 * ratio : 0.97;
  const double half_width = 32 / cutoff;
  table();

  Channels out(channels.size(), std::vector<float>(static_cast<size_t>(out_len)));
  Shared shared;
  std::vector<std::thread> workers;
  try {
    for (size_t c = 0; c < channels.size(); ++c)
      workers.emplace_back(convert, std::cref(channels[c]), std::ref(out[c]), from_rate, to_rate,
                           cutoff, half_width, std::ref(shared));
  } catch (const std::system_error&) {
    shared.cancel = true;
    for (auto& w : workers) w.join();
    return false;
  }
  const double total = static_cast<double>(std::max<int64_t>(1, out_len * static_cast<int64_t>(channels.size())));
  while (shared.finished.load() < static_cast<int>(workers.size())) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    if (progress && !progress(std::min(static_cast<double>(shared.progress.load()) / total, 1.0)))
      shared.cancel = true;
  }
  for (auto& w : workers) w.join();
  if (shared.cancel) return false;
  channels = std::move(out);
  return true;
}

}  // namespace ops
