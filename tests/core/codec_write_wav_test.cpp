// The WAV and RF64 writer's byte layout: header, cue points and labels, pad byte, the container
// decision, and one real RF64 file just above the bound.
#include "core/codec_write_internal.h"
#include "core/sysmem.h"
#include "tests/core/codec_write_util.h"

namespace {

using wtest::le32;
using wtest::le64;
using wtest::quote;
using wtest::run;
using wtest::slurp;

// Dither stays at the default of ExportOptions, as the tests here look at layout and sizes rather
// than at single integer samples.
codec::ExportOptions wav(int bits) {
  codec::ExportOptions o;
  o.format = codec::Format::wav;
  o.bits = bits;
  return o;
}

class CodecWav : public wtest::TempDirTest {};

TEST_F(CodecWav, EmptyFileIs44BytesWithPlainFormatChunk) {
  struct Case {
    // Tag 1 means integer samples and 3 means float. The last row asks for 8 bits and must get 24.
    int bits, channels, tag, stored;
  } cases[] = {{16, 2, 1, 16}, {24, 1, 1, 24}, {32, 2, 3, 32}, {8, 2, 1, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    std::string error;
    ASSERT_EQ(codec::save(path("e.wav"), wtest::test_audio(c.channels, 0, 22050), wav(c.bits), &error),
              codec::ok);
    const std::string w = slurp(path("e.wav"));
    // 12 bytes of RIFF header, 24 of format chunk and 8 of data header. The RIFF size leaves out
    // its first 8 bytes, so it is 36.
    ASSERT_EQ(w.size(), 44u);
    EXPECT_EQ(w.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(w, 4), 36u);
    EXPECT_EQ(w.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(w, 16), 16u);
    // One 32-bit read covers two 16-bit fields: the tag is in the low half and the channel count
    // in the high half.
    EXPECT_EQ(le32(w, 20) & 0xFFFF, static_cast<uint32_t>(c.tag));
    EXPECT_EQ(le32(w, 20) >> 16, static_cast<uint32_t>(c.channels));
    EXPECT_EQ(le32(w, 24), 22050u);
    // Bytes per frame, using the stored depth and not the requested one. 16-bit stereo gives 4,
    // and so a byte rate of 88200; the 8-bit row gives 6.
    const uint32_t align = static_cast<uint32_t>(c.channels * c.stored / 8);
    EXPECT_EQ(le32(w, 28), 22050u * align);
    EXPECT_EQ(le32(w, 32), align | (static_cast<uint32_t>(c.stored) << 16));
    EXPECT_EQ(w.substr(36, 4), "data");
    EXPECT_EQ(le32(w, 40), 0u);
  }
}

TEST_F(CodecWav, OddSampleBytesEndWithACountedPadByte) {
  std::string error;
  ASSERT_EQ(codec::save(path("o.wav"), wtest::test_audio(1, 5), wav(24), &error), codec::ok);
  const std::string w = slurp(path("o.wav"));
  ASSERT_EQ(w.size(), 44u + 15 + 1);
  // The two sizes treat the pad differently: RIFF counts it, giving 52 for this 60-byte file,
  // while the data chunk states only the 15 real bytes.
  EXPECT_EQ(le32(w, 4), w.size() - 8);
  EXPECT_EQ(le32(w, 40), 15u);
  EXPECT_EQ(w.back(), '\0');
  EXPECT_EQ(run("sox --i " + quote(path("o.wav"))).status, 0);
}

// The size is the chunk's own field: 4 bytes of id, the text and its closing zero. It is kept so
// that tests can check odd and even lengths.
struct Label {
  uint32_t id;
  uint32_t size;
  std::string text;
};

// The "labl" subchunks of a "LIST"/"adtl" chunk, checking the padding on the way.
std::vector<Label> labels(const std::string& w, const wtest::Chunk& list) {
  std::vector<Label> out;
  EXPECT_EQ(w.substr(list.offset + 8, 4), "adtl");
  // Skips the 8-byte chunk header and the 4-byte list type to reach the first label.
  size_t at = list.offset + 12;
  const size_t end = list.offset + 8 + list.size;
  while (at + 8 <= end) {
    EXPECT_EQ(w.substr(at, 4), "labl");
    const uint32_t size = le32(w, at + 4);
    // Taking off the id and the closing zero leaves the text, so a size of 9 yields 4 characters.
    Label l{le32(w, at + 8), size, w.substr(at + 12, size - 5)};
    EXPECT_EQ(w[at + 12 + size - 5], '\0');
    if (size & 1) {
      EXPECT_EQ(w[at + 8 + size], '\0') << "extra pad byte";
    }
    out.push_back(l);
    at += 8 + size + (size & 1);
  }
  // Ending exactly here shows that the LIST size counts each label's pad byte and that nothing
  // follows the last label.
  EXPECT_EQ(at, end);
  return out;
}

TEST_F(CodecWav, MarkersBecomeCuePointsWithLabels) {
  codec::Audio a = wtest::test_audio(2, 100);
  // A cue point stores its frame in 32 bits, so 4294967295 is the last position kept; 4294967296
  // and -5 are dropped. Positions past the end of the audio are still written.
  a.markers = {{0, "A"},           {10, "abcd"},      {20, "abcde"},  {30, ""},
               {4294967295, "max"}, {4294967296, "beyond"}, {-5, "neg"}, {40, "Mitte \xC3\xA4\xC3\xB6\xC3\xBC"}};
  // The second pass empties both channels but keeps the markers, so the marker chunks have to be
  // written even when no samples follow.
  for (int64_t frames : {100, 0}) {
    SCOPED_TRACE(frames);
    a.channels[0].resize(static_cast<size_t>(frames));
    a.channels[1].resize(static_cast<size_t>(frames));
    std::string error;
    const std::string file = path("m.wav");
    ASSERT_EQ(codec::save(file, a, wav(16), &error), codec::ok) << error;
    const std::string w = slurp(file);
    // The RIFF size covers the marker chunks also without samples.
    EXPECT_EQ(le32(w, 4), w.size() - 8);
    const auto cs = wtest::chunks(w);
    ASSERT_EQ(cs.size(), 4u);
    EXPECT_EQ(cs[0].id, "fmt ");
    EXPECT_EQ(cs[1].id, "cue ");
    EXPECT_EQ(cs[2].id, "LIST");
    EXPECT_EQ(cs[3].id, "data");
    EXPECT_EQ(cs[3].size, static_cast<uint32_t>(frames * 4));
    EXPECT_EQ(cs[3].offset + 8 + cs[3].size, w.size());

    const size_t cue = cs[1].offset;
    const uint32_t count = le32(w, cue + 8);
    EXPECT_EQ(cs[1].size, 4 + 24 * count);
    // Ids are places in the marker list counted from 1, and dropped markers still use theirs up.
    // That is why 6 and 7 are missing and the last one is 8.
    const uint32_t ids[] = {1, 2, 3, 4, 5, 8};
    const uint32_t offsets[] = {0, 10, 20, 30, 4294967295u, 40};
    ASSERT_EQ(count, 6u);
    for (uint32_t i = 0; i < count; ++i) {
      // Cue points start after the 8-byte chunk header and the 4-byte count, and take 24 bytes
      // each.
      const size_t p = cue + 12 + 24 * i;
      EXPECT_EQ(le32(w, p), ids[i]);
      EXPECT_EQ(le32(w, p + 4), 0u);
      EXPECT_EQ(w.substr(p + 8, 4), "data");
      EXPECT_EQ(le32(w, p + 12), 0u);
      EXPECT_EQ(le32(w, p + 16), 0u);
      // The frame goes into the last field. The position field at offset 4 stays 0, as checked
      // above.
      EXPECT_EQ(le32(w, p + 20), offsets[i]);
    }
    const std::vector<Label> ls = labels(w, cs[2]);
    // Six cue points but five labels: the marker at frame 30 has an empty name and gets no label.
    ASSERT_EQ(ls.size(), 5u);
    EXPECT_EQ(ls[0].id, 1u);
    EXPECT_EQ(ls[0].text, "A");
    EXPECT_EQ(ls[1].size, 9u);  // 4 bytes of text: odd size, extra 0
    EXPECT_EQ(ls[2].size, 10u);
    EXPECT_EQ(ls[2].text, "abcde");
    EXPECT_EQ(ls[3].id, 5u);
    EXPECT_EQ(ls[4].id, 8u);
    EXPECT_EQ(ls[4].text, a.markers[7].name);
    const wtest::Run info = run("sox --i " + quote(file));
    EXPECT_EQ(info.status, 0) << info.out;
    const wtest::Run probe = run("ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 " + quote(file));
    EXPECT_EQ(probe.status, 0) << probe.out;
    // ffprobe gives no duration for a file without samples and prints N/A in its place.
    EXPECT_EQ(probe.out, frames ? std::to_string(frames) + "\n" : "N/A\n");
  }
}

TEST_F(CodecWav, MarkerChunksOnlyWhenNeeded) {
  codec::Audio a = wtest::test_audio(1, 10);
  std::string error;
  ASSERT_EQ(codec::save(path("n.wav"), a, wav(16), &error), codec::ok);
  auto cs = wtest::chunks(slurp(path("n.wav")));
  ASSERT_EQ(cs.size(), 2u);
  EXPECT_EQ(cs[0].id, "fmt ");
  EXPECT_EQ(cs[1].id, "data");

  // Neither kept marker has a name, so the LIST chunk is left out. The negative marker is dropped,
  // and its name must not bring the chunk back.
  a.markers = {{1, ""}, {2, ""}, {-1, "left out"}};
  ASSERT_EQ(codec::save(path("e.wav"), a, wav(16), &error), codec::ok);
  cs = wtest::chunks(slurp(path("e.wav")));
  ASSERT_EQ(cs.size(), 3u);
  EXPECT_EQ(cs[1].id, "cue ");
  EXPECT_EQ(cs[1].size, 4u + 2 * 24);
  EXPECT_EQ(cs[2].id, "data");
}

TEST_F(CodecWav, MarkersSurviveWavToWav) {
  if (wtest::reader_missing()) GTEST_SKIP() << "codec::load is not built yet";
  codec::Audio a = wtest::test_audio(2, 3000);
  a.markers = {{0, "Anfang"}, {1500, "Mitte \xC3\xA4\xC3\xB6\xC3\xBC"}, {2000, ""}, {2999, "\xE2\x9C\x93"}};
  std::string error;
  ASSERT_EQ(codec::save(path("1.wav"), a, wav(24), &error), codec::ok);
  codec::Audio back;
  codec::SourceInfo info;
  ASSERT_EQ(codec::load(path("1.wav"), &back, &info, &error), codec::ok) << error;
  ASSERT_EQ(codec::save(path("2.wav"), back, wav(24), &error), codec::ok);
  codec::Audio again;
  ASSERT_EQ(codec::load(path("2.wav"), &again, &info, &error), codec::ok) << error;
  ASSERT_EQ(again.markers.size(), a.markers.size());
  for (size_t i = 0; i < a.markers.size(); ++i) {
    EXPECT_EQ(again.markers[i].position, a.markers[i].position);
    EXPECT_EQ(again.markers[i].name, a.markers[i].name);
  }
  // Samples read from a 24-bit file scale back to whole numbers, so the second save adds no
  // dither. With the same markers in the same order, the whole file has to repeat byte for byte.
  EXPECT_EQ(slurp(path("1.wav")), slurp(path("2.wav")));
}

TEST(CodecWavLayout, Rf64DecisionAtTheBound) {
  struct Case {
    // The RIFF size is 36 + markers + data, plus a pad byte for odd data. For 0xFFFF0000 data
    // bytes, 65499 marker bytes give exactly 0xFFFFFFFF, which still fits, and one more needs
    // RF64.
    uint64_t data, markers;
    bool rf64;
  } cases[] = {
      {0, 0, false},
      {0xFFFF0000ull, 0, false},   // 16-bit stereo, 1073725440 frames
      {0xFFFF0004ull, 0, true},    // one frame more
      // just under the sample bound, but the marker chunks push the RIFF size past 32 bits
      {0xFFFF0000ull, 65499, false},
      {0xFFFF0000ull, 65500, true},
      {0xFFFEFFFFull, 65499, false},  // odd: the pad byte counts too
      {0xFFFEFFFFull, 65500, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(codec::wav_needs_rf64(c.data, c.markers), c.rf64) << c.data << " " << c.markers;
}

TEST(CodecWavLayout, Rf64HeaderCarriesTheTrueSizes) {
  // About 9.8 billion bytes, well past 32 bits. The header is built from the number alone, so no
  // audio of that size is needed.
  const uint64_t data = 0x123456789ull * 2;
  const codec::WavHeader h = codec::wav_header(2, 48000, 16, false, {{7, "m"}}, data);
  ASSERT_TRUE(h.rf64);
  const std::string& s = h.bytes;
  EXPECT_EQ(s.substr(0, 4), "RF64");
  EXPECT_EQ(le32(s, 4), 0xFFFFFFFFu);
  EXPECT_EQ(s.substr(8, 8), "WAVEds64");
  // Three 64-bit sizes and a 32-bit table length make 28. They hold the RIFF size, the data size,
  // a sample count left at 0 and an empty table.
  EXPECT_EQ(le32(s, 16), 28u);
  EXPECT_EQ(le64(s, 20), s.size() - 8 + data);  // the whole RIFF size, not clamped
  EXPECT_EQ(le64(s, 28), data);
  EXPECT_EQ(le64(s, 36), 0u);
  EXPECT_EQ(le32(s, 44), 0u);
  EXPECT_EQ(s.substr(48, 4), "fmt ");
  EXPECT_EQ(s.substr(s.size() - 8, 4), "data");
  EXPECT_EQ(le32(s, s.size() - 4), 0xFFFFFFFFu);
  // 36 bytes of cue chunk with one point, 12 of LIST header and type, 8 of label header, then 6
  // for the id, the letter and its closing zero.
  EXPECT_EQ(h.marker_chunk_bytes, 36u + 12 + 8 + 6);
}

// A real RF64 file just above the bound: 32-bit float mono, 4294901764 sample bytes.
TEST_F(CodecWav, Rf64FileJustAboveTheBound) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "4.3 GB of audio is too slow under the address sanitizer";
#endif
  // 1073725441 frames, one more than the largest mono float file that still gets a plain RIFF
  // header.
  const int64_t frames = 0xFFFF0000ll / 4 + 1;
  const uint64_t bytes = static_cast<uint64_t>(frames) * 4;
  const uint64_t margin = 1ull << 30;
  if (sysmem::free_disk(dir_) < bytes + margin)
    GTEST_SKIP() << "needs " << (bytes + margin) / 1000000 << " MB of free disk";
  // The samples are held in memory in full, so the test asks for one copy plus 2 GiB of room and
  // skips itself otherwise.
  if (sysmem::available_ram() < bytes + 2 * margin)
    GTEST_SKIP() << "needs " << (bytes + 2 * margin) / 1000000 << " MB of free memory";

  const std::string file = path("big.wav");
  {
    // The inner block frees these samples before the file is loaded again below, so two copies are
    // not in memory at once.
    codec::Audio a;
    a.rate = 48000;
    a.channels.emplace_back(static_cast<size_t>(frames));
    std::vector<float>& ch = a.channels[0];
    // Rising values at the front and falling negative ones at the back, with zeros between, so a
    // shifted or cut file shows at either end.
    for (int i = 0; i < 1000; ++i) {
      ch[static_cast<size_t>(i)] = static_cast<float>(i) / 1000.0f;
      ch[static_cast<size_t>(frames - 1 - i)] = -static_cast<float>(i) / 1000.0f;
    }
    a.markers = {{frames - 1, "end"}};
    codec::ExportOptions o = wav(32);
    std::string error;
    ASSERT_EQ(codec::save(file, a, o, &error), codec::ok) << error;
  }
  const uint64_t size = std::filesystem::file_size(file);
  std::string head(200, '\0');
  {
    std::ifstream in(file, std::ios::binary);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
  }
  EXPECT_EQ(head.substr(0, 4), "RF64");
  EXPECT_EQ(le32(head, 4), 0xFFFFFFFFu);
  EXPECT_EQ(le64(head, 20), size - 8);
  EXPECT_EQ(le64(head, 28), bytes);
  // The sample bytes are a multiple of 4 and need no pad, so whatever else is in the file is the
  // header. It is 144 bytes here and fits in the 200 that were read.
  const size_t header = static_cast<size_t>(size - bytes);
  EXPECT_EQ(head.substr(header - 8, 4), "data");
  EXPECT_EQ(le32(head, header - 4), 0xFFFFFFFFu);
  // 12 bytes of RF64 header, 36 of ds64 and 24 of format chunk come before the cue chunk.
  EXPECT_EQ(head.substr(72, 4), "cue ");

  // ffprobe prints fields in its own order, not in the order asked for, so the codec name comes
  // first.
  const wtest::Run probe = run("ffprobe -v error -show_entries stream=duration_ts,codec_name -of csv=p=0 " + quote(file));
  EXPECT_EQ(probe.out, "pcm_f32le," + std::to_string(frames) + "\n");
  // The last samples sit at the very end of the file.
  {
    std::ifstream in(file, std::ios::binary);
    // 4000 bytes are the last 1000 floats, which were filled from the end backwards; that is why
    // the loop below reads them in reverse.
    in.seekg(static_cast<std::streamoff>(size - 4000));
    std::string tail(4000, '\0');
    in.read(tail.data(), 4000);
    const std::vector<float> t = wtest::parse_floats(tail);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(t[static_cast<size_t>(999 - i)], -static_cast<float>(i) / 1000.0f);
  }
  if (!wtest::reader_missing()) {
    codec::Audio back;
    codec::SourceInfo info;
    std::string error;
    ASSERT_EQ(codec::load(file, &back, &info, &error), codec::ok) << error;
    ASSERT_EQ(back.channels.size(), 1u);
    ASSERT_EQ(static_cast<int64_t>(back.channels[0].size()), frames);
    EXPECT_EQ(back.channels[0][999], 0.999f);
    // This is the far end of the falling run: i = 999 was stored at frames - 1 - 999.
    EXPECT_EQ(back.channels[0][static_cast<size_t>(frames - 1000)], -0.999f);
    ASSERT_EQ(back.markers.size(), 1u);
    EXPECT_EQ(back.markers[0].position, frames - 1);
    EXPECT_EQ(back.markers[0].name, "end");
  }
  std::filesystem::remove(file);
}

}  // namespace
