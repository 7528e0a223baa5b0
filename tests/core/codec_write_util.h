// Helpers of the writer tests: a temporary folder per test, running the Debian tools that check
// the written files, little-endian field access and a chunk walk over RIFF files.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/codec.h"

namespace wtest {

struct Run {
  int status = -1;  // exit status, -1 when the program did not exit normally
  std::string out;  // standard output and error
};

inline std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline Run run(const std::string& command) {
  Run r;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
  const int status = ::pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline uint32_t le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
  return v;
}

inline uint64_t le64(const std::string& s, size_t at) {
  return le32(s, at) | (static_cast<uint64_t>(le32(s, at + 4)) << 32);
}

inline uint32_t be32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
  return v;
}

struct Chunk {
  std::string id;
  size_t offset;  // of the chunk id
  uint32_t size;
};

// The chunks after "RIFF"/"RF64" size "WAVE", each padded to even; stops at the end of the
// bytes or at a chunk that runs past them (the data chunk of RF64 says 0xFFFFFFFF).
inline std::vector<Chunk> chunks(const std::string& file) {
  std::vector<Chunk> out;
  size_t at = 12;
  while (at + 8 <= file.size()) {
    Chunk c{file.substr(at, 4), at, le32(file, at + 4)};
    out.push_back(c);
    if (c.size == 0xFFFFFFFFu) break;
    at += 8 + c.size + (c.size & 1);
  }
  return out;
}

// A test's own folder under the test temporary folder, removed afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "orvl-write-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

// Deterministic test audio: a sine per channel plus a little noise, with full scale, just
// beyond full scale and silence at the start.
inline codec::Audio test_audio(int channels, int64_t frames, int rate = 44100) {
  codec::Audio a;
  a.rate = rate;
  uint32_t noise = 12345;
  for (int c = 0; c < channels; ++c) {
    std::vector<float> ch(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i) {
      noise = noise * 1664525u + 1013904223u;
      const double n = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.01;
      ch[static_cast<size_t>(i)] =
          static_cast<float>(0.6 * std::sin(0.031 * static_cast<double>(i) * (c + 1)) + n);
    }
    const float edges[] = {1.0f, -1.0f, 1.25f, -1.25f, 0.0f, 0.5f / 32768.0f};
    for (size_t k = 0; k < std::size(edges) && k < ch.size(); ++k) ch[k] = edges[k];
    a.channels.push_back(std::move(ch));
  }
  return a;
}

// The integers the writers must store: codec::quantize frame by frame, channel 0 first, with
// one fresh generator.
inline std::vector<int32_t> expected_ints(const codec::Audio& a, int bits, bool dither) {
  const double scale = bits == 16 ? 32768.0 : 8388608.0;
  codec::Dither d;
  std::vector<int32_t> out;
  const size_t frames = a.channels[0].size();
  for (size_t i = 0; i < frames; ++i)
    for (const auto& ch : a.channels) out.push_back(codec::quantize(ch[i], scale, dither, &d));
  return out;
}

inline std::vector<float> interleaved(const codec::Audio& a) {
  std::vector<float> out;
  for (size_t i = 0; i < a.channels[0].size(); ++i)
    for (const auto& ch : a.channels) out.push_back(ch[i]);
  return out;
}

// Little-endian signed raw samples of 2 or 3 bytes each.
inline std::vector<int32_t> parse_ints(const std::string& raw, int bits) {
  const size_t width = static_cast<size_t>(bits / 8);
  std::vector<int32_t> out;
  for (size_t at = 0; at + width <= raw.size(); at += width) {
    uint32_t v = 0;
    for (size_t b = 0; b < width; ++b) v |= static_cast<uint32_t>(static_cast<uint8_t>(raw[at + b])) << (8 * b);
    const int shift = 32 - bits;
    out.push_back(static_cast<int32_t>(v << shift) >> shift);
  }
  return out;
}

inline std::vector<float> parse_floats(const std::string& raw) {
  std::vector<float> out(raw.size() / 4);
  std::memcpy(out.data(), raw.data(), out.size() * 4);
  return out;
}

// True while codec::load is still the placeholder without readers.
inline bool reader_missing() {
  codec::Audio a;
  codec::SourceInfo info;
  std::string error;
  codec::load("/nonexistent-orvl-probe", &a, &info, &error);
  return error == "err.format|no reader";
}

inline std::string key_of(const std::string& error) { return error.substr(0, error.find('|')); }

}  // namespace wtest
