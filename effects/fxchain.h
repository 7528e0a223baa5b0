// fxchain: the four effect engines behind one effect-unit interface, applied offline to planar
// audio (render) or live in the playback path (Live).
//
// - render runs on the calling thread (the background job) with a unit of its own; it compensates
//   the unit's latency, so output frame i is the effect's response to input frame i.
// - Live is shared by an effect dialog (UI thread) and the playback engine (playback thread).
//   The UI thread calls set, take_levels and gain_reduction_db; the playback thread calls process,
//   which never waits for a lock (parameters are taken by try-lock, the old ones kept for a block
//   when it is busy), never allocates and never frees. Meters are atomic maxima that the UI takes
//   by exchange with 0. bypass and channel_mask are stored by the UI, read once per block.
// - Ownership: a Live is held through std::shared_ptr by both sides. The playback side must never
//   drop a reference that may be the last one (a Live holds megabytes of delay lines): it hands
//   its reference to retire() instead, and the UI thread frees retired chains in
//   collect_garbage(), which it calls once per frame and before shutting down.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "core/codec.h"
#include "effects/eq_dsp.h"
#include "effects/fxchain_unit.h"
#include "effects/fxstudio_dsp.h"
#include "effects/limiter_dsp.h"
#include "effects/tube_dsp.h"

namespace fxchain {

// Ints, not an enum class: the settings store a kind (-1 none) and commands and dialogs count
// through kinds 0..3.
struct Kind {
  // external: a unit made elsewhere that is not the noise reducer (a test probe, say).
  enum : int { external = -2, denoise = -1, eq = 0, tube = 1, limiter = 2, studio = 3 };
};

// The parameters of all four effects; each unit reads only its own slice.
struct Params {
  ::eq::Curve eq;
  ::tube::Params tube;
  ::lim::Params lim;
  ::fxs::Params fxs;
  Params();  // every slice at its effect's standard values
};

// "fx.eq", "fx.tube", "fx.limiter", "fx.studio" for kinds 0..3, "" otherwise.
const char* kind_key(int kind);

// The unit of kind 0..3 at the rate, with the engine's starting settings (the equaliser flat);
// null for any other kind.
std::unique_ptr<Unit> make(int kind, float rate);

// Applies the effect of kind to the first one or two channels in place (one channel is processed
// as a stereo pair of itself and averaged back). True when done or nothing to do; false for a kind
// outside 0..3 or channels of unequal length (both leave the channels untouched), or when the
// progress callback cancelled (channels processed up to the last completed block: work on a copy).
bool render(int kind, const Params& params, Channels& channels, int rate, const Progress& progress = {});

class Live {
 public:
  // The unit of kind from make(); none (blocks pass untouched) for a kind outside 0..3.
  Live(int kind, float rate);
  // Around a unit made elsewhere: the noise reducer's preview (kind -1) or an external one (-2).
  Live(int kind, std::unique_ptr<Unit> unit);
  ~Live();
  Live(const Live&) = delete;
  Live& operator=(const Live&) = delete;

  // UI thread: hands the whole block over; several calls between two blocks collapse to the last.
  void set(const Params& params);
  // Playback thread: frames interleaved stereo frames in place, of any length.
  void process(float* data, int frames);
  // UI thread: the peak maxima since the last take (linear, index 0 left, 1 right), cleared.
  void take_levels(float* in, float* out);
  // UI thread: the largest gain reduction in dB since the last call (tube and limiter only), cleared.
  float gain_reduction_db();

  const int kind;
  const std::unique_ptr<Unit> unit;
  // When set, blocks pass unprocessed; when it is cleared again the unit restarts from silence,
  // so that no audio from before the bypass is replayed.
  std::atomic<bool> bypass{false};
  // Channels that receive the effect, bit 0 left, bit 1 right. With one channel selected, that
  // channel is processed alone (as a stereo pair of itself, as render treats one channel) and the
  // other one is delayed by the unit's latency so that both stay aligned.
  std::atomic<int> channel_mask{3};

 private:
  friend void retire(std::shared_ptr<Live> live);
  friend int collect_garbage();

  void run_chunk(float* data, int frames, int mask, bool bypassed);

  std::mutex mu_;  // guards pending_ and dirty_ only
  Params pending_;
  bool dirty_ = false;
  std::atomic<float> in_peak_[2] = {0.0f, 0.0f};
  std::atomic<float> out_peak_[2] = {0.0f, 0.0f};
  std::atomic<float> gr_db_{0.0f};

  // Playback thread only; sized at construction.
  std::vector<float> dry_;                  // 2 x kChunk: the restored channel's samples
  std::vector<float> delay_[2];             // latency() samples of each channel's input
  size_t delay_pos_ = 0;
  bool was_bypassed_ = false;

  // The retire list (see retire()).
  std::shared_ptr<Live> self_;
  Live* retired_next_ = nullptr;
  std::atomic<bool> retired_{false};
};

// Playback thread (any thread): takes over a reference to a chain instead of dropping it, so the
// chain is never freed here. Never waits, allocates or frees. An empty pointer is ignored.
void retire(std::shared_ptr<Live> live);
// UI thread: drops the references handed to retire(); chains nobody else holds are freed here.
// Returns how many references were dropped.
int collect_garbage();

}  // namespace fxchain
