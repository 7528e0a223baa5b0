#include "effects/fxchain.h"

#include <algorithm>
#include <cmath>

namespace fxchain {

namespace {

constexpr int kRenderBlock = kMaxBlock;
// Frames per pass of the live chain: its scratch holds one chunk of both channels, reserved at
// construction, so longer blocks are taken in pieces instead of growing it on the playback thread.
constexpr int kChunk = 1024;
static_assert(kChunk <= kMaxBlock);

// How each engine is wired into the one unit template: its set-up, its slice of the parameters
// and, for the tube and limiter racks, where its gain reduction comes from.
void set_format(eq::Processor& e, float rate) { e.set_format(rate, 2); }
template <class Rack>
void set_format(Rack& rack, float rate) {
  rack.set_format(rate);
}

void take(eq::Processor& e, const Params& p) { e.set_curve(p.eq); }
void take(tube::Rack& rack, const Params& p) { rack.set_params(p.tube); }
void take(lim::Rack& rack, const Params& p) { rack.set_params(p.lim); }
void take(fxs::Rack& rack, const Params& p) { rack.set_params(p.fxs); }

float take_gain_reduction(tube::Rack& rack) {
  tube::Meters m{};
  m.detector_db = -120.0f;
  rack.take_meters(&m);
  return m.gr_db;
}
float take_gain_reduction(lim::Rack& rack) {
  lim::Meters m{};
  rack.take_meters(&m);
  return std::max(m.gr_db[0], m.gr_db[1]);
}
template <class Engine>
float take_gain_reduction(Engine&) {
  return 0.0f;
}

template <class Engine>
class EngineUnit final : public Unit {
 public:
  // The equaliser starts flat (every band the identity, preamp 1), the racks at their defaults.
  explicit EngineUnit(float rate) { set_format(engine_, rate); }
  void set(const Params& p) override { take(engine_, p); }
  void process(float* data, int frames) override { engine_.process(data, frames); }
  int latency() const override {
    if constexpr (requires { engine_.latency(); }) return engine_.latency();
    return 0;
  }
  void reset() override { engine_.reset(); }
  void settle() override {
    if constexpr (requires { engine_.settle(); }) engine_.settle();
  }
  float take_gain_reduction_db() override { return take_gain_reduction(engine_); }

