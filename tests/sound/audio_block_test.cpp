// The engine's arithmetic without a server: block assembly with loop seams, the heard position,
// the block meter and the device texts.
#include <gtest/gtest.h>
#include <pulse/proplist.h>

#include <cmath>

#include "sound/audio_engine.h"

namespace {

using audio::Block;
using audio::PlayCursor;
using audio::PlayRange;

// Left i + 1, right -(i + 1): every frame tells where it came from.
Channels ramp(int64_t frames, int channels) {
  Channels ch(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
  for (int64_t i = 0; i < frames; ++i) {
    ch[0][i] = static_cast<float>(i + 1);
    if (channels > 1) ch[1][i] = -static_cast<float>(i + 1);
  }
  return ch;
}

// Runs blocks until the range is done or max_frames were produced; the interleaved stream.
std::vector<float> stream(const Channels& ch, const PlayRange& range, PlayCursor& cur, int64_t max_frames,
                          std::vector<Block>* blocks = nullptr) {
  std::vector<float> out;
  float buf[audio::kBlockFrames * 2];
  while (static_cast<int64_t>(out.size()) / 2 < max_frames) {
    const Block b = audio::next_block(ch, range, cur, buf);
    if (b.frames == 0) break;
    EXPECT_LE(b.frames, audio::kBlockFrames);
    if (blocks) blocks->push_back(b);
    out.insert(out.end(), buf, buf + 2 * b.frames);
  }
  return out;
}

struct SeamCase {
  int rate;
  int64_t loop_len;
  int64_t xf_len;
};

// The first block after a wrap fades from the frames behind the loop end into the loop start.
TEST(AudioBlock, SeamCrossfadeLengthsAndShape) {
  const SeamCase cases[] = {
      {48000, 1000, 240}, {48000, 400, 100}, {48000, 3, 0}, {192000, 100000, 960}, {384000, 7680, 1920},
  };
  for (const SeamCase& k : cases) {
    for (int channels : {1, 2}) {
      SCOPED_TRACE(testing::Message() << k.rate << " Hz, loop " << k.loop_len << ", " << channels << " ch");
      const int64_t loop_start = 10, end = loop_start + k.loop_len;
      const Channels ch = ramp(end + 3000, channels);  // audio behind the loop end is the tail
      const PlayRange range{end, true, loop_start, k.rate / 200};
      PlayCursor cur;
      cur.pos = end;  // at the end: the first block wraps
      const std::vector<float> out = stream(ch, range, cur, std::min<int64_t>(k.loop_len, 2500));
      const std::vector<float>& right_src = ch[channels - 1];
      for (int64_t f = 0; f < static_cast<int64_t>(out.size()) / 2; ++f) {
        float l = ch[0][loop_start + f], r = right_src[loop_start + f];
        if (f < k.xf_len) {
          const float g = 1.0f - (static_cast<float>(f) + 0.5f) / static_cast<float>(k.xf_len);
          l = l * (1.0f - g) + ch[0][end + f] * g;
          r = r * (1.0f - g) + right_src[end + f] * g;
        }
        ASSERT_EQ(out[2 * f], l) << "frame " << f;
        ASSERT_EQ(out[2 * f + 1], channels == 1 ? l : r) << "frame " << f;
      }
      EXPECT_EQ(cur.xf_src, -1);
    }
  }
}

TEST(AudioBlock, RangeEnds) {
  const Channels ch = ramp(5000, 2);
  struct Case {
    int64_t start, end;
    int64_t frames;
  } cases[] = {
      {0, -1, 5000},       // to the document end
      {1000, 99999, 4000}, // an end beyond the document is its end
      {4999, -1, 1},
      {5000, -1, 0},       // start at or beyond the end, no loop: done at once
      {0, 2500, 2500},
  };
  for (const Case& k : cases) {
    PlayCursor cur;
    cur.pos = k.start;
    std::vector<Block> blocks;
    const std::vector<float> out = stream(ch, {k.end, false, 0, 240}, cur, 1 << 30, &blocks);
    EXPECT_EQ(static_cast<int64_t>(out.size()) / 2, k.frames) << k.start << ".." << k.end;
    if (k.frames > 0) {
      EXPECT_EQ(blocks.front().pos, k.start);
      EXPECT_EQ(out[0], static_cast<float>(k.start + 1));
    }
  }
}

// An edit that shortens the document mid-run is seen by the next block: the end follows it,
// and a crossfade tail that lies beyond the new length is silence.
TEST(AudioBlock, DocumentShrinksDuringPlayback) {
  Channels ch = ramp(6000, 2);
  const PlayRange range{-1, true, 100, 240};
  PlayCursor cur;
  cur.pos = 3000;
  float buf[audio::kBlockFrames * 2];
  EXPECT_EQ(audio::next_block(ch, range, cur, buf).frames, 1024);
  for (auto& c : ch) c.resize(2000);  // now pos 4024 lies beyond the end
  const Block b = audio::next_block(ch, range, cur, buf);
  EXPECT_EQ(b.pos, 100);
  EXPECT_EQ(b.frames, 1024);
  EXPECT_EQ(cur.xf_len, 240);
  // The tail starts at the new end, 2000, which holds nothing: a plain fade-in of the loop start.
  const float g0 = 1.0f - 0.5f / 240.0f;
  EXPECT_EQ(buf[0], 101.0f * (1.0f - g0));
  for (auto& c : ch) c.resize(50);  // loop start beyond the end: the run finishes
  cur.pos = 3000;
  EXPECT_EQ(audio::next_block(ch, range, cur, buf).frames, 0);
}

TEST(AudioBlock, HeardPosition) {
  audio::BlockMark ring[audio::kRingSize];
  EXPECT_EQ(audio::heard_position(ring, 0, 0, 0, 777), 777);  // nothing written yet
  // Three blocks; the third begins a loop pass at frame 0.
  ring[0] = {0, 100, 1024};
  ring[1] = {1024, 1124, 1024};
  ring[2] = {2048, 0, 500};
  EXPECT_EQ(audio::heard_position(ring, 3, 3, 1948, 100), 2048);
  EXPECT_EQ(audio::heard_position(ring, 3, 3, 2448, 100), 400);  // after the wrap
  EXPECT_EQ(audio::heard_position(ring, 3, 3, 0, 100), 100);
  EXPECT_EQ(audio::heard_position(ring, 3, 3, 9999, 100), 500);  // never past a block
  // A ring that has wrapped: entries 0..299 written, the newest at index 43.
  for (int i = 0; i < 300; ++i) ring[i % audio::kRingSize] = {i * 100, 5000 + i * 100, 100};
  EXPECT_EQ(audio::heard_position(ring, 300 % audio::kRingSize, audio::kRingSize, 29850, 0), 5000 + 29850);
  // Older than everything the ring still holds: the start.
  EXPECT_EQ(audio::heard_position(ring, 300 % audio::kRingSize, audio::kRingSize, 1000, 7), 7);
}

TEST(AudioBlock, MeterMaximaAndTake) {
  audio::MeterAcc acc;
  audio::Meter m;
  const float loud[] = {0.5f, -2.0f, -0.5f, 1.0f};  // two stereo frames
  audio::meter_block(acc, loud, 2, 2);
  const float quiet[] = {0.1f, 0.1f};
  audio::meter_block(acc, quiet, 1, 2);  // smaller values never lower a maximum
  audio::take(acc, &m);
  EXPECT_EQ(m.peak_l, 0.5f);
  EXPECT_EQ(m.peak_r, 2.0f);  // unclamped
  EXPECT_FLOAT_EQ(m.rms_l, 0.5f);
  EXPECT_FLOAT_EQ(m.rms_r, std::sqrt(2.5f));
  EXPECT_TRUE(m.fresh);
  audio::take(acc, &m);
  EXPECT_EQ(m.peak_l, 0.0f);
  EXPECT_EQ(m.rms_r, 0.0f);
  EXPECT_FALSE(m.fresh);
  const float mono[] = {0.25f, -0.75f};
  audio::meter_block(acc, mono, 2, 1);  // one channel shows on both sides
  audio::take(acc, &m);
  EXPECT_EQ(m.peak_l, 0.75f);
  EXPECT_EQ(m.peak_r, 0.75f);
  EXPECT_EQ(m.rms_l, m.rms_r);
  audio::meter_block(acc, nullptr, 0, 2);  // an empty block measures nothing but counts
  audio::take(acc, &m);
  EXPECT_EQ(m.peak_l, 0.0f);
  EXPECT_EQ(m.rms_l, 0.0f);
  EXPECT_TRUE(m.fresh);
}

TEST(AudioBlock, DeviceTexts) {
  EXPECT_EQ(audio::hw_details(nullptr), "");
  EXPECT_EQ(audio::prop(nullptr, "device.api"), "");
  pa_proplist* p = pa_proplist_new();
  pa_proplist_sets(p, "bluetooth.codec", "sbc");
  pa_proplist_sets(p, "api.bluez5.codec", "");  // empty: the older property counts
  pa_proplist_sets(p, "device.bus", "bluetooth");
  pa_proplist_sets(p, "device.api", "bluez");
  pa_proplist_sets(p, "device.product.name", "");
  EXPECT_EQ(audio::hw_details(p), ", api bluez, bus bluetooth, codec sbc");
  pa_proplist_sets(p, "api.bluez5.codec", "aac");
  pa_proplist_sets(p, "alsa.card_name", "HDA");
  pa_proplist_sets(p, "device.vendor.name", "Acme");
  pa_proplist_sets(p, "device.profile.description", "Duplex");
  EXPECT_EQ(audio::hw_details(p), ", api bluez, bus bluetooth, vendor Acme, card HDA, profile Duplex, codec aac");
  EXPECT_EQ(audio::prop(p, "device.bus"), "bluetooth");
  EXPECT_EQ(audio::prop(p, "no.such"), "");
  pa_proplist_free(p);

  const std::vector<audio::Device> outs = {{"a", "Speakers", true, false, "float32le 2ch 48000Hz, api alsa"},
                                           {"b", "b", false, false, "s16le 1ch 8000Hz"}};
  const std::vector<audio::Device> ins = {{"a.monitor", "Monitor of Speakers", false, true, "x"},
                                          {"mic", "Mic", true, false, "s16le 2ch 44100Hz"}};
  EXPECT_EQ(audio::dev_sig(outs), "a*|b|");
  std::vector<audio::Device> renamed = outs;
  renamed[0].description = "Other";
  renamed[1].details = "changed";
  EXPECT_EQ(audio::dev_sig(renamed), audio::dev_sig(outs));  // descriptions and details do not count
  EXPECT_EQ(audio::report_lines("pulseaudio 16.1", outs, ins),
            (std::vector<std::string>{"Sound server: pulseaudio 16.1",
                                      "Output a [default]: Speakers, float32le 2ch 48000Hz, api alsa",
                                      "Output b: b, s16le 1ch 8000Hz",
                                      "Input mic [default]: Mic, s16le 2ch 44100Hz"}));
  EXPECT_EQ(audio::report_lines("", {}, {}), std::vector<std::string>{"Sound server: not reachable"});
}

}  // namespace
