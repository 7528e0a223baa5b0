// settings: every persisted preference in one plain record, its key=value text, and the sealed
// settings file "settings.dat" in the configuration folder with its backup and damage handling.
// UI thread only. load never fails (file, then backup, then defaults); save writes a private
// temporary file, keeps the previous file as ".bak" and renames the new one into place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/codec.h"
#include "effects/fxchain.h"

struct SessionTab {
  std::string path;
  double view_start = 0;      // first visible frame
  double samples_per_px = 0;  // frames per logical pixel
  int64_t sel_start = 0;
  int64_t sel_end = 0;  // never below sel_start after reading
};

struct Settings {
  std::string language = "auto";
  std::string theme = "dark";
  int32_t win_x = -1;
  int32_t win_y = -1;
  int32_t win_w = 0;
  int32_t win_h = 0;
  bool win_max = false;
  std::vector<std::string> recent;  // newest first, at most 10
  std::string open_dir;
  std::string save_dir;
  std::string output;  // empty: the sound server's default
  std::string input;
  bool in_preview = false;
  bool follow = true;
  bool show_kicks = true;
  int32_t snap = 0;
  bool loop = false;
  int32_t rec_rate = 48000;
  int32_t rec_channels = 2;
  codec::ExportOptions exp;
  float gain_db = 3;
  int32_t norm_mode = 0;
  float norm_peak = -1;
  float norm_lufs = -14;
  bool norm_indep = false;
  int32_t fade_shape = 2;
  int32_t gen_wave = 0;
  float gen_freq = 440;
  float gen_level = -12;
  float gen_seconds = 5;
  int32_t resample_to = 48000;
  float dn_reduction = 18;
  float dn_sensitivity = 6;
  float dn_smooth = 3;
  float dn_release = 120;
  std::vector<SessionTab> sessions;  // at most 40
  int32_t session_cur = 0;
  fxchain::Params fx;   // last parameters of the four effects
  int32_t last_fx = -1;  // fxchain::Kind of the last applied effect, -1 none
};

namespace settings {

// configuration folder + "/settings.dat".
std::string file_path();
Settings load();
// True when the new file is in place; false (logged) otherwise.
bool save(const Settings& s);
// Moves path to the front of the recent list (no duplicates, at most 10). Empty path: nothing.
void add_recent(Settings* s, const std::string& path);

// The settings text both ways; exposed for the tests and the fuzzer. The writer leaves out every
// value the reader would read back differently (control bytes), with a warning in the log.
std::string serialize(const Settings& s);
// Applies a text of any shape to a record holding defaults; never fails.
void deserialize(const std::string& text, Settings* s);

}  // namespace settings
