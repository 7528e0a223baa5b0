// The command dispatcher: the small commands (selection, view, channel layout, markers, tempo
// detection, trim, paste as new document, undo and redo, save) and the hand-over of the others.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "core/codec.h"
#include "core/doc_steps.h"
#include "core/logger.h"
#include "core/ops.h"
#include "editor/platform.h"
#include "editor/ui_core.h"
#include "editor/ui_core_cmd.h"
#include "editor/ui_core_edit.h"
#include "editor/ui_core_markers.h"
#include "editor/ui_core_text.h"
#include "editor/ui_core_transport.h"
#include "editor/ui_core_view.h"
#include "editor/ui_layout.h"
#include "editor/ui_services.h"
#include "editor/ui_session.h"
#include "settings/i18n.h"
#include "settings/settings.h"
#include "settings/theme.h"
#include "sound/audio_pulse.h"
#include "toolkit/ui_draw.h"

namespace ui {

namespace {

constexpr int64_t kStatusMs = 4000;
constexpr int64_t kHintMs = 6000;
constexpr int64_t kTempoMs = 8000;

Settings& prefs() {
  static Settings fallback;  // only before init
  return st().settings ? *st().settings : fallback;
}

int64_t frames() {
  const doc::Document* d = D();
  return d->channels.empty() ? 0 : static_cast<int64_t>(d->channels[0].size());
}
int all_mask() { return D()->channels.size() < 2 ? 1 : 3; }
bool stereo() { return D()->channels.size() == 2; }

void select(int64_t a, int64_t b, int mask) { D()->selection = doc::Selection{a, b, mask}; }

void status_label(const char* key) { set_status(title_text(key), kStatusMs); }

// set_markers as one step; running out of memory leaves the list as it was.
bool store_markers(std::vector<codec::Marker> markers, const char* label) {
  try {
    D()->set_markers(std::move(markers), label);
    return true;
  } catch (const std::bad_alloc&) {
    edit_failed();
    return false;
  }
}

// ---- file -------------------------------------------------------------------------------------

codec::ExportOptions save_options(const codec::SourceInfo& src) {
  codec::ExportOptions o = prefs().exp;
  o.format = src.format;
  if (src.is_float || src.bits == 32)
    o.bits = src.format == codec::Format::wav ? 32 : 24;
  else if (src.bits == 16 || src.bits == 24)
    o.bits = src.bits;
  return o;
}

void save() {
  const doc::Document* d = D();
  if (d->path.empty() || d->source.format == codec::Format::none) {
    file_save_as_dialog(false);
    return;
  }
  const codec::ExportOptions o = save_options(d->source);
  if (o.format == codec::Format::mp3 && !codec::mp3_encoder_available()) {
    file_save_as_dialog(false);
    return;
  }
  if (d->markers.empty() || o.format == codec::Format::wav) {
    file_save(d->path, o, false);
    return;
  }
  open_confirm(i18n::T("cmd.save"), i18n::T("dlg.markers_lost"), {i18n::T("save"), i18n::T("cmd.save_as"), i18n::T("cancel")},
               [o](int choice) {
                 if (choice == 0)
                   file_save(D()->path, o, false);
                 else if (choice == 1)
                   file_save_as_dialog(false);
                 else
                   forget_after_save();
               });
}

// ---- history ----------------------------------------------------------------------------------

void undo_redo(bool redo) {
  const uint64_t t0 = platform::ticks_ms();
  doc::Document* d = D();
  std::deque<doc::Step>& from = redo ? d->redo_steps : d->undo_steps;
  // A step that had room and lay on disk failed because its file could not be read back.
  const bool read_back = !from.back().spill_path.empty() && doc::StepAccess::room_for(*d, from.back(), redo);
  const bool was_empty = d->channels.empty() || d->channels[0].empty();
  if (!(redo ? d->redo() : d->undo())) {
    open_message(i18n::T("err.title"), i18n::T(read_back ? "err.undo_read" : "err.memory"));
    return;
  }
  wave_after_edit();
  // An empty document's view is zoomed in as far as it goes: audio coming back shows whole.
  if (was_empty) wave_reset_view();
  const std::deque<doc::Step>& moved = redo ? d->undo_steps : d->redo_steps;
  const std::string name = moved.empty() ? std::string() : i18n::T(moved.back().label.c_str());
  set_status(fmt(redo ? "status.redone" : "status.undone", name), kStatusMs);
  logger::info(std::string(redo ? "Redo" : "Undo") + " of " + (moved.empty() ? "?" : moved.back().label) + " in " +
               std::to_string(platform::ticks_ms() - t0) + " ms");
}

// ---- clipboard and trim -----------------------------------------------------------------------

void paste_new() {
  const doc::Clip& clip = doc::clipboard();
  const int64_t n = clip.channels.empty() ? 0 : static_cast<int64_t>(clip.channels[0].size());
  if (!ram_for(n, static_cast<int>(clip.channels.size()), 1)) return;
  codec::Audio audio;
  try {
    audio.channels = clip.channels;
  } catch (const std::bad_alloc&) {
    edit_failed();
    return;
  }
  audio.rate = clip.rate;
  audio::stop();
  target_tab_for_new_content();
  Tab& tab = active_tab();
  clear_tempo_and_noise(tab);
  tab.document->adopt(std::move(audio), "", codec::SourceInfo{});
  tab.document->name.clear();
  st().has_doc = true;
  tab.peaks.rebuild(*tab.document);
  wave_reset_view();
}

void trim() {
  doc::Document* d = D();
  const doc::Selection sel = d->selection;
  if (sel.start == sel.end || !ram_for(sel.end - sel.start, static_cast<int>(d->channels.size()), 2)) return;
  codec::Audio audio;
  audio.rate = d->rate;
  try {
    audio.channels = d->copy(sel.start, sel.end - sel.start, all_mask());
    for (const codec::Marker& m : d->markers)
      if (m.position >= sel.start && m.position <= sel.end) audio.markers.push_back({m.position - sel.start, m.name});
  } catch (const std::bad_alloc&) {
    edit_failed();
    return;
  }
  const int64_t n = sel.end - sel.start;
  if (!d->replace_all(std::move(audio), "cmd.trim", doc::Selection{0, n, all_mask()})) {
    edit_failed();
    return;
  }
  wave_after_edit();
  zoom_to(0, n);
  set_status(i18n::T("cmd.trim"), kStatusMs);
}

// ---- view -------------------------------------------------------------------------------------

double middle_frame() { return x_to_sample(L().wave.x + L().wave.w / 2); }

void save_zoom(double v, double p) {
  st().saved_view_start = v;
  st().saved_samples_per_px = p;
}

void restore_zoom() {
  State& s = st();
  s.view_start = s.saved_view_start;
  s.samples_per_px = s.saved_samples_per_px;
  s.saved_view_start = -1;
  clamp_view();
}

void zoom_toggle(bool to_selection) {
  State& s = st();
  const double v = s.view_start, p = s.samples_per_px, w = L().wave.w;
  const doc::Selection sel = D()->selection;
  const double a = static_cast<double>(sel.start), len = static_cast<double>(sel.end - sel.start);
  if (to_selection) {
    const bool at_selection = sel.start != sel.end && s.saved_view_start >= 0 &&
                              std::fabs(v - (a - 0.02 * len)) < std::max(p, 1.0) &&
                              std::fabs(p - 1.04 * len / std::max(w, 1.0)) < 0.01 * p;
    if (at_selection) {
      restore_zoom();
    } else {
      zoom_to(sel.start, sel.end);
      save_zoom(v, p);
    }
    return;
  }
  const bool whole = std::fabs(v) < 1 && p * w >= 0.999 * static_cast<double>(frames());
  if (whole && s.saved_view_start >= 0) {
    restore_zoom();
  } else {
    wave_reset_view();
    save_zoom(v, p);
  }
}

// ---- channels ---------------------------------------------------------------------------------

void channel_copy(int id) {
  if (!stereo()) return;
  int64_t s = 0, e = 0;
  int mask = 0;
  target_range(&s, &e, &mask);
  if (s >= e || !ram_for(e - s, 2, 3)) return;
  doc::Document* d = D();
  Channels both;
  try {
    both = d->copy(s, e - s, 3);
  } catch (const std::bad_alloc&) {
    edit_failed();
    return;
  }
  if (id == cmd_ch_ltor)
    both[1] = both[0];
  else if (id == cmd_ch_rtol)
    both[0] = both[1];
  else
    std::swap(both[0], both[1]);
  const char* key = cmd_key(id);
  if (!d->overwrite(s, both, 3, key, d->selection)) {
    edit_failed();
    return;
  }
  wave_after_edit();
  status_label(key);
}

void channel_layout(int id) {
  const bool to_stereo = id == cmd_ch_to_stereo;
  if (to_stereo == stereo()) return;
  if (!ram_for(frames(), 2, 3)) return;
  doc::Document* d = D();
  codec::Audio audio;
  audio.rate = d->rate;
  try {
    audio.markers = d->markers;
    if (id == cmd_ch_to_mono)
      audio.channels = doc::fit_channels(d->channels, 1);
    else if (to_stereo)
      audio.channels = {d->channels[0], d->channels[0]};
    else
      audio.channels = {d->channels[id == cmd_ch_keep_l ? 0 : 1]};
  } catch (const std::bad_alloc&) {
    edit_failed();
    return;
  }
  const char* key = cmd_key(id);
  const doc::Selection after{d->selection.start, d->selection.end, to_stereo ? 3 : 1};
  if (!d->replace_all(std::move(audio), key, after)) {
    edit_failed();
    return;
  }
  wave_after_edit();
  status_label(key);
}

// ---- transport and markers --------------------------------------------------------------------

// Puts the cursor at n and keeps playing from there when playback ran.
void jump_to(int64_t n) {
  const bool was_playing = audio::playing();
  if (was_playing) audio::stop();
  st().paused_pos = -1;
  select(n, n, all_mask());
  scroll_to_show(n);
  if (was_playing) start_play(n, -1, false, -1);
}

void skip(bool forward) {
  const int64_t span = static_cast<int64_t>(st().samples_per_px * static_cast<double>(L().wave.w) / 10.0);
  const int64_t step = std::max<int64_t>(D()->rate, span);
  const int64_t c = cursor_pos();
  jump_to(std::clamp<int64_t>(forward ? c + step : c - step, 0, frames()));
}

void marker_step(bool next) {
  const int64_t c = cursor_pos();
  const std::vector<codec::Marker>& markers = D()->markers;
  int64_t found = -1;
  for (const codec::Marker& m : markers) {
    if (!next && m.position < c) found = m.position;
    if (next && m.position > c) {
      found = m.position;
      break;
    }
  }
  if (found < 0) return;
  jump_to(found);
}

void home() {
  select(0, 0, all_mask());
  st().paused_pos = -1;
  scroll_to_show(0);
  if (audio::playing()) {
    audio::stop();
    do_play();
  }
}

void play_between() {
  int64_t a = 0, b = 0;
  marker_bounds(cursor_pos(), &a, &b);
  if (a >= b) return;
  start_play(a, b, prefs().loop, -1);
  const int rate = D()->rate;
  set_status(fmt("status.play_between", time_text(a, rate, true), time_text(b, rate, true)), kStatusMs);
}

void add_marker() {
  const int64_t p = std::clamp<int64_t>(cursor_pos(), 0, frames());
  std::vector<codec::Marker> list = D()->markers;
  for (const codec::Marker& m : list)
    if (m.position == p) return;
  list.push_back({p, ""});
  if (store_markers(std::move(list), "cmd.mark_add"))
    set_status(fmt("status.marker_added", time_text(p, D()->rate, true)), kStatusMs);
}

void delete_marker() {
  const int i = nearest_marker(cursor_pos());
  if (i < 0) return;
  std::vector<codec::Marker> list = D()->markers;
  list.erase(list.begin() + i);
  store_markers(std::move(list), "cmd.mark_delete");
}

void clear_markers() {
  const std::string count = std::to_string(D()->markers.size());
  open_confirm(i18n::T("cmd.mark_clear"), fmt("confirm.mark_clear", count), {i18n::T("btn.delete"), i18n::T("cancel")},
               [](int choice) {
                 if (choice != 0) return;
                 store_markers({}, "cmd.mark_clear");
                 redraw();
               });
}

void select_between() {
  int64_t a = 0, b = 0;
  marker_bounds(cursor_pos(), &a, &b);
  select(a, b, all_mask());
}

// ---- tempo ------------------------------------------------------------------------------------

void detect_tempo() {
  doc::Document* d = D();
  int64_t s = 0, e = 0;
  int mask = 0;
  target_range(&s, &e, &mask);
  const bool from_selection = d->selection.start != d->selection.end;
  auto copy = std::make_shared<Channels>();
  const bool whole = s == 0 && e == frames();
  if (!whole) {
    if (!ram_for(e - s, static_cast<int>(d->channels.size()), 1)) return;
    try {
      *copy = d->copy(s, e - s, all_mask());
    } catch (const std::bad_alloc&) {
      edit_failed();
      return;
    }
  }
  auto result = std::make_shared<ops::Tempo>();
  const int tab = st().active;
  const uint64_t revision = d->revision;
  const int rate = d->rate;
  // The whole document is read in place: the busy state keeps every edit away until the end.
  ui::JobWork work = [d, copy, whole, rate, result](const Progress& progress) {
    if (!whole) {
      *result = ops::detect_bpm(*copy, rate, progress);
      return true;
    }
    std::shared_lock lock(d->lock);
    *result = ops::detect_bpm(d->channels, rate, progress);
    return true;
  };
  ui::JobDone done = [result, tab, revision, s, from_selection](bool ok, bool cancelled) {
    if (!ok || cancelled || tab >= static_cast<int>(st().tabs.size())) return;
    Tab& t = *st().tabs[static_cast<size_t>(tab)];
    t.kicks.clear();
    t.beats.clear();
    for (int64_t k : result->kicks) t.kicks.push_back(k + s);
    for (int64_t b : result->beats) t.beats.push_back(b + s);
    t.bpm = result->bpm;
    t.alt_bpm = result->alt_bpm;
    t.bpm_confidence = result->confidence;
    t.bpm_from_selection = from_selection;
    t.bpm_revision = revision;
    if (result->bpm <= 0) {
      set_status(i18n::T("status.bpm_none"), kHintMs);
    } else {
      char bpm[32];
      std::snprintf(bpm, sizeof bpm, "%.1f", static_cast<double>(result->bpm));
      set_status(fmt(from_selection ? "status.bpm_sel" : "status.bpm_file", bpm), kTempoMs);
    }
    redraw();
  };
  start_job(title_text("cmd.bpm"), std::move(work), std::move(done));
}

void set_snap(int mode) {
  prefs().snap = mode;
  if (mode > 0 && st().has_doc && active_tab().bpm <= 0) set_status(i18n::T("status.snap_needs_bpm"), kHintMs);
}

ProcessFn plain(void (*op)(Channels&)) {
  return [op](Channels& c, int, const Progress&) {
    op(c);
    return true;
  };
}

ProcessFn fade(bool in) {
  const auto shape = static_cast<ops::FadeShape>(prefs().fade_shape);
  return [in, shape](Channels& c, int, const Progress&) {
    ops::fade(c, in, shape);
    return true;
  };
}

// ---- the steps --------------------------------------------------------------------------------

void selection_step(int id, int64_t len) {
  const doc::Selection sel = D()->selection;
  switch (id) {
    case cmd_select_all: select(0, len, all_mask()); break;
    case cmd_select_none: select(sel.start, sel.start, all_mask()); break;
    case cmd_select_left: select(sel.start, sel.end, 1); break;
    case cmd_select_right: select(sel.start, sel.end, 2); break;
    case cmd_select_both: select(sel.start, sel.end, 3); break;
    case cmd_select_to_start: select(0, sel.end, sel.mask); break;
    case cmd_select_to_end: select(sel.start, len, sel.mask); break;
    default: break;
  }
}

void view_step(int id) {
  State& s = st();
  const doc::Selection sel = D()->selection;
  switch (id) {
    case cmd_zoom_in: zoom_by(0.5, sel.start != sel.end ? static_cast<double>(sel.start) : middle_frame()); break;
    case cmd_zoom_out: zoom_by(2, middle_frame()); break;
    case cmd_zoom_sel: zoom_toggle(true); break;
    case cmd_zoom_all: zoom_toggle(false); break;
    case cmd_vzoom_in: s.vzoom = std::min(s.vzoom * 1.5f, 64.0f); break;
    case cmd_vzoom_out: s.vzoom = std::max(s.vzoom / 1.5f, 1.0f); break;
    case cmd_vzoom_reset: s.vzoom = 1; break;
    case cmd_follow:
      prefs().follow = !prefs().follow;
      s.follow_suspended = false;
      break;
    case cmd_theme_dark:
    case cmd_theme_light:
      theme::set_dark(id == cmd_theme_dark);
      prefs().theme = id == cmd_theme_dark ? "dark" : "light";
      break;
    default: break;
  }
}

void edit_step(int id) {
  switch (id) {
    case cmd_undo: undo_redo(false); break;
    case cmd_redo: undo_redo(true); break;
    case cmd_cut: do_cut_copy(true); break;
    case cmd_copy: do_cut_copy(false); break;
    case cmd_paste: do_paste(PasteMode::insert, 0, 0); break;
    case cmd_paste_over: do_paste(PasteMode::overwrite, 0, 0); break;
    case cmd_paste_mix: do_paste(PasteMode::mix, 0, 0); break;
    case cmd_paste_mix_dlg: open_mix_paste(); break;
    case cmd_paste_new: paste_new(); break;
    case cmd_delete: do_delete("cmd.delete"); break;
    case cmd_trim: trim(); break;
    case cmd_insert_silence: open_insert_silence(); break;
    case cmd_gain: open_gain(); break;
    case cmd_normalize: open_normalize(); break;
    case cmd_fade_in: process_selection("cmd.fade_in", fade(true), false); break;
    case cmd_fade_out: process_selection("cmd.fade_out", fade(false), false); break;
    case cmd_fade_dialog: open_fade(); break;
    case cmd_silence: process_selection("cmd.silence", plain(ops::silence), false); break;
    case cmd_reverse: process_selection("cmd.reverse", plain(ops::reverse), false); break;
    case cmd_invert: process_selection("cmd.invert", plain(ops::invert), false); break;
    case cmd_dc: process_selection("cmd.dc", plain(ops::remove_dc), false); break;
    case cmd_noise_profile: take_noise_profile(); break;
    case cmd_denoise: open_denoise(); break;
    case cmd_resample: open_resample(); break;
    case cmd_stats: open_stats(); break;
    case cmd_fx_eq:
    case cmd_fx_tube:
    case cmd_fx_limiter:
    case cmd_fx_studio: open_effect(id - cmd_fx_eq, false); break;
    case cmd_fx_repeat: open_effect(prefs().last_fx, true); break;
    case cmd_ch_ltor:
    case cmd_ch_rtol:
    case cmd_ch_swap: channel_copy(id); break;
    case cmd_ch_to_mono:
    case cmd_ch_to_stereo:
    case cmd_ch_keep_l:
    case cmd_ch_keep_r: channel_layout(id); break;
    case cmd_gen_silence: open_generate(std::nullopt); break;
    case cmd_gen_tone: open_generate(ops::Wave::sine); break;
    case cmd_gen_noise: open_generate(ops::Wave::pink); break;
    default: break;
  }
}

void transport_step(int id, int64_t len) {
  const doc::Selection sel = D()->selection;
  switch (id) {
    case cmd_play: do_play(); break;
    case cmd_pause: do_pause(); break;
    case cmd_play_sel:
      if (sel.start != sel.end) start_play(sel.start, sel.end, prefs().loop, -1);
      break;
    case cmd_play_between: play_between(); break;
    case cmd_stop:
      if (audio::recording())
        do_record();
      else
        do_stop();
      break;
    case cmd_loop: prefs().loop = !prefs().loop; break;
    case cmd_record: do_record(); break;
    case cmd_home: home(); break;
    case cmd_end:
      select(len, len, all_mask());
      st().paused_pos = -1;
      scroll_to_show(len);
      break;
    case cmd_back: skip(false); break;
    case cmd_forward: skip(true); break;
    case cmd_mark_add: add_marker(); break;
    case cmd_mark_prev: marker_step(false); break;
    case cmd_mark_next: marker_step(true); break;
    case cmd_mark_delete: delete_marker(); break;
    case cmd_mark_rename: open_marker_rename(nearest_marker(cursor_pos())); break;
    case cmd_mark_clear: clear_markers(); break;
    case cmd_mark_list: open_marker_list(); break;
    case cmd_select_between: select_between(); break;
    default: break;
  }
}

void file_step(int id) {
  switch (id) {
    case cmd_new: new_document(); break;
    case cmd_open: file_open_dialog(); break;
    case cmd_save: save(); break;
    case cmd_save_as: file_save_as_dialog(false); break;
    case cmd_save_selection: file_save_as_dialog(true); break;
    case cmd_close: ask_save_then([] { close_tab(st().active); }); break;
    case cmd_quit: request_quit(); break;
    case cmd_clear_recent: prefs().recent.clear(); break;
    case cmd_settings: open_settings(); break;
    case cmd_tab_next: switch_tab((st().active + 1) % static_cast<int>(st().tabs.size())); break;
    case cmd_tab_prev: {
      const int n = static_cast<int>(st().tabs.size());
      switch_tab((st().active + n - 1) % n);
      break;
    }
    case cmd_shortcuts: open_shortcuts(); break;
    case cmd_about: open_about(); break;
    case cmd_bpm: detect_tempo(); break;
    case cmd_tempo: open_tempo(); break;
    case cmd_show_kicks: prefs().show_kicks = !prefs().show_kicks; break;
    default:
      if (id >= cmd_snap_off && id <= cmd_snap_16) set_snap(id - cmd_snap_off);
      break;
  }
}

void run_command(int id) {
  if (id >= cmd_recent_0 && id <= cmd_recent_9) {
    file_load(prefs().recent[static_cast<size_t>(id - cmd_recent_0)], nullptr, false);
    redraw();
    return;
  }
  const int64_t len = st().has_doc ? frames() : 0;
  if (id >= cmd_select_all && id <= cmd_select_to_end)
    selection_step(id, len);
  else if ((id >= cmd_zoom_in && id <= cmd_theme_light))
    view_step(id);
  else if ((id >= cmd_undo && id <= cmd_insert_silence) || (id >= cmd_gain && id <= cmd_gen_noise))
    edit_step(id);
  else if (id >= cmd_play && id <= cmd_select_between)
    transport_step(id, len);
  else
    file_step(id);
}

}  // namespace

void run(int id) {
  if (!cmd_enabled(id)) return;
  // The edits catch running out of memory where they can leave the document as it was; this is
  // the last stop for an allocation outside them, which must not end the program with every tab.
  try {
    run_command(id);
  } catch (const std::bad_alloc&) {
    logger::error("Command " + std::to_string(id) + ": out of memory");
    edit_failed();
  }
  redraw();
}

}  // namespace ui
