// fxchain unit: the interface every effect processor offers to the offline render and the live
// chain. A unit is used by one thread at a time; it owns all its signal state. Audio is interleaved
// stereo 32-bit float, processed in place. Kept apart from fxchain.h so that engines outside the
// four wrapped ones (the noise reducer) can implement it without pulling in every engine.
#pragma once

namespace fxchain {

struct Params;

class Unit {
 public:
  virtual ~Unit() = default;
  // Takes the unit's own slice of the block.
  virtual void set(const Params& params) = 0;
  // frames interleaved stereo frames (left, right, ...) in place.
  virtual void process(float* data, int frames) = 0;
  // Frames between a sample entering process and its processed form leaving it; fixed for the
  // unit's lifetime.
  virtual int latency() const = 0;
  // Signal state back to the start for the current rate and parameters; parameters stay.
  virtual void reset() = 0;
};

}  // namespace fxchain
