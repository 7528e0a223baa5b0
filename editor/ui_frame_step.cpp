// The frame step: the editor's clock. Polls the job, the file chooser and the open queue, follows
// playback and recording, runs the meters with their peak holds, expires the status line, keeps
// toolbar and device states fresh, and runs a scripted view walk when one is asked for.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "editor/platform.h"
#include "editor/ui_core.h"
#include "editor/ui_core_cmd.h"
#include "editor/ui_core_internal.h"
#include "editor/ui_core_text.h"
#include "editor/ui_core_transport.h"
#include "editor/ui_core_view.h"
#include "editor/ui_dialog.h"
#include "editor/ui_frame.h"
#include "editor/ui_layout.h"
#include "editor/ui_live.h"
#include "editor/ui_menu.h"
#include "editor/ui_services.h"
#include "editor/ui_session.h"
#include "editor/ui_wave_input.h"
#include "settings/i18n.h"
#include "settings/settings.h"
#include "sound/audio_pulse.h"
#include "toolkit/gfx_cairo.h"
#include "toolkit/ui_widgets.h"

namespace ui {

namespace {

constexpr int64_t kTipDelayMs = 500, kHoldMs = 1500;
constexpr float kFloorDb = -120, kFallDbPerSecond = 24, kActiveDb = -100;
constexpr int kStepFrames = 5;
constexpr int64_t kStepGapMs = 150;
constexpr int64_t kDiscardedMs = 8000;

std::vector<std::string> g_tv;
uint64_t g_tv_i = 0;
int g_tv_frames = -1;
int64_t g_tv_wait_until = 0;

int64_t now_ms() { return static_cast<int64_t>(platform::ticks_ms()); }

void read_script() {
  g_tv_frames = 0;
  const char* env = std::getenv("ORVL_TEST_VIEWS");
  if (!env || !*env) return;
  std::string piece;
  for (const char* p = env;; ++p) {
    if (*p == ',' || *p == '\0') {
      if (!piece.empty()) g_tv.push_back(piece);
      piece.clear();
      if (*p == '\0') break;
    } else {
      piece += *p;
    }
  }
}

void run_cmd_key(const std::string& key) {
  for (int id = 1; id <= kCmdCount; ++id) {
    if (key != cmd_key(id)) continue;
    if (cmd_enabled(id))
      run(id);
    else
      gfx::check_line("DISABLED\t" + key);
    return;
  }
}

void run_step(const std::string& step) {
  gfx::check_line("== " + step);
  menu_close();
  w_close_popups();
  close_dialogs();
  if (step.rfind("menu:", 0) == 0) {
    menu_open_at(static_cast<int>(std::strtol(step.c_str() + 5, nullptr, 10)));
  } else if (step == "context") {
    menu_context(L().wave.x + 40, L().wave.y + 40);
  } else if (step == "lang") {
    menu_open_lang();
  } else if (step == "load") {
    run(cmd_open);
  } else if (step == "selall") {
    run(cmd_select_all);
  } else if (step == "mark") {
    run(cmd_mark_add);
  } else if (step.rfind("cmd:", 0) == 0) {
    run_cmd_key(step.substr(4));
  }
}

// The scripted view walk in place of the normal frame; false once the script is done.
bool script_frame() {
  if (job_running()) {
    poll_job();
    return true;
  }
  State& s = st();
  if (++g_tv_frames <= kStepFrames || now_ms() < g_tv_wait_until) {
    s.dirty = true;
    poll_job();
    return true;
  }
  if (g_tv_i < g_tv.size()) {
    run_step(g_tv[g_tv_i++]);
    g_tv_frames = 0;
    s.dirty = true;
    g_tv_wait_until = now_ms() + kStepGapMs;
    poll_job();
    return true;
  }
  gfx::check_line("== end");
  g_tv.clear();
  platform::quit();
  return false;
}

float to_db(float peak) { return peak > 1e-6f ? 20.0f * std::log10(peak) : kFloorDb; }

}  // namespace

bool meter_channel(float peak, float dt, int64_t now, float* level, float* hold, int64_t* hold_until) {
  const float db = to_db(peak);
  *level = std::max(*level - kFallDbPerSecond * dt, db);
  const bool running = now <= *hold_until;
  if (db >= *hold && running)
    *hold = db;
  else if (db >= *hold || !running)
    *hold = *level;
  if (db >= *hold - 0.01f) *hold_until = now + kHoldMs;
  return *level > kActiveDb;
}

namespace {

bool output_meters(float dt, int64_t now) {
  State& s = st();
  audio::Meter m;
  audio::take_meter(&m);
  const float peaks[2] = {m.peak_l, m.peak_r};
  bool active = false;
  for (int ch = 0; ch < 2; ++ch) {
    active |= meter_channel(peaks[ch], dt, now, &s.out_level[ch], &s.out_hold[ch], &s.out_hold_until[ch]);
    if (peaks[ch] >= 0.999f) s.clip[ch] = true;
  }
  return active;
}

bool input_meters(float dt, int64_t now) {
  State& s = st();
  if (s.settings) audio::input_monitor(s.settings->in_preview, s.settings->input);
  audio::Meter m;
  audio::take_input_meter(&m);
  const float peaks[2] = {m.peak_l, m.peak_r};
  bool active = false;
  for (int ch = 0; ch < 2; ++ch)
    active |= meter_channel(peaks[ch], dt, now, &s.in_level[ch], &s.in_hold[ch], &s.in_hold_until[ch]);
  return active;
}

void follow_playback() {
  State& s = st();
  s.play_pos = audio::position();
  if (!s.settings || !s.settings->follow || s.follow_suspended || s.play_pos < 0 || wave_dragging()) return;
  const double span = static_cast<double>(L().wave.w) * s.samples_per_px;
  const double p = static_cast<double>(s.play_pos);
  if (p > s.view_start + 0.97 * span || s.view_start > p) {
    s.view_start = p - 0.03 * span;
    clamp_view();
  }
}

void playback_ended() {
  State& s = st();
  if (audio::take_finished()) {
    s.play_pos = -1;
    doc::Document* d = D();
    if (d->selection.start == d->selection.end) {
      const int64_t len = d->channels.empty() ? 0 : static_cast<int64_t>(d->channels[0].size());
      d->selection.start = d->selection.end = std::clamp<int64_t>(s.play_from, 0, len);
    }
    s.dirty = true;
  } else if (s.play_pos >= 0 && s.paused_pos < 0) {
    s.play_pos = -1;
    s.dirty = true;
  }
}

bool recording_step() {
  if (audio::record_ended()) {
    const std::string key = audio::last_error();
    do_record();
    if (!key.empty()) open_message(i18n::T("err.title"), i18n::T(key.c_str()));
  }
  if (!audio::recording()) return false;
  static int64_t last_shown = -1;
  const int64_t seconds = audio::recorded_frames() / std::max(1, D()->rate);
  if (seconds != last_shown) {
    last_shown = seconds;
    set_status(fmt("status.recording_time", time_text(audio::recorded_frames(), D()->rate, false)), 600000);
  }
  return true;
}

void sound_error() {
  static std::string shown;
  const std::string e = audio::last_error();
  if (e.empty()) {
    shown.clear();
  } else if (e != shown) {
    shown = e;
    set_status(i18n::T(e.c_str()), 8000);
  }
}

// Toolbar states change without events of their own: a changed hash repaints the toolbar.
void toolbar_state() {
  constexpr uint64_t kPrime = 0x100000001b3ull;
  static uint64_t last = 0;
  uint64_t h = 0x14650fb0739d0383ull;
  for (const Layout::Tool& t : L().tools) {
    h = (h ^ static_cast<uint64_t>(cmd_enabled(t.id))) * kPrime;
    h = (h ^ (2 * static_cast<uint64_t>(cmd_checked(t.id)))) * kPrime;
  }
  h = (h ^ (4 * static_cast<uint64_t>(audio::playing()))) * kPrime;
  if (h != last) {
    last = h;
    st().dirty = true;
  }
}

// Older undo steps the history had to discard since the last frame: said once, in the status
// line (the history has logged it).
void tell_discarded_steps() {
  for (const auto& tab : st().tabs)
    if (tab->document->take_discarded().steps > 0) set_status(i18n::T("status.undo_discarded"), kDiscardedMs);
}

}  // namespace

bool on_frame() {
  if (g_tv_frames < 0) read_script();
  if (!g_tv.empty() && script_frame()) return true;
  State& s = st();
  const int64_t now = now_ms();
  const float dt = s.last_frame_ms == 0 ? 0.016f : std::min(static_cast<float>(now - s.last_frame_ms) / 1000.0f, 0.2f);
  s.last_frame_ms = now;
  bool active = false;

  poll_job();
  tell_discarded_steps();
  poll_file_dialog();
  restore_session_step();
  Interaction& ia = interaction();
  if (!ia.tip.empty() && !ia.tip_shown && now >= ia.tip_since + kTipDelayMs) {
    ia.tip_shown = true;
    active = true;
  }
  active |= wave_autoscroll();
  if (wave_dragging() && (dialog_open() || menu_open())) wave_mouse_up(in()->mx, in()->my);
  audio::finish_stop();
  if (audio::playing() && audio::playing_rate() != 0 && audio::playing_rate() != D()->rate) do_stop();
  if (audio::playing()) {
    follow_playback();
    active = true;
  } else {
    playback_ended();
  }
  active |= recording_step();
  sound_error();
  active |= output_meters(dt, now);
  toolbar_state();
  active |= input_meters(dt, now);
  static int64_t seen = -1;
  if (audio::devices_version() != seen) {
    seen = audio::devices_version();
    s.dirty = true;
  }
  if (!s.status_text.empty() && s.status_until_ms < now) {
    s.status_text.clear();
    s.dirty = true;
  }
  active |= dialogs_animating();
  // Only the job box changes while a job runs: the cached base layer stays, and the box is
  // repainted only when it moved, so that the frames do not take the CPU from the job.
  if (job_running() && job_box_moved()) {
    redraw_overlay();
    active = true;
  }
  return active;
}

}  // namespace ui
