// Codec section: every export format written and read back (levels, length, markers, lossless
// accuracy, bit-identical re-save), recognition by content, and a broken file refused.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/codec.h"
#include "core/con.h"
#include "selftest/sections.h"
#include "core/test_signals.h"

namespace selftest {
using namespace test_signals;
namespace {

struct Row {
  codec::Format format;
  const char* name;  // file name part after "t." / "t2."
  int bits;          // 0: the format has none
  bool lossy;
};

constexpr Row kRows[] = {
    {codec::Format::wav, "wav", 16, false},   {codec::Format::wav, "24.wav", 24, false},
    {codec::Format::wav, "f.wav", 32, false}, {codec::Format::aiff, "aiff", 24, false},
    {codec::Format::flac, "flac", 24, false}, {codec::Format::vorbis, "ogg", 0, true},
    {codec::Format::opus, "opus", 0, true},   {codec::Format::mp3, "mp3", 0, true},
};

codec::ExportOptions options_for(codec::Format format, int bits, bool dither) {
  codec::ExportOptions o;
  o.format = format;
  o.bits = bits ? bits : 24;
  o.flac_level = 5;
  o.quality = 6.0f;
  o.kbps = 192;
  o.mp3_vbr = true;
  o.dither = dither;
  return o;
}

codec::Audio reference() {
  codec::Audio a;
  a.rate = 44100;
  a.channels = {tone(1, 88200, 44100, 440, 0.5f)[0], tone(1, 88200, 44100, 1000, 0.25f)[0]};
  a.markers = {{1000, "Anfang"}, {44100, "Mitte äöü"}};
  return a;
}

bool same_samples(const Channels& a, const Channels& b) {
  if (a.size() != b.size()) return false;
  for (size_t c = 0; c < a.size(); ++c)
    if (a[c] != b[c]) return false;  // float ==: a NaN never matches
  return true;
}

}  // namespace

void test_codecs(const std::string& dir) {
  heading("Formate:\n");
  const codec::Audio ref = reference();

  for (const Row& row : kRows) {
    if (row.format == codec::Format::mp3 && !codec::mp3_encoder_available()) {
      con::print("  —      MP3 schreiben: keine libmp3lame (uebersprungen)\n");
      continue;
    }
    const std::string name = row.name;
    const codec::ExportOptions opt = options_for(row.format, row.bits, false);
    const std::string path = dir + "/t." + name;
    std::string reason;
    codec::Audio got;
    codec::SourceInfo info{};
    bool loaded = false;
    if (codec::save(path, ref, opt, &reason) == codec::ok)
      loaded = codec::load(path, &got, &info, &reason) == codec::ok;

    double amp_l = 0, amp_r = 0;
    if (loaded && got.channels.size() == 2) {
      amp_l = goertzel_amp(got.channels[0], got.rate, 440, 4000);
      amp_r = goertzel_amp(got.channels[1], got.rate, 1000, 4000);
    }
    const double tolerance = row.lossy ? 0.02 : 0.001;
    // Opus always decodes at 48000 Hz.
    const size_t frames = row.format == codec::Format::opus ? 96000 : 88200;
    check(loaded && got.channels.size() == 2 && std::fabs(amp_l - 0.5) < tolerance &&
              std::fabs(amp_r - 0.25) < tolerance && got.channels[0].size() == frames,
          name + ": schreiben + lesen, Pegel L/R, Laenge" + (reason.empty() ? "" : " — " + reason));
    if (!loaded) continue;

    if (row.format == codec::Format::wav)
      check(got.markers.size() == 2 && got.markers[0].position == 1000 &&
                got.markers[1].name == "Mitte äöü",
            name + ": Marken (cue + labl)");

    if (!row.lossy && row.bits == 24) {
      bool exact = !got.channels.empty() && got.channels[0].size() >= ref.channels[0].size();
      double worst = 0;
      for (size_t i = 0; exact && i < ref.channels[0].size(); ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(ref.channels[0][i]) -
                                          static_cast<double>(got.channels[0][i])));
      check(exact && worst < 1.5 / 8388607, name + ": verlustfrei auf 1 LSB");
    }

    if (!row.lossy && (row.bits == 16 || row.bits == 24)) {
      // Dither is on: samples that already sit on the grid must come back unchanged.
      const std::string path2 = dir + "/t2." + name;
      std::string reason2;
      codec::Audio again;
      codec::SourceInfo info2{};
      const bool ok =
          codec::save(path2, got, options_for(row.format, row.bits, true), &reason2) == codec::ok &&
          codec::load(path2, &again, &info2, &reason2) == codec::ok;
      check(ok && same_samples(got.channels, again.channels),
            name + ": unveraendert wieder gespeichert = bitgleich");
    }
  }

  {
    const std::string path = dir + "/falsch.mp3";
    std::string reason;
    codec::save(path, ref, options_for(codec::Format::wav, 24, true), &reason);
    codec::Audio got;
    codec::SourceInfo info{};
    const bool ok = codec::load(path, &got, &info, &reason) == codec::ok;
    check(ok && info.format == codec::Format::wav, "Format am Inhalt erkannt, nicht an der Endung");
  }
  {
    const std::string path = dir + "/muell.wav";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite("RIFF\x10", 1, 5, f);
      std::fclose(f);
    }
    codec::Audio got;
    codec::SourceInfo info{};
    std::string reason;
    check(codec::load(path, &got, &info, &reason) == codec::failed,
          "kaputte Datei: sauber abgelehnt");
  }
}

}  // namespace selftest
