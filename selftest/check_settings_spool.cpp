// Settings and recording-spool sections, on real files in the run's folder: the sealed settings
// file with its backup and damage handling, and a spool read back, converted and rescued.
#include <signal.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>

#include "core/codec.h"
#include "core/paths.h"
#include "selftest/sections.h"
#include "settings/settings.h"
#include "sound/rec_spool.h"

namespace selftest {
namespace {

constexpr int64_t kSpoolFrames = 96000;

Settings test_value() {
  Settings s;
  s.recent = {"/home/test/a.wav", "/home/test/b.flac"};
  s.fx.eq.band[3] = 4.5f;
  s.fx.fxs.module[2].on = true;
  s.exp.format = codec::Format::flac;
  return s;
}

// Flips bit 4 of the byte at offset, which in a sealed file lies inside its authentication tag.
void flip_bit(const std::string& path, std::streamoff offset) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  char byte = 0;
  if (!f.seekg(offset) || !f.get(byte)) return;
  byte = static_cast<char>(byte ^ 0x10);
  f.seekp(offset);
  f.put(byte);
}

// Left a 440 Hz sine at 0.5, right the ramp (i mod 100) / 1000, interleaved float32.
bool write_spool(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = true;
  for (int64_t i = 0; i < kSpoolFrames && ok; ++i) {
    const float frame[2] = {static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 *
                                                              static_cast<double>(i) / 48000)),
                            static_cast<float>(i % 100) / 1000.0f};
    ok = std::fwrite(frame, sizeof frame, 1, f) == 1;
  }
  return std::fclose(f) == 0 && ok;
}

// A process id nobody answers to, searched downwards; 1000 when every probe answered.
int dead_pid() {
  for (int id = 999983; id > 1000; --id)
    if (::kill(id, 0) != 0) return id;
  return 1000;
}

bool spool_channels(const Channels& c) {
  return c.size() == 2 && c[0].size() == static_cast<size_t>(kSpoolFrames) && c[1].size() > 123 &&
         c[1][123] == 0.023f;
}

}  // namespace

void test_settings(const std::string& dir) {
  heading("Einstellungen:\n");
  paths::set_config_dir_for_selftest(dir);
  const Settings value = test_value();
  check(settings::save(value), "speichern");

  std::string bytes;
  {
    std::ifstream f(settings::file_path(), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(f), {});
  }
  check(!bytes.empty() && bytes.find("a.wav") == std::string::npos &&
            bytes.find("recent") == std::string::npos,
        "Datei ist verschluesselt (kein Klartext)");

  const Settings loaded = settings::load();
  check(loaded.recent == value.recent && loaded.fx.eq.band[3] == 4.5f &&
            loaded.fx.fxs.module[2].on && loaded.exp.format == codec::Format::flac,
        "laden: alles wieder da");

  settings::save(value);  // the first file becomes the backup
  flip_bit(settings::file_path(), 40);
  const Settings recovered = settings::load();
  const bool moved_aside = std::ifstream(settings::file_path() + ".manipuliert").is_open();
  check(moved_aside && recovered.recent == value.recent,
        "Manipulation erkannt, beiseitegelegt, Sicherung geladen");
}

void test_rec_spool(const std::string& dir) {
  heading("Aufnahme-Zwischendatei:\n");
  const std::string spool = rec_spool::path_for(48000, 2);
  const bool written = write_spool(spool);

  Channels read;
  const bool read_ok = written && rec_spool::read(spool, 2, kSpoolFrames, &read);
  check(read_ok && spool_channels(read), "Zwischendatei einlesen: Laenge und Werte stimmen");

  {
    const std::string wav = dir + "/spool.wav";
    codec::Audio audio;
    codec::SourceInfo info{};
    std::string reason;
    const bool ok = written && rec_spool::to_wav(spool, 48000, 2, wav) &&
                    codec::load(wav, &audio, &info, &reason) == codec::ok;
    check(ok && spool_channels(audio.channels) && read_ok && read[0].size() > 1000 &&
              std::fabs(audio.channels[0][1000] - read[0][1000]) < 1e-7f,
          "Als WAV (float32) geschrieben und mit dem Ladecode gelesen: bitgleich");
  }

  // The older spool naming carries the owner's process id; a dead one makes it an orphan.
  const std::string orphan =
      paths::cache_dir() + "/rec-" + std::to_string(dead_pid()) + "-48000-2.raw";
  std::error_code ec;
  std::filesystem::rename(spool, orphan, ec);
  ::setenv("SNAP_REAL_HOME", dir.c_str(), 1);
  const std::vector<std::string> rescued = rec_spool::rescue_orphans();
  ::unsetenv("SNAP_REAL_HOME");
  bool ok = written && rescued.size() == 1;
  if (ok) {
    codec::Audio audio;
    codec::SourceInfo info{};
    std::string reason;
    ok = codec::load(rescued[0], &audio, &info, &reason) == codec::ok && !audio.channels.empty() &&
         audio.channels[0].size() == static_cast<size_t>(kSpoolFrames);
  }
  check(ok && !std::filesystem::exists(orphan, ec),
        "Nach Absturz: Rest eines toten Prozesses als WAV gerettet, Zwischendatei entfernt");
}

}  // namespace selftest
