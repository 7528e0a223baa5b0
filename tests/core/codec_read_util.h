// Helpers of the codec reader tests: a scratch folder, fixtures made by the Debian audio tools,
// reference decodes by ffmpeg or sox, and hand-made WAV files for the cases no tool writes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/codec.h"

namespace readtest {

// One scratch folder per test program, removed at exit.
inline const std::string& scratch() {
  struct Dir {
    std::string path;
    Dir() {
      const char* tmp = std::getenv("TMPDIR");
      std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvl-read-XXXXXX";
      if (mkdtemp(pattern.data())) path = pattern;
    }
    ~Dir() {
      std::error_code ec;
      if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
  };
  static Dir dir;
  return dir.path;
}

inline std::string at(const std::string& name) { return scratch() + "/" + name; }

inline bool have(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool sh(const std::string& command) {
  return std::system(("cd '" + scratch() + "' && ( " + command + " ) >/dev/null 2>&1").c_str()) == 0;
}

#define NEED_TOOL(tool) \
  if (!::readtest::have(tool)) GTEST_SKIP() << tool << " is not installed"

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string write_file(const std::string& name, const std::string& bytes) {
  const std::string path = at(name);
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Interleaved 32-bit float samples as `tool` decodes them ("ffmpeg" or "sox").
inline std::vector<float> reference(const std::string& path, const std::string& tool = "ffmpeg",
                                    const std::string& options = "") {
  const std::string raw = path + "." + tool + ".f32";
  const std::string command =
      tool == "sox" ? "sox '" + path + "' -t f32 '" + raw + "'"
                    : "ffmpeg -v error -y " + options + " -i '" + path + "' -f f32le '" + raw + "'";
  if (std::system((command + " 2>/dev/null").c_str()) != 0) return {};
  const std::string bytes = read_file(raw);
  std::vector<float> out(bytes.size() / 4);
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

struct Loaded {
  int status = -1;
  codec::Audio audio;
  codec::SourceInfo info;
  std::string error;
  size_t frames() const { return audio.channels.empty() ? 0 : audio.channels[0].size(); }
};

inline Loaded load(const std::string& path, const Progress& progress = {}) {
  Loaded r;
  r.status = codec::load(path, &r.audio, &r.info, &r.error, progress);
  return r;
}

// Little-endian fields.
inline std::string le(uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}
inline std::string chunk(const std::string& id, const std::string& body) {
  std::string s = id + le(body.size(), 4) + body;
  if (body.size() & 1) s += '\0';
  return s;
}

struct WavShape {
  int channels = 1;
  int rate = 8000;
  int bits = 16;
  bool is_float = false;
  bool extensible = false;
  uint32_t mask = 0;
};

inline std::string fmt_body(const WavShape& w) {
  const int align = w.channels * w.bits / 8;
  const uint16_t tag = w.is_float ? 3 : 1;
  std::string b = le(w.extensible ? 0xFFFE : tag, 2) + le(w.channels, 2) + le(w.rate, 4) +
                  le(static_cast<uint64_t>(w.rate) * align, 4) + le(align, 2) + le(w.bits, 2);
  if (w.extensible)
    b += le(22, 2) + le(w.bits, 2) + le(w.mask, 4) + le(tag, 2) +
         std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  return b;
}

// A RIFF WAV file: the given sample bytes and any further chunks after the data chunk.
inline std::string wav(const WavShape& w, const std::string& samples, const std::string& tail = "") {
  const std::string body = "WAVE" + chunk("fmt ", fmt_body(w)) + chunk("data", samples) + tail;
  return "RIFF" + le(body.size(), 4) + body;
}

inline std::string pcm16(const std::vector<int16_t>& v) {
  std::string s;
  for (int16_t x : v) s += le(static_cast<uint16_t>(x), 2);
  return s;
}
inline std::string f32(const std::vector<float>& v) {
  std::string s(v.size() * 4, '\0');
  std::memcpy(s.data(), v.data(), s.size());
  return s;
}

struct Cue {
  uint32_t id;
  uint32_t offset;
};
inline std::string cue_chunk(const std::vector<Cue>& cues) {
  std::string b = le(cues.size(), 4);
  for (const Cue& c : cues) b += le(c.id, 4) + le(c.offset, 4) + "data" + le(0, 4) + le(0, 4) + le(c.offset, 4);
  return chunk("cue ", b);
}
struct Label {
  uint32_t id;
  std::string text;
};
inline std::string label_list(const std::vector<Label>& labels) {
  std::string b = "adtl";
  for (const Label& l : labels) b += chunk("labl", le(l.id, 4) + l.text + '\0');
  return chunk("LIST", b);
}

// Largest difference between planar `audio` and interleaved `ref` (infinity when the shapes differ).
inline double max_difference(const codec::Audio& audio, const std::vector<float>& ref) {
  const size_t c = audio.channels.size();
  if (c == 0 || ref.size() != audio.channels[0].size() * c) return INFINITY;
  double worst = 0;
  for (size_t i = 0; i < ref.size(); ++i)
    worst = std::max(worst, std::fabs(static_cast<double>(audio.channels[i % c][i / c]) - ref[i]));
  return worst;
}

}  // namespace readtest
