// fxchain unit: the interface every effect processor offers to the offline render and the live
// chain, and the latency-compensating block driver that every offline render shares. A unit is
// used by one thread at a time and owns all its signal state. Audio is interleaved 32-bit float,
// processed in place. Kept apart from fxchain.h so that engines beside the four wrapped ones (the
// noise reducer) can implement it without pulling in every engine.
#pragma once

#include <cstdint>
#include <functional>

#include "core/codec.h"

namespace fxchain {

struct Params;

// The longest block a caller hands to process (the offline render's block; the live chain passes
// shorter pieces).
inline constexpr int kMaxBlock = 4096;

// What every unit keeps, and what the unit tests check of each:
// - process takes any block of 1 to kMaxBlock frames, and the output stream does not depend on
//   how it is split into blocks once the parameters have settled;
// - latency is fixed for the unit's lifetime, whatever parameters it is given;
// - after reset the same input gives the same output again;
// - a block whose output is not finite comes out as silence and the unit restarts, so that clean
//   blocks after it give finite output again.
class Unit {
 public:
  virtual ~Unit() = default;
  // Takes the unit's own slice of the block.
  virtual void set(const Params& params) = 0;
  // frames interleaved stereo frames (left, right, ...) in place.
  virtual void process(float* data, int frames) = 0;
  // Frames between a sample entering process and its processed form leaving it.
  virtual int latency() const = 0;
  // Signal state back to the start for the current rate and parameters; parameters stay.
  virtual void reset() = 0;
  // Jumps every smoothed parameter to its target, so an offline render starts there instead of
  // gliding from the constructor's settings. Nothing for a unit without smoothing.
  virtual void settle() {}
  // The largest gain reduction in dB since the last call, then cleared; 0 for a unit without a
  // compressor or limiter. Called on every live block.
  virtual float take_gain_reduction_db() { return 0.0f; }
};

// True when every channel is as long as the first (or there is none).
bool same_length(const Channels& channels);

// Feeds the first channel (lanes 1), or the first two (lanes 2; one channel then fills both
// lanes and gets their mean back), through process in blocks of block interleaved frames,
// followed by latency frames of zeros, and writes each output frame back latency frames earlier.
// Calls progress after every block with the written fraction 0..1. False when it cancelled.
// The channels must be non-empty and of equal length.
bool render_aligned(Channels& channels, int lanes, int block, int64_t latency,
                    const std::function<void(float*, int)>& process, const Progress& progress);

}  // namespace fxchain
