// Loading a file into a tab: the already-open check, the memory estimate, the decode job and
// its completion; and the small path and error helpers the save flows share.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>

#include "core/doc_seam.h"
#include "core/logger.h"
#include "dialogs/ui_files.h"
#include "editor/ui_core.h"
#include "editor/ui_core_text.h"
#include "editor/ui_core_view.h"
#include "editor/ui_services.h"
#include "settings/i18n.h"
#include "settings/settings.h"
#include "sound/audio_pulse.h"

namespace ui::files {

namespace {

constexpr uint64_t kMiB = 1048576;

// Switches to the tab already showing path; false when none does.
bool show_open_tab(const std::string& path) {
  State& s = st();
  for (size_t i = 0; i < s.tabs.size(); ++i) {
    const bool active = static_cast<int>(i) == s.active;
    const bool shows = active ? s.has_doc : s.tabs[i]->has_doc;
    if (!shows || s.tabs[i]->document->path != path) continue;
    switch_tab(static_cast<int>(i));
    set_status(fmt("status.already_open", name_text(name_of(path))), 4000);
    return true;
  }
  return false;
}

// Decoding takes roughly the file's size times this in memory.
uint64_t load_factor(const std::string& path) {
  switch (codec::from_extension(path)) {
    case codec::Format::wav:
    case codec::Format::aiff: return 2;
    case codec::Format::flac: return 4;
    default: return 12;
  }
}

// False (with the message shown) when the estimate exceeds the free memory.
bool memory_allows(const std::string& path) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return true;
  const uint64_t free = doc::seam::available_ram();
  if (free == 0) return true;
  const uint64_t need = static_cast<uint64_t>(size) * load_factor(path);
  if (need <= free) return true;
  open_message(i18n::T("err.title"), fmt("err.ram", std::to_string(need / kMiB), std::to_string(free / kMiB), ""));
  return false;
}

struct Loaded {
  codec::Audio audio;
  codec::SourceInfo info;
  std::string error;
};

void restore_view(const SessionTab& r) {
  doc::Document& d = *D();
  const int64_t n = d.channels.empty() ? 0 : static_cast<int64_t>(d.channels[0].size());
  if (r.samples_per_px > 0) {
    st().view_start = r.view_start;
    st().samples_per_px = r.samples_per_px;
    clamp_view();
  }
  d.selection.start = std::min(r.sel_start, n);
  d.selection.end = std::min(r.sel_end, n);
  d.selection.mask = d.channels.size() == 2 ? 3 : 1;
}

// A file that loaded only in part: a warning in the log and the status line.
void report_damage(const std::string& path, const doc::Document& d, const codec::SourceInfo& info) {
  const std::string read = std::to_string(info.frames_read);
  if (info.frames_announced > info.frames_read) {
    logger::warn("File " + path + " ends early: " + read + " of " + std::to_string(info.frames_announced) +
                 " frames read");
    set_status(fmt("status.ends_early", name_text(d.name), time_text(info.frames_read, d.rate, true),
                   time_text(info.frames_announced, d.rate, true)),
               8000);
  } else {
    logger::warn("File " + path + " is damaged: " + read + " frames read");
    set_status(fmt("status.damaged", name_text(d.name), time_text(info.frames_read, d.rate, true)), 8000);
  }
}

// Where new content went: the tab that was active before, and whether a tab was opened for it.
struct Target {
  int previous = 0;
  bool opened = false;
  bool had_doc = false;
  int rate = 0;
  int channels = 0;
};

// A file that fits only without its waveform summary is not kept: its audio is freed, the tab
// goes back to being empty (a tab opened for it is closed again) and the load ends with the
// memory message of a decode that ran out of memory.
void give_back(const std::string& path, const Target& t) {
  Tab& tab = active_tab();
  tab.peaks = peaks::Summary{};
  tab.document->reset(t.rate, t.channels);
  tab.has_doc = t.had_doc;
  st().has_doc = t.had_doc;
  tab.peaks.rebuild(*tab.document);
  if (t.opened) {
    close_tab(st().active);
    switch_tab(t.previous);
  }
  wave_reset_view();
  show_codec_error("err.memory|no memory for the waveform summary", path);
}

// The done case: the audio goes into the tab chosen now.
void place(const std::string& path, Loaded& got, const std::optional<SessionTab>& restore, bool from_session) {
  Target target;
  target.previous = st().active;
  const size_t tabs = st().tabs.size();
  target_tab_for_new_content();
  target.opened = st().tabs.size() > tabs;
  Tab& tab = active_tab();
  target.had_doc = st().has_doc;
  target.rate = tab.document->rate;
  target.channels = std::max<int>(1, static_cast<int>(tab.document->channels.size()));
  tab.pending_path.clear();
  clear_tempo_and_noise(tab);
  D()->adopt(std::move(got.audio), path, got.info);
  st().has_doc = true;
  try {
    tab.peaks.rebuild(*D());
  } catch (const std::bad_alloc&) {
    give_back(path, target);
    return;
  }
  wave_reset_view();
  if (restore) restore_view(*restore);
  Settings* settings = st().settings;
  settings::add_recent(settings, path);
  settings->open_dir = dir_of(path);
  const doc::Document& d = *D();
  const size_t frames = d.channels.empty() ? 0 : d.channels[0].size();
  logger::info("Loaded: " + path + " (" + std::to_string(frames) + " frames, " + std::to_string(d.rate) + " Hz, " +
               std::to_string(d.channels.size()) + " channels)");
  if (codec::ends_early(got.info)) {
    // Shown also for a restored session: the user must learn that part of the file is missing.
    report_damage(path, d, got.info);
  } else if (!from_session) {
    if (got.info.channels > 2)
      set_status(fmt("status.downmixed", std::to_string(got.info.channels)), 8000);
    else
      set_status(fmt("status.loaded", name_text(d.name)), 4000);
  }
  settings::save(*settings);
}

void finish(const std::string& path, const std::shared_ptr<Loaded>& got, const std::optional<SessionTab>& restore,
            bool from_session, bool ok, bool cancelled) {
  if (cancelled) {
    set_status(i18n::T("status.cancelled"), 4000);
  } else if (!ok && !from_session) {
    show_codec_error(got->error, path);
  } else if (!ok) {
    target_tab_for_new_content();
    active_tab().pending_path = path;
    set_status(fmt("status.session_failed", name_text(name_of(path))), 8000);
  } else {
    place(path, *got, restore, from_session);
  }
}

}  // namespace

std::string name_of(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string dir_of(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos || cut == 0 ? std::string() : path.substr(0, cut);
}

void show_codec_error(const std::string& error, const std::string& path) {
  const std::string key = error.substr(0, error.find('|'));
  logger::warn("File " + path + ": " + error);
  open_message(i18n::T("err.title"), fmt(key.c_str(), name_text(name_of(path)), "", ""));
}

void load(const std::string& path, const SessionTab* restore, bool from_session) {
  if (job_running()) return;
  if (show_open_tab(path)) return;
  std::optional<SessionTab> kept;
  if (restore) kept = *restore;
  audio::stop();
  st().play_pos = -1;
  st().paused_pos = -1;
  if (!memory_allows(path)) return;
  auto got = std::make_shared<Loaded>();
  start_job(
      fmt("job.loading", name_text(name_of(path))),
      [path, got](const Progress& progress) {
        return codec::load(path, &got->audio, &got->info, &got->error, progress) == codec::ok;
      },
      [path, got, kept, from_session](bool ok, bool cancelled) {
        finish(path, got, kept, from_session, ok, cancelled);
      });
}

}  // namespace ui::files
