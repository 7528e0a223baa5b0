// Sound files cut short, for the tests of partial loads: files made by the outside tools (sox,
// flac, lame, oggenc, opusenc, ffmpeg), whole and cut, each with what a load must say of it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process_util.h"

namespace cutfiles {

enum class Expect {
  whole,       // no report
  short_read,  // fewer frames than the header announced
  damaged,     // the decoder met damage; the header may announce no length
};

struct Case {
  std::string name;
  Expect expect;
};

// Makes every file of the table in folder; an empty table when a tool is missing or failed.
inline std::vector<Case> make(const std::string& folder) {
  const std::string tools =
      "sox -n -r 44100 -c 2 -b 16 src.wav synth 3 pinknoise vol 0.3 && sox src.wav src.aiff && "
      "flac -s -f src.wav -o src.flac && lame --quiet src.wav src.mp3 && "
      "lame --quiet -t src.wav plain.mp3 && oggenc -Q src.wav -o src.ogg && "
      "opusenc --quiet src.wav src.opus && ffmpeg -v error -y -i src.wav -f wav - > piped.wav && "
      "ffmpeg -v error -y -i src.wav -f w64 - > piped.w64 && "
      "sox -n -r 8000 -c 1 -b 16 tiny.wav synth 0.0125 sine 300";
  if (std::system(("cd '" + folder + "' && ( " + tools + " ) >/dev/null 2>&1").c_str()) != 0) return {};
  auto cut = [&](const std::string& from, const std::string& to, size_t keep) {
    testutil::write_text(folder + "/" + to, testutil::read_text(folder + "/" + from).substr(0, keep));
  };
  auto half = [&](const std::string& from, const std::string& to) {
    cut(from, to, std::filesystem::file_size(folder + "/" + from) / 2);
  };
  half("src.wav", "half.wav");
  half("src.aiff", "half.aiff");
  half("src.flac", "half.flac");
  half("src.mp3", "half.mp3");
  half("src.ogg", "half.ogg");
  half("src.opus", "half.opus");
  half("plain.mp3", "plain-half.mp3");
  cut("src.wav", "sixty.wav", 60);
  cut("src.mp3", "last-frame.mp3", std::filesystem::file_size(folder + "/src.mp3") - 100);
  // 100 frames behind a data chunk that claims 4 GB (sox writes a 44-byte header here).
  std::string tiny = testutil::read_text(folder + "/tiny.wav");
  if (tiny.size() != 244 || tiny.compare(36, 4, "data") != 0) return {};
  tiny.replace(40, 4, "\xF0\xFF\xFF\xFF");
  testutil::write_text(folder + "/claims-4gb.wav", tiny);
  return {
      {"src.wav", Expect::whole},
      {"src.aiff", Expect::whole},
      {"src.flac", Expect::whole},
      {"src.mp3", Expect::whole},
      {"plain.mp3", Expect::whole},
      {"src.ogg", Expect::whole},
      {"src.opus", Expect::whole},
      // Written to a pipe: the writer leaves the largest size in the header, which names no length.
      {"piped.wav", Expect::whole},
      {"piped.w64", Expect::whole},
      {"sixty.wav", Expect::short_read},
      {"claims-4gb.wav", Expect::short_read},
      {"half.wav", Expect::short_read},
      {"half.aiff", Expect::short_read},
      {"half.flac", Expect::short_read},
      {"half.mp3", Expect::short_read},
      {"last-frame.mp3", Expect::damaged},  // the padding of the lost last frame is not trimmed
      {"half.ogg", Expect::damaged},
      {"half.opus", Expect::damaged},
      // Without a frame count, a cut at a frame boundary cannot be told from a whole file.
      {"plain-half.mp3", Expect::whole},
  };
}

}  // namespace cutfiles
