// Playback and recording control.
#include "editor/ui_core_transport.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "core/logger.h"
#include "editor/ui_core.h"
#include "editor/ui_core_cmd.h"
#include "editor/ui_core_edit.h"
#include "editor/ui_core_text.h"
#include "editor/ui_core_view.h"
#include "editor/ui_services.h"
#include "settings/i18n.h"
#include "settings/settings.h"
#include "sound/audio_pulse.h"
#include "sound/rec_spool.h"
#include "toolkit/ui_draw.h"

namespace ui {

namespace {

constexpr int64_t kStatusMs = 4000;
constexpr int64_t kRecordingStatusMs = 600000;

int64_t doc_length() {
  const doc::Document* d = D();
  return d->channels.empty() ? 0 : static_cast<int64_t>(d->channels[0].size());
}

bool settings_loop() { return st().settings && st().settings->loop; }

void remove_spool(const std::string& path) {
  if (!path.empty() && std::remove(path.c_str()) != 0) logger::warn("Cannot remove recording spool: " + path);
}

void start_recording() {
  if (!st().has_doc) new_document();
  audio::stop();
  st().play_pos = st().paused_pos = -1;
  doc::Document* d = D();
  st().record_pos = d->selection.start;
  const int channels = static_cast<int>(d->channels.size());
  const std::string path = rec_spool::path_for(d->rate, channels);
  const std::string device = st().settings ? st().settings->input : std::string();
  if (audio::record_start(d->rate, channels, device, path)) {
    set_status(i18n::T("status.recording"), kRecordingStatusMs);
    redraw();
    return;
  }
  const std::string key = audio::last_error();
  open_message(i18n::T("err.title"), i18n::T(key.empty() ? "audio.read_failed" : key.c_str()));
}

// Inserts the recording at the recording position as one undo step; false when memory runs out.
bool insert_recording(const audio::RecordResult& r) {
  doc::Document* d = D();
  const int64_t frames = std::max<int64_t>(r.frames, 0);
  const uint64_t need = static_cast<uint64_t>(frames) *
                        static_cast<uint64_t>(std::max(static_cast<int>(d->channels.size()), r.channels)) * 12u;
  if (!d->ensure_ram(need)) return false;
  try {
    Channels audio;
    if (!rec_spool::read(r.path, r.channels, r.frames, &audio)) return false;
    audio = doc::fit_channels(audio, static_cast<int>(d->channels.size()));
    const int64_t before = doc_length();
    const int64_t pos = st().record_pos >= 0 ? std::min(st().record_pos, before) : 0;
    const int64_t n = audio.empty() ? 0 : static_cast<int64_t>(audio[0].size());
    const doc::Selection after{pos, pos + n, d->channels.size() < 2 ? 1 : 3};
    if (!d->replace(pos, 0, std::move(audio), "cmd.record", after)) return false;
    wave_after_edit();
    if (before > 0)
      scroll_to_show(pos + n);
    else
      wave_reset_view();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The recording as a WAV file in the home folder; on failure the spool stays for the rescue.
void save_recording(const audio::RecordResult& r) {
  const std::string name = rec_spool::new_wav_name();
  if (rec_spool::to_wav(r.path, r.rate, r.channels, name)) {
    remove_spool(r.path);
    open_message(title_text("cmd.record"), fmt("rec.saved_file", name_text(name)));
    return;
  }
  logger::error("Recording kept in its spool file for the next start: " + r.path);
  open_message(i18n::T("err.title"), fmt("rec.kept", name_text(name)));
}

void finish_recording() {
  const audio::RecordResult r = audio::record_stop();
  if (r.frames < 1) {
    remove_spool(r.path);
  } else if (!r.path.empty()) {
    // The spool goes only once its audio is safe in the document or in a WAV file.
    if (insert_recording(r))
      remove_spool(r.path);
    else
      save_recording(r);
  }
  set_status(fmt("status.recorded", time_text(r.frames, D()->rate, true)), kStatusMs);
  redraw();
}

}  // namespace

void start_play(int64_t start, int64_t end, bool loop, int64_t loop_start) {
  doc::Document* d = D();
  if (d->channels.empty() || d->channels[0].empty()) return;
  State& s = st();
  s.play_end = end;
  s.play_loop = loop;
  s.paused_pos = -1;
  if (start >= doc_length()) start = 0;
  s.play_from = start;
  s.follow_suspended = false;
  if (audio::play(d, start, end, loop, loop_start)) {
    s.play_pos = start;
    redraw();
  }
}

void do_play() {
  State& s = st();
  if (audio::playing()) {
    do_stop();
    return;
  }
  if (s.paused_pos >= 0) {
    const int64_t from = s.play_from;
    start_play(s.paused_pos, s.play_end, s.play_loop, from);
    s.play_from = from;
    return;
  }
  const doc::Selection sel = D()->selection;
  if (sel.start == sel.end)
    start_play(sel.start, -1, false, -1);
  else
    start_play(sel.start, sel.end, settings_loop(), -1);
}

void do_pause() {
  State& s = st();
  if (audio::playing()) {
    const int64_t p = std::max<int64_t>(audio::position(), 0);
    audio::stop();
    s.play_pos = s.paused_pos = p;
    set_status(i18n::T("status.paused"), kStatusMs);
  } else if (s.paused_pos >= 0) {
    do_play();
  }
}

void do_stop() {
  State& s = st();
  const bool active = audio::playing() || s.paused_pos >= 0;
  audio::stop();
  s.play_pos = s.paused_pos = -1;
  if (active) {
    doc::Selection& sel = D()->selection;
    if (sel.start == sel.end) sel.start = sel.end = std::clamp<int64_t>(s.play_from, 0, doc_length());
  }
  redraw();
}

int64_t cursor_pos() {
  if (audio::playing()) return std::max<int64_t>(audio::position(), 0);
  if (st().paused_pos >= 0) return st().paused_pos;
  return D()->selection.start;
}

void restart_play_here() {
  audio::stop();
  st().play_pos = st().paused_pos = -1;
  run(cmd_play);
}

void do_record() {
  if (!audio::recording() && !audio::record_ended())
    start_recording();
  else
    finish_recording();
}

}  // namespace ui
