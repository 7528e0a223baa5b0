// The channel sink on its own: role tables, the Vorbis-order mix and what it reserves.
#include <gtest/gtest.h>

#include "core/codec_sink.h"
#include "tests/support/process_util.h"

namespace {

TEST(SinkRoles, DefaultOrdersAndMasks) {
  using R = std::vector<int>;
  EXPECT_EQ(codec::roles(2, false, 0), (R{0, 1}));
  EXPECT_EQ(codec::roles(6, false, 0), (R{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(codec::roles(7, false, 0), (R{0, 1, 2, 3, 6, 4, 5}));
  EXPECT_EQ(codec::roles(8, false, 0), (R{0, 1, 2, 3, 4, 5, 4, 5}));
  EXPECT_EQ(codec::roles(3, true, 0), (R{0, 2, 1}));
  EXPECT_EQ(codec::roles(6, true, 0), (R{0, 2, 1, 4, 5, 3}));
  EXPECT_EQ(codec::roles(8, true, 0), (R{0, 2, 1, 4, 5, 4, 5, 3}));
  EXPECT_EQ(codec::roles(9, false, 0), R(9, 6));
  EXPECT_EQ(codec::roles(4, false, 0x33), (R{0, 1, 4, 5}));
  EXPECT_EQ(codec::roles(4, false, 0x107), (R{0, 1, 2, 6}));
  EXPECT_EQ(codec::roles(4, false, 0x6C0), (R{0, 1, 4, 5}));     // left/right of centre, sides
  EXPECT_EQ(codec::roles(3, false, 0x80000003), (R{0, 1, 6}));   // bit 31
  EXPECT_EQ(codec::roles(3, false, 0x3), (R{0, 1, 2}));          // too few bits: WAV order
  EXPECT_EQ(codec::roles(6, true, 0x3F), (R{0, 2, 1, 4, 5, 3}));  // the mask is not consulted
}

TEST(SinkMix, VorbisOrderSixChannels) {
  codec::Audio audio;
  codec::Sink sink;
  sink.audio = &audio;
  sink.begin(6, 44100, true, 0, 0);
  const float k = 0.70710677f;
  const float frame[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.9f};
  sink.push(frame, 1);
  sink.push(frame, 1);
  ASSERT_EQ(audio.channels.size(), 2u);
  ASSERT_EQ(audio.channels[0].size(), 2u);
  EXPECT_EQ(audio.channels[0][1], 0.1f + 0.2f * k + 0.4f * k);
  EXPECT_EQ(audio.channels[1][1], 0.3f + 0.2f * k + 0.5f * k);
  EXPECT_EQ(audio.rate, 44100);
}

TEST(SinkReserve, OnlyPlausibleExpectedLengths) {
  for (int64_t expected : {int64_t{0}, int64_t{-5}, int64_t{1} << 34}) {
    codec::Audio audio;
    codec::Sink sink;
    sink.audio = &audio;
    sink.begin(2, 8000, false, expected, 0);
    EXPECT_EQ(audio.channels[0].capacity(), 0u) << expected;
    const float block[4] = {1, 2, 3, 4};
    sink.push(block, 2);
    EXPECT_EQ(audio.channels[1], (std::vector<float>{2, 4}));
  }
  codec::Audio audio;
  codec::Sink sink;
  sink.audio = &audio;
  sink.begin(1, 8000, false, 5000, 0);
  EXPECT_EQ(audio.channels.size(), 1u);
  EXPECT_GE(audio.channels[0].capacity(), 5000u);
}

// The pages of a long file's channels are taken ahead of the samples, but only a little ahead: a
// header that promises hours while the file holds seconds costs its seconds, not its hours.
TEST(SinkReserve, MemoryFollowsTheSamplesNotThePromise) {
  constexpr int64_t kPromised = int64_t{1} << 27;  // 512 MB of float per channel
  const uint64_t before = testutil::resident_bytes();
  codec::Audio audio;
  codec::Sink sink;
  sink.audio = &audio;
  sink.begin(2, 48000, false, kPromised, 0);
  ASSERT_GE(audio.channels[0].capacity(), static_cast<size_t>(kPromised));
  // Blocks of an odd length that cross many of the steps the pages are taken in.
  std::vector<float> block(2 * 4099);
  int64_t pushed = 0;
  float next = 0;
  while (pushed < int64_t{5} << 20) {
    for (float& s : block) s = next++;
    sink.push(block.data(), 4099);
    pushed += 4099;
  }
  const uint64_t grown = testutil::resident_bytes() - before;
  const uint64_t samples = static_cast<uint64_t>(pushed) * 2 * sizeof(float);
  EXPECT_LT(grown, samples + (uint64_t{64} << 20)) << "resident growth " << (grown >> 20) << " MB";
  ASSERT_EQ(audio.channels[0].size(), static_cast<size_t>(pushed));
  for (size_t i = 0; i < audio.channels[0].size(); i += 99991) {
    EXPECT_EQ(audio.channels[0][i], static_cast<float>(2 * i));
    EXPECT_EQ(audio.channels[1][i], static_cast<float>(2 * i + 1));
  }
}

}  // namespace