 private:
  Engine engine_;
};

// Single writer (the playback thread), so a load and a store raise the maximum.
void raise(std::atomic<float>& max, float v) {
  if (v > max.load(std::memory_order_relaxed)) max.store(v, std::memory_order_relaxed);
}

// Largest |sample| of one lane; NaN never raises it.
float lane_peak(const float* data, int frames, int lane) {
  float peak = 0.0f;
  for (int i = 0; i < frames; ++i) {
    const float a = std::fabs(data[2 * i + lane]);
    if (a > peak) peak = a;
  }
  return peak;
}

std::atomic<Live*> g_retired{nullptr};

}  // namespace

Params::Params()
    : eq(::eq::standard_curve()),
      tube(::tube::standard_params()),
      lim(::lim::standard_params()),
      fxs(::fxs::standard_params()) {}

const char* kind_key(int kind) {
  switch (kind) {
    case Kind::eq: return "fx.eq";
    case Kind::tube: return "fx.tube";
    case Kind::limiter: return "fx.limiter";
    case Kind::studio: return "fx.studio";
    default: return "";
  }
}

std::unique_ptr<Unit> make(int kind, float rate) {
  switch (kind) {
    case Kind::eq: return std::make_unique<EngineUnit<eq::Processor>>(rate);
    case Kind::tube: return std::make_unique<EngineUnit<tube::Rack>>(rate);
    case Kind::limiter: return std::make_unique<EngineUnit<lim::Rack>>(rate);
    case Kind::studio: return std::make_unique<EngineUnit<fxs::Rack>>(rate);
    default: return nullptr;
  }
}

bool same_length(const Channels& channels) {
  for (const auto& ch : channels)
    if (ch.size() != channels[0].size()) return false;
  return true;
}

bool render_aligned(Channels& channels, int lanes, int block, int64_t latency,
                    const std::function<void(float*, int)>& process, const Progress& progress) {
  const int64_t len = static_cast<int64_t>(channels[0].size()), total = len + latency;
  const bool mono = channels.size() == 1;
  std::vector<float> buf(static_cast<size_t>(block) * lanes, 0.0f);
  std::vector<float>* src[2] = {&channels[0], &channels[mono || lanes == 1 ? 0 : 1]};
  int64_t r = 0, w = -latency;
  while (w < len) {
    const int count = static_cast<int>(std::min<int64_t>(block, total - r));
    if (count <= 0) break;
    for (int i = 0; i < count; ++i)
      for (int l = 0; l < lanes; ++l) buf[i * lanes + l] = r + i < len ? (*src[l])[r + i] : 0.0f;
    process(buf.data(), count);
    for (int i = 0; i < count; ++i) {
      const int64_t at = w + i;
      if (at < 0 || at >= len) continue;
      const float* f = &buf[static_cast<size_t>(i) * lanes];
      if (lanes == 1)
        channels[0][at] = f[0];
      else if (mono)
        channels[0][at] = (f[0] + f[1]) * 0.5f;
      else
        channels[0][at] = f[0], channels[1][at] = f[1];
    }
    r += count;
    w += count;
    if (progress && !progress(std::clamp(static_cast<double>(w) / static_cast<double>(len), 0.0, 1.0)))
      return false;
  }
  return true;
}

bool render(int kind, const Params& params, Channels& channels, int rate, const Progress& progress) {
  if (channels.empty() || channels[0].empty()) return true;
  if (!same_length(channels)) return false;
  std::unique_ptr<Unit> unit = make(kind, static_cast<float>(rate));
  if (!unit) return false;
  unit->set(params);
  unit->reset();
  // Start at the targets, not with a fade from the constructor's settings.
  unit->settle();
  return render_aligned(channels, 2, kRenderBlock, unit->latency(),
                        [&](float* data, int frames) { unit->process(data, frames); }, progress);
}

Live::Live(int k, float rate) : Live(k, make(k, rate)) {}

Live::Live(int k, std::unique_ptr<Unit> u) : kind(k), unit(std::move(u)) {
  dry_.assign(2 * kChunk, 0.0f);
  const int latency = unit ? std::max(0, unit->latency()) : 0;
  delay_[0].assign(latency, 0.0f);
  delay_[1].assign(latency, 0.0f);
}

Live::~Live() = default;

void Live::set(const Params& params) {
  std::lock_guard<std::mutex> lock(mu_);
  pending_ = params;
  dirty_ = true;
}

void Live::process(float* data, int frames) {
  if (!unit || !data || frames < 1) return;
  {
    std::unique_lock<std::mutex> lock(mu_, std::try_to_lock);
    if (lock.owns_lock() && dirty_) {
      unit->set(pending_);
      dirty_ = false;
    }
  }
  const int mask = channel_mask.load(std::memory_order_relaxed) & 3;
  const bool bypassed = bypass.load(std::memory_order_relaxed);
  // The unit's delay lines still hold what played before the bypass began.
  if (was_bypassed_ && !bypassed) unit->reset();
  was_bypassed_ = bypassed;

  float in[2] = {0, 0}, out[2] = {0, 0};
  for (int at = 0; at < frames; at += kChunk) {
    float* chunk = data + 2 * static_cast<size_t>(at);
    const int n = std::min(kChunk, frames - at);
    for (int c = 0; c < 2; ++c) in[c] = std::max(in[c], lane_peak(chunk, n, c));
    run_chunk(chunk, n, mask, bypassed);
    for (int c = 0; c < 2; ++c) out[c] = std::max(out[c], lane_peak(chunk, n, c));
  }
  raise(in_peak_[0], in[0]);
  raise(out_peak_[0], out[0]);
  raise(in_peak_[1], in[1]);
  raise(out_peak_[1], out[1]);

  // Taken on every block, bypassed ones too, so the rack's own accumulation stays fresh.
  raise(gr_db_, unit->take_gain_reduction_db());
}

void Live::run_chunk(float* data, int n, int mask, bool bypassed) {
  // Every channel's input runs through its delay line on every block, so a channel restored
  // beside a processed one lags by the unit's latency as the processed one does.
  const size_t len = delay_[0].size();
  for (int i = 0; i < n; ++i) {
    for (int c = 0; c < 2; ++c) {
      const float x = data[2 * i + c];
      if (len == 0) {
        dry_[2 * i + c] = x;
      } else {
        dry_[2 * i + c] = delay_[c][delay_pos_];
        delay_[c][delay_pos_] = x;
      }
    }
    if (len && ++delay_pos_ == len) delay_pos_ = 0;
  }
  if (bypassed) return;

  if (mask == 3) {
    unit->process(data, n);
  } else if (mask == 1 || mask == 2) {
    // As render does with the one channel it is given: both sides of the pair, mean back.
    const int sel = mask == 1 ? 0 : 1, other = 1 - sel;
    for (int i = 0; i < n; ++i) data[2 * i + other] = data[2 * i + sel];
    unit->process(data, n);
    for (int i = 0; i < n; ++i) {
      data[2 * i + sel] = (data[2 * i] + data[2 * i + 1]) * 0.5f;
      data[2 * i + other] = dry_[2 * i + other];
    }
  } else {
    // Nothing selected: the unit runs on, the block leaves as it came.
    for (int i = 0; i < n; ++i) {
      // The delay line already consumed the input; keep a plain copy of it.
      dry_[2 * i] = data[2 * i];
      dry_[2 * i + 1] = data[2 * i + 1];
    }
    unit->process(data, n);
    std::copy(dry_.begin(), dry_.begin() + 2 * n, data);
  }
}

void Live::take_levels(float* in, float* out) {
  in[0] = in_peak_[0].exchange(0.0f);
  out[0] = out_peak_[0].exchange(0.0f);
  in[1] = in_peak_[1].exchange(0.0f);
  out[1] = out_peak_[1].exchange(0.0f);
}

float Live::gain_reduction_db() { return gr_db_.exchange(0.0f); }

void retire(std::shared_ptr<Live> live) {
  if (!live) return;
  Live* node = live.get();
  // Already waiting: the list's own reference keeps it alive, so this one is not the last.
  if (node->retired_.exchange(true, std::memory_order_acq_rel)) return;
  node->self_ = std::move(live);
  node->retired_next_ = g_retired.load(std::memory_order_relaxed);
  while (!g_retired.compare_exchange_weak(node->retired_next_, node, std::memory_order_release,
                                          std::memory_order_relaxed)) {
  }
}

int collect_garbage() {
  int count = 0;
  for (Live* node = g_retired.exchange(nullptr, std::memory_order_acquire); node;) {
    Live* next = node->retired_next_;
    std::shared_ptr<Live> keep = std::move(node->self_);
    node->retired_.store(false, std::memory_order_release);
    keep.reset();  // frees the chain here when nobody else holds it
    node = next;
    ++count;
  }
  return count;
}

}  // namespace fxchain
