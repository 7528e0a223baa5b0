// codec sink: where every file reader puts its decoded interleaved float blocks. A mono file stays
// one channel, stereo is split in two, three or more channels are mixed down to stereo by fixed
// speaker-role weights (neither normalised nor clipped). One sink per load, on one thread; running
// out of memory throws std::bad_alloc, which codec::load reports as "err.memory".
#pragma once

#include <cstdint>
#include <vector>

#include "core/codec.h"

namespace codec {

struct Sink {
  Audio* audio = nullptr;  // set by the reader before begin
  std::vector<int> roles;  // one speaker role per input channel (three or more channels)
  int channels = 0;        // interleaved channels of every pushed block
  std::vector<float> left, right;  // one block of each output channel, reused
  size_t prefaulted = 0;           // frames of each channel whose pages were asked for ahead

  // Shapes the output (one channel for mono, else two) and reserves expected_frames per channel
  // when it lies in 1..2^34-1; readers pass 0 or less when they cannot tell.
  void begin(int channels, int rate, bool vorbis_order, int64_t expected_frames,
             uint32_t channel_mask);
  // Appends frames interleaved frames of `channels` samples each.
  void push(const float* block, int64_t frames);
};

// Speaker role of each input channel: 0 left, 1 right, 2 centre, 3 low-frequency (dropped),
// 4 left surround, 5 right surround, 6 unknown (half into both sides). A channel mask is used
// when it names every channel and vorbis_order is false.
std::vector<int> roles(int channels, bool vorbis_order, uint32_t channel_mask);

}  // namespace codec
