// ui_dialogs_edit: the editing dialogs as records, for their opening functions and for tests
// that look at what a dialog measured or predicted. Each holds plain values copied when it
// opened; none owns a resource.
// Threads: UI thread only. Units: dB, dBFS, LUFS, seconds, Hz, BPM, frames.
// Failure: see ui_dialogs.h.
#pragma once

#include <optional>
#include <vector>

#include "core/doc.h"
#include "core/ops.h"
#include "dialogs/ui_dialogs.h"

namespace ui {

class Gain : public Dialog {
 public:
  bool draw(float w, float h) override;
  float gain_db = 0;     // the amount being edited
  float peak_db = -144;  // peak of the target range at opening, dBFS

 private:
  void apply() const;
};

class Normalize : public Dialog {
 public:
  bool draw(float w, float h) override;
  int mode = 0;  // 0 peak, 1 loudness
  float target_peak = -1, target_lufs = -14;
  bool independent = false;
  ops::Measurement measured;  // the target range at opening; empty when memory was refused

 private:
  float loudest() const;
  void peak_rows(Rows rows);
  void loudness_rows(Rows rows);
  void apply() const;
};

class Fade : public Dialog {
 public:
  bool draw(float w, float h) override;
  int direction = 0;  // 0 in, 1 out
  int shape = 2;      // ops::FadeShape
};

class Generate : public Dialog {
 public:
  bool draw(float w, float h) override;
  std::optional<ops::Wave> wave;  // none: silence
  float seconds = 5, freq = 440, level = -12;
  int choice = 0;  // row of the wave or noise list

 private:
  bool silence() const { return !wave; }
  bool tone() const { return wave && *wave < ops::Wave::white; }
  const char* title_key() const;  // the command's text key: the title and the edit step
  void rows(Rows content);
  Channels build(const doc::Document& d, int64_t frames) const;
  bool insert() const;
};

class MixPaste : public Dialog {
 public:
  bool draw(float w, float h) override;
  float clip_db = 0, base_db = 0;
  float peak_db = -144;                          // predicted peak of the result
  float used_clip_db = 999, used_base_db = 999;  // gains of the last prediction

 private:
  void predict();
};

class Stats : public Dialog {
 public:
  bool draw(float w, float h) override;
  ops::Measurement measured;
  bool from_selection = false;
};

class TempoDlg : public Dialog {
 public:
  bool draw(float w, float h) override;
  float from = 120, to = 128;
  int mode = 0;  // 0 keep pitch, 1 turntable

 private:
  double ratio() const;
  void apply() const;
};

class Resample : public Dialog {
 public:
  bool draw(float w, float h) override;
  std::vector<int> rates{8000,  11025, 16000, 22050, 24000,  32000,
                         44100, 48000, 88200, 96000, 176400, 192000};
  int index = 7;  // 48000 Hz

 private:
  int chosen() const;
  void apply() const;
};

}  // namespace ui
