// ops (tempo section): tempo and beat detection, sample-rate conversion and tempo change on planar
// audio. detect_bpm and change_tempo with keep_pitch run on the calling thread; resample runs one
// worker thread per channel and blocks the caller, polling progress every 30 ms. Cancelled calls
// leave their input untouched. Running out of memory passes to the caller.
#pragma once

#include <cstdint>
#include <vector>

#include "core/codec.h"

namespace ops {

struct Tempo {
  float bpm = 0;         // 0: no tempo found
  float confidence = 0;  // 0..1
  float alt_bpm = 0;     // half, else double, else 0
  std::vector<int64_t> kicks;  // bass-drum onsets, sample indices, in the order found
  std::vector<int64_t> beats;  // beat grid, sample indices, ascending
};

// Tempo 60..200 BPM of the audio; the empty result when none is found or when cancelled.
Tempo detect_bpm(const Channels& channels, int rate, const Progress& progress = {});

// Converts every channel from from_rate to to_rate in place. False only when cancelled (then
// unchanged); true and unchanged for equal rates, no channels or a rate below 1.
bool resample(Channels& channels, int from_rate, int to_rate, const Progress& progress = {});

// Makes the audio ratio times as long, keeping the pitch (overlap-add with similarity search) or
// letting it follow (resampling). False when cancelled or too short to keep the pitch (unchanged).
bool change_tempo(Channels& channels, int rate, double ratio, bool keep_pitch,
                  const Progress& progress = {});

}  // namespace ops
