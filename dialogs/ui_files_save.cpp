// Saving the active document or its selection: encode into the target name plus ".orvl-tmp" on
// the job thread, then move it over the target in the completion, and run the waiting
// continuation once the file is in place.
#include <memory>
#include <new>
#include <utility>

#include "core/doc.h"
#include "core/logger.h"
#include "core/safe_save.h"
#include "dialogs/ui_files.h"
#include "editor/ui_core.h"
#include "editor/ui_core_text.h"
#include "editor/ui_services.h"
#include "settings/i18n.h"
#include "settings/settings.h"

namespace ui::files {

std::function<void()> g_after_save;

namespace {

struct Save {
  std::string path;
  safe_save::Target target;
  codec::ExportOptions options;
  bool selection_only = false;
  std::shared_ptr<const codec::Audio> audio;
  std::string error;
};

// The range's audio with the markers inside it (both ends included), moved to the range's start.
std::shared_ptr<const codec::Audio> selection_audio(const doc::Document& d) {
  auto a = std::make_shared<codec::Audio>();
  const int64_t start = d.selection.start, end = d.selection.end;
  a->rate = d.rate;
  a->channels = d.copy(start, end - start, d.channels.size() == 2 ? 3 : 1);
  for (const codec::Marker& m : d.markers)
    if (m.position >= start && m.position <= end) a->markers.push_back({m.position - start, m.name});
  return a;
}

bool has_selection(const doc::Document& d) { return d.selection.start != d.selection.end; }

// The document takes the saved file's identity.
void adopt_identity(doc::Document& d, const std::string& path, const codec::ExportOptions& o) {
  d.path = path;
  d.name = name_of(path);
  d.source.format = o.format;
  if (o.format == codec::Format::wav || o.format == codec::Format::aiff || o.format == codec::Format::flac) {
    d.source.bits = o.bits;
    d.source.is_float = o.bits == 32;
    d.source.kbps = 0;
  } else {
    d.source.bits = 0;
    d.source.kbps = o.format == codec::Format::vorbis ? 0 : o.kbps;
  }
  d.source.frames_announced = 0;  // the file just written is whole
  d.source.frames_read = 0;
  d.source.damaged = false;
  d.mark_saved();
}

void run_after_save() {
  if (!g_after_save) return;
  std::function<void()> then = std::move(g_after_save);
  g_after_save = nullptr;
  then();
}

void finish(Save& s, bool ok, bool cancelled) {
  if (!ok || cancelled) {
    safe_save::discard(s.target);
    if (cancelled)
      set_status(i18n::T("status.cancelled"), 4000);
    else
      show_codec_error(s.error, s.path);
    forget_after_save();
    return;
  }
  std::string error;
  if (!safe_save::commit(s.target, &error)) {
    open_message(i18n::T("err.title"), fmt("err.write", name_text(name_of(s.path))));
    forget_after_save();
    return;
  }
  Settings* settings = st().settings;
  settings::add_recent(settings, s.path);
  settings->save_dir = dir_of(s.path);
  settings->exp = s.options;
  if (!s.selection_only) adopt_identity(*D(), s.path, s.options);
  logger::info("Saved: " + s.path);
  set_status(fmt("status.saved", name_text(name_of(s.path))), 4000);
  settings::save(*settings);
  run_after_save();
}

// Replacing the whole file by a part of it while the document still looks saved loses audio.
bool onto_own_source(const doc::Document& d, const std::string& path) {
  return !d.path.empty() && (d.path == path || safe_save::same_file(d.path, path));
}

}  // namespace

void forget_after_save() { g_after_save = nullptr; }

void save(const std::string& path, const codec::ExportOptions& options, bool selection_only) {
  if (!st().has_doc) return;
  if (job_running()) {
    // A continuation left waiting would run after some later, unrelated save.
    set_status(i18n::T("status.save_busy"), 5000);
    forget_after_save();
    return;
  }
  doc::Document& d = *D();
  auto s = std::make_shared<Save>();
  s->path = path;
  s->options = options;
  s->selection_only = selection_only;
  if (selection_only && has_selection(d)) {
    if (onto_own_source(d, path)) {
      open_message(i18n::T("err.title"),
                   fmt("err.selection_onto_source", name_text(name_of(path))));
      forget_after_save();
      return;
    }
    try {
      s->audio = selection_audio(d);
    } catch (const std::bad_alloc&) {
      open_message(i18n::T("err.title"), i18n::T("err.memory"));
      forget_after_save();
      return;
    }
  } else {
    // Nothing writes the document while the job runs: the editor refuses edits meanwhile.
    s->audio = std::shared_ptr<const codec::Audio>(std::shared_ptr<void>(), &d);
  }
  if (!safe_save::prepare(path, &s->target, &s->error)) {
    show_codec_error(s->error, path);
    forget_after_save();
    return;
  }
  start_job(
      fmt("job.saving", name_text(name_of(path))),
      [s](const Progress& progress) {
        return codec::save(s->target.tmp, *s->audio, s->options, &s->error, progress) == codec::ok;
      },
      [s](bool ok, bool cancelled) { finish(*s, ok, cancelled); });
}

}  // namespace ui::files
