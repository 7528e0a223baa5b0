// ui_core: the editor's single state record, its tabs with their documents, the one background
// job of the process, the redraw flag and the status line.
// Threads: everything here belongs to the UI thread, except a job's work function, which runs on
// the job thread and may touch only what it captured (never ui::State, tabs or dialogs); its
// result reaches the UI through the completion, which poll_job calls on the UI thread.
// Units: frames are int64 document positions, views are fractional frames and frames per logical
// pixel, times are milliseconds of platform::ticks_ms.
// Failure: tab operations refuse silently (busy, bad index); a job reports through its result and
// completion, running out of memory inside the work counts as a failed job.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/codec.h"
#include "core/doc.h"
#include "core/peaks.h"

struct Settings;
namespace dn {
struct Profile;
}

namespace ui {

// One open tab. While it is not active it keeps its own copy of the view.
struct Tab {
  std::unique_ptr<doc::Document> document;
  peaks::Summary peaks;
  bool has_doc = false;  // saved view: shows its document (else the welcome page)
  double view_start = 0;
  double samples_per_px = 100;
  float vzoom = 1;
  int64_t play_from = 0;
  std::string pending_path;  // session file not loaded (yet), named by the welcome page
  float bpm = 0;             // <= 0: no tempo result
  float alt_bpm = 0;
  float bpm_confidence = 0;
  bool bpm_from_selection = false;
  uint64_t bpm_revision = 0;  // document revision the tempo result belongs to
  std::vector<int64_t> kicks;
  std::vector<int64_t> beats;
  std::shared_ptr<const dn::Profile> noise_profile;
  int64_t profile_start = -1;
  int64_t profile_end = -1;

  Tab();
  ~Tab();
};

struct State {
  Settings* settings = nullptr;  // not owned
  std::vector<std::unique_ptr<Tab>> tabs;
  int active = 0;
  bool has_doc = false;  // the active tab shows its document
  bool dirty = true;     // base and overlay layers must be repainted
  float pixel_scale = 1.0f;
  float base_w = 0, base_h = 0;
  double view_start = 0;
  double samples_per_px = 100;
  float vzoom = 1;
  bool follow_suspended = false;
  double saved_view_start = -1;  // view kept by the zoom toggles; -1 none
  double saved_samples_per_px = 0;
  int64_t play_from = 0;
  int64_t play_pos = -1;
  int64_t paused_pos = -1;
  int64_t play_end = -1;
  bool play_loop = false;
  int64_t record_pos = 0;
  float out_level[2] = {-120, -120}, out_hold[2] = {-120, -120};
  float in_level[2] = {-120, -120}, in_hold[2] = {-120, -120};
  int64_t in_hold_until[2] = {0, 0}, out_hold_until[2] = {0, 0};
  bool clip[2] = {false, false};
  std::string status_text;
  int64_t status_until_ms = 0;
  std::string crash_report;
  int64_t last_frame_ms = 0;
};

State& st();
// The active tab's document; needs ui::init to have run.
doc::Document* D();
// The active tab.
Tab& active_tab();

// Tabs. new_tab opens one after the last and activates it; switch_tab and close_tab refuse
// silently (busy, bad index, same tab); closing the only tab empties it instead.
int new_tab();
void switch_tab(int index);
void close_tab(int index);
// Opens a new active tab unless the active one may take newly loaded or created audio.
void target_tab_for_new_content();
// Gives the user a fresh empty document at the recording rate and channel count.
void new_document();
// Empties a tab's tempo result and noise profile.
void clear_tempo_and_noise(Tab& tab);

// Busy: a background job or a recording runs.
bool busy();

void init(Settings* settings);
// Cancels and joins a running job (its completion is not run), stops the sound threads, closes
// the dialogs and clears every undo history.
void shutdown();

// Redraw flag and status line.
void redraw();
bool take_dirty();
void set_status(const std::string& text, int64_t ms);

// ---- Background jobs: at most one in the process ----
using JobWork = std::function<bool(const Progress&)>;
using JobDone = std::function<void(bool ok, bool cancelled)>;

// Starts work on the job thread; ignored (work and done dropped uncalled) while a job runs.
// done runs later on the UI thread with ok = result and not cancelled. A thread that cannot be
// started fails the job: done(false, false) runs at the next poll, with the error logged.
void start_job(const std::string& title, JobWork work, JobDone done);
bool job_running();
// Once per frame: collects a finished job and runs its completion.
void poll_job();
// Asks the running job to stop (the job box's cancel).
void cancel_job();
// What the job box shows.
double job_progress();
int64_t job_started_ms();
const std::string& job_title();

}  // namespace ui
