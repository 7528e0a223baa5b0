// Editor state, tabs and documents: opening, switching and closing tabs, the target of new
// content, a new empty document, and the editor's start and end.
#include "editor/ui_core.h"

#include <algorithm>

#include "editor/platform.h"
#include "editor/ui_core_internal.h"
#include "editor/ui_core_view.h"
#include "editor/ui_dialog.h"
#include "editor/ui_menu.h"
#include "effects/denoise.h"
#include "settings/settings.h"
#include "settings/theme.h"
#include "sound/audio_pulse.h"
#include "toolkit/ui_host.h"

namespace ui {

namespace {

constexpr int kNewRate = 48000;
constexpr int kNewChannels = 2;

Interaction g_interaction;

void save_view(Tab& tab) {
  const State& s = st();
  tab.has_doc = s.has_doc;
  tab.view_start = s.view_start;
  tab.samples_per_px = s.samples_per_px;
  tab.vzoom = s.vzoom;
  tab.play_from = s.play_from;
}

void load_view(const Tab& tab) {
  State& s = st();
  s.has_doc = tab.has_doc;
  s.view_start = tab.view_start;
  s.samples_per_px = tab.samples_per_px;
  s.vzoom = tab.vzoom;
  s.play_from = tab.play_from;
}

void stop_playback() {
  audio::stop();
  st().play_pos = -1;
  st().paused_pos = -1;
}

std::unique_ptr<Tab> make_tab() {
  auto tab = std::make_unique<Tab>();
  tab->document->reset(kNewRate, kNewChannels);
  return tab;
}

// The tab stays but forgets its content: the welcome page shows again.
void empty_tab(Tab& tab) {
  tab.document->reset(kNewRate, kNewChannels);
  tab.has_doc = false;
  tab.pending_path.clear();
  clear_tempo_and_noise(tab);
  st().has_doc = false;
}

bool may_take_new_content(const Tab& tab) {
  if (!tab.pending_path.empty()) return false;
  if (!st().has_doc) return true;
  const doc::Document& d = *tab.document;
  const bool empty = d.channels.empty() || d.channels[0].empty();
  return empty && !d.dirty && d.path.empty();
}

}  // namespace

Tab::Tab() : document(std::make_unique<doc::Document>()) {}
Tab::~Tab() = default;

State& st() {
  static State state;
  return state;
}

Interaction& interaction() { return g_interaction; }

doc::Document* D() { return st().tabs[static_cast<size_t>(st().active)]->document.get(); }
Tab& active_tab() { return *st().tabs[static_cast<size_t>(st().active)]; }

bool busy() { return job_running() || audio::recording(); }

void clear_tempo_and_noise(Tab& tab) {
  tab.bpm = 0;
  tab.alt_bpm = 0;
  tab.bpm_confidence = 0;
  tab.bpm_from_selection = false;
  tab.bpm_revision = 0;
  tab.kicks.clear();
  tab.beats.clear();
  tab.noise_profile.reset();
  tab.profile_start = -1;
  tab.profile_end = -1;
}

int new_tab() {
  State& s = st();
  if (!s.tabs.empty()) save_view(active_tab());
  s.tabs.push_back(make_tab());
  stop_playback();
  s.active = static_cast<int>(s.tabs.size()) - 1;
  load_view(active_tab());
  s.dirty = true;
  return s.active;
}

void switch_tab(int index) {
  State& s = st();
  if (index < 0 || index >= static_cast<int>(s.tabs.size()) || index == s.active) return;
  if (busy()) return;
  stop_playback();
  audio::set_insert(nullptr);  // no effect preview of the old tab plays the new tab's audio
  save_view(active_tab());
  s.active = index;
  load_view(active_tab());
  menu_close();
  s.dirty = true;
}

void close_tab(int index) {
  State& s = st();
  if (index < 0 || index >= static_cast<int>(s.tabs.size()) || busy()) return;
  if (index == s.active) stop_playback();
  if (s.tabs.size() == 1) {
    empty_tab(*s.tabs[0]);
    s.dirty = true;
    return;
  }
  save_view(active_tab());
  s.tabs.erase(s.tabs.begin() + index);
  int next = s.active;
  if (s.active != 0 && s.active >= index) next = s.active - 1;
  s.active = std::min(next, static_cast<int>(s.tabs.size()) - 1);
  load_view(active_tab());
  s.dirty = true;
}

void target_tab_for_new_content() {
  if (!may_take_new_content(active_tab())) new_tab();
}

void new_document() {
  audio::stop();
  st().paused_pos = -1;
  target_tab_for_new_content();
  Tab& tab = active_tab();
  clear_tempo_and_noise(tab);
  const Settings* settings = st().settings;
  tab.document->reset(settings ? settings->rec_rate : kNewRate, settings ? settings->rec_channels : kNewChannels);
  tab.document->name.clear();
  st().has_doc = true;
  tab.peaks.rebuild(*tab.document);
  wave_reset_view();
  st().dirty = true;
}

void init(Settings* settings) {
  State& s = st();
  s.settings = settings;
  host().settings = settings;  // the toolkit's language grid edits this record
  host().redraw = &redraw;
  theme::set_dark(!settings || settings->theme != "light");
  audio::set_output(settings ? settings->output : std::string());
  s.tabs.clear();
  s.tabs.push_back(make_tab());
  s.active = 0;
  s.has_doc = false;
}

void shutdown() {
  abandon_job();
  audio::shutdown();
  close_dialogs();
  for (auto& tab : st().tabs) tab->document->clear_history();
}

void redraw() { st().dirty = true; }

bool take_dirty() {
  const bool was = st().dirty;
  st().dirty = false;
  return was;
}

void set_status(const std::string& text, int64_t ms) {
  State& s = st();
  s.status_text = text;
  s.status_until_ms = static_cast<int64_t>(platform::ticks_ms()) + ms;
  s.dirty = true;
}

}  // namespace ui
