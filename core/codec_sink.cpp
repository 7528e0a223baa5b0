// Channel sink and the multichannel downmix table.
#include "core/codec_sink.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace codec {

namespace {

constexpr float kHalfPower = 0.70710677f;  // nearest float to 1/sqrt(2)
constexpr int kUnknown = 6;

// Role of each bit of a WAVE_FORMAT_EXTENSIBLE channel mask; later bits are role 6.
constexpr int kBitRole[11] = {0, 1, 2, 3, 4, 5, 0, 1, 6, 4, 5};

// Default orders for 3..8 channels, indexed by channels - 3.
const std::vector<int> kWavOrder[6] = {
    {0, 1, 2}, {0, 1, 4, 5}, {0, 1, 2, 4, 5}, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 6, 4, 5},
    {0, 1, 2, 3, 4, 5, 4, 5}};
const std::vector<int> kVorbisOrder[6] = {
    {0, 2, 1}, {0, 1, 4, 5}, {0, 2, 1, 4, 5}, {0, 2, 1, 4, 5, 3}, {0, 2, 1, 4, 5, 6, 3},
    {0, 2, 1, 4, 5, 4, 5, 3}};

constexpr int64_t kMostReserved = (int64_t{1} << 34) - 1;

// Frames of each channel whose pages are taken from the kernel ahead of the samples that fill them.
constexpr size_t kPrefaultFrames = size_t{1} << 21;  // 8 MB of float per channel

// A long file's channels are filled once, front to back, into memory never touched before: asking
// for a stretch of its pages in one call costs the kernel about a quarter less than taking them one
// fault at a time. Only ahead of the samples that arrive, never the whole reservation, since a
// damaged header may promise far more than the file holds. Huge pages (MADV_HUGEPAGE) are not asked
// for: with the kernel's usual defrag=madvise each of their faults compacts memory first, which
// made load times scatter widely and, on a busy machine, grow. Advice only; failures ignored.
void prefault(std::vector<float>& c, size_t from, size_t to) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  to = std::min(to, c.capacity());
  if (page == 0 || from >= to) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(c.data() + from) + page - 1) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(c.data() + to) & ~(page - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

}  // namespace

std::vector<int> roles(int channels, bool vorbis_order, uint32_t channel_mask) {
  if (channels <= 0) return {};
  std::vector<int> out(static_cast<size_t>(channels), kUnknown);
  if (channel_mask != 0 && !vorbis_order) {
    int next = 0;
    for (int bit = 0; bit < 32 && next < channels; ++bit)
      if (channel_mask & (uint32_t{1} << bit)) out[next++] = bit < 11 ? kBitRole[bit] : kUnknown;
    if (next == channels) return out;
    out.assign(out.size(), kUnknown);  // the mask does not name every channel
  }
  if (channels >= 3 && channels <= 8) return vorbis_order ? kVorbisOrder[channels - 3]
                                                          : kWavOrder[channels - 3];
  if (channels == 2 && !vorbis_order) return {0, 1};
  return out;
}

void Sink::begin(int channel_count, int rate, bool vorbis_order, int64_t expected_frames,
                 uint32_t channel_mask) {
  channels = channel_count;
  audio->rate = rate;
  audio->channels.assign(channels == 1 ? 1 : 2, {});
  roles = codec::roles(channels, vorbis_order, channel_mask);
  if (expected_frames >= 1 && expected_frames <= kMostReserved)
    for (std::vector<float>& c : audio->channels) c.reserve(static_cast<size_t>(expected_frames));
  prefaulted = 0;
}

void Sink::push(const float* block, int64_t frames) {
  if (frames <= 0) return;
  const size_t n = static_cast<size_t>(frames);
  const size_t filled = audio->channels[0].size() + n;
  if (filled > prefaulted) {
    const size_t to = std::max(filled, prefaulted + kPrefaultFrames);
    for (std::vector<float>& c : audio->channels) prefault(c, std::max(c.size(), prefaulted), to);
    prefaulted = to;
  }
  if (channels == 1) {
    audio->channels[0].insert(audio->channels[0].end(), block, block + n);
    return;
  }
  // Split or mix into the reused block buffers, then append in bulk: growing the output channels
  // by resize() would first zero every sample that is about to be overwritten.
  left.resize(n);
  right.resize(n);
  float* l = left.data();
  float* r = right.data();
  if (channels == 2) {
    for (size_t i = 0; i < n; ++i) {
      l[i] = block[2 * i];
      r[i] = block[2 * i + 1];
    }
  } else {
    const size_t c = static_cast<size_t>(channels);
    for (size_t i = 0; i < n; ++i) {
      const float* frame = block + i * c;
      float sl = 0.0f, sr = 0.0f;
      for (size_t k = 0; k < c; ++k) {
        const float s = frame[k];
        switch (roles[k]) {
          case 0: sl += s; break;
          case 1: sr += s; break;
          case 2: sl += s * kHalfPower; sr += s * kHalfPower; break;
          case 3: break;
          case 4: sl += s * kHalfPower; break;
          case 5: sr += s * kHalfPower; break;
          default: sl += 0.5f * s; sr += 0.5f * s; break;
        }
      }
      l[i] = sl;
      r[i] = sr;
    }
  }
  audio->channels[0].insert(audio->channels[0].end(), l, l + n);
  audio->channels[1].insert(audio->channels[1].end(), r, r + n);
}

}  // namespace codec
