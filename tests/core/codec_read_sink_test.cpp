// The channel sink on its own: role tables, the Vorbis-order mix and what it reserves.
#include <gtest/gtest.h>

#include "core/codec_sink.h"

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

}  // namespace
