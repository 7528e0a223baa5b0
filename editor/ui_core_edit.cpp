// Processing the selection and the clipboard edits.
#include "editor/ui_core_edit.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "core/doc_seam.h"
#include "core/ops.h"
#include "editor/ui_core.h"
#include "editor/ui_core_text.h"
#include "editor/ui_core_view.h"
#include "editor/ui_services.h"
#include "settings/i18n.h"
#include "toolkit/ui_draw.h"

namespace ui {

namespace {

constexpr int64_t kStatusMs = 4000;
constexpr int64_t kAtOnceSeconds = 30;

int64_t doc_length(const doc::Document& d) { return d.channels.empty() ? 0 : static_cast<int64_t>(d.channels[0].size()); }
int channel_count(const doc::Document& d) { return static_cast<int>(d.channels.size()); }
int all_mask(const doc::Document& d) { return channel_count(d) < 2 ? 1 : 3; }
int mask_or_all(int mask, const doc::Document& d) {
  const int m = mask & all_mask(d);
  return m != 0 ? m : all_mask(d);
}

void message(const std::string& text) { open_message(i18n::T("err.title"), text); }

void edited(const char* label) {
  wave_after_edit();
  set_status(title_text(label), kStatusMs);
}

struct Pending {
  std::string label;
  ProcessFn fn;
  std::shared_ptr<Channels> buffer;
  int rate = 0;
  int64_t start = 0;
  int mask = 0;
  doc::Selection selection;
};

void write_back(Pending& p, bool ok, bool cancelled) {
  if (cancelled) {
    set_status(i18n::T("status.cancelled"), kStatusMs);
    return;
  }
  if (!ok) {
    message(i18n::T("err.process"));
    return;
  }
  // The processed copy is handed over, not copied again: nothing reads it after this.
  if (!D()->overwrite(p.start, std::move(*p.buffer), p.mask, p.label.c_str(), p.selection)) {
    edit_failed();
    return;
  }
  edited(p.label.c_str());
}

// The processing function at once on the UI thread; running out of memory fails the step.
bool run_at_once(const Pending& p) {
  try {
    return p.fn(*p.buffer, p.rate, Progress{});
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The clipboard's audio fitted to the document: channel count, rate and gain. False (the user
// told) when memory runs out.
bool adapt_clip(const doc::Clip& clip, const doc::Document& d, float clip_db, Channels* out) {
  try {
    Channels audio = doc::fit_channels(clip.channels, channel_count(d));
    if (clip.rate != d.rate && !ops::resample(audio, clip.rate, d.rate)) {
      edit_failed();
      return false;
    }
    if (clip_db != 0) ops::gain(audio, clip_db);
    *out = std::move(audio);
    return true;
  } catch (const std::bad_alloc&) {
    edit_failed();
    return false;
  }
}

// The document's audio from s over n frames (zeros past its end) with the clip laid over the
// written channels: replaced (overwrite) or added to the scaled document audio (mix).
Channels lay_over(const doc::Document& d, const Channels& clip, int64_t s, int written, bool mix, float base_db) {
  const int64_t n = static_cast<int64_t>(clip[0].size());
  const int64_t k = std::min(n, doc_length(d) - s);
  Channels out = d.copy(s, k, all_mask(d));
  const float g = ops::db_to_gain(base_db);
  for (size_t c = 0; c < out.size(); ++c) {
    out[c].resize(static_cast<size_t>(n), 0.0f);
    if (!(written & (1 << c))) continue;
    for (size_t i = 0; i < out[c].size(); ++i) out[c][i] = mix ? out[c][i] * g + clip[c][i] : clip[c][i];
  }
  return out;
}

}  // namespace

int target_range(int64_t* start, int64_t* end, int* channels) {
  const doc::Document& d = *D();
  const doc::Selection& sel = d.selection;
  if (sel.start == sel.end) {
    *start = 0;
    *end = doc_length(d);
    *channels = all_mask(d);
  } else {
    *start = sel.start;
    *end = sel.end;
    *channels = mask_or_all(sel.mask, d);
  }
  return *channels;
}

bool ram_for(int64_t frames, int channels, int copies) {
  const uint64_t bytes = static_cast<uint64_t>(std::max<int64_t>(frames, 0)) * static_cast<uint64_t>(copies) *
                         static_cast<uint64_t>(channels) * 4u;
  if (D()->ensure_ram(bytes)) return true;
  const uint64_t mib = 1048576;
  message(fmt("err.ram", std::to_string(bytes / mib), std::to_string(doc::seam::available_ram() / mib)));
  return false;
}

void edit_failed() { message(i18n::T("err.memory")); }

void process_selection(const char* label, ProcessFn fn, bool force_job) {
  doc::Document& d = *D();
  if (!st().has_doc || doc_length(d) == 0 || job_running()) return;
  Pending p;
  int mask = 0;
  int64_t end = 0;
  target_range(&p.start, &end, &mask);
  if (p.start >= end || !ram_for(end - p.start, channel_count(d), 3)) return;
  p.label = label;
  p.fn = std::move(fn);
  p.rate = d.rate;
  p.mask = mask;
  p.selection = d.selection;
  try {
    p.buffer = std::make_shared<Channels>(d.copy(p.start, end - p.start, mask));
  } catch (const std::bad_alloc&) {
    edit_failed();
    return;
  }
  if (force_job || end - p.start > kAtOnceSeconds * static_cast<int64_t>(d.rate)) {
    auto shared = std::make_shared<Pending>(std::move(p));
    start_job(i18n::T(label), [shared](const Progress& progress) {
      return shared->fn(*shared->buffer, shared->rate, progress);
    }, [shared](bool ok, bool cancelled) { write_back(*shared, ok, cancelled); });
    return;
  }
  write_back(p, run_at_once(p), false);
}

void do_delete(const char* label) {
  doc::Document& d = *D();
  const doc::Selection sel = d.selection;
  if (sel.start == sel.end) return;
  const bool full = channel_count(d) < 2 ? (sel.mask & 1) != 0 : (sel.mask & 3) == 3 || (sel.mask & 3) == 0;
  if (!full) {
    process_selection("cmd.delete_channel", [](Channels& c, int, const Progress&) {
      ops::silence(c);
      return true;
    }, false);
    return;
  }
  Channels nothing(d.channels.size());
  if (!d.replace(sel.start, sel.end - sel.start, std::move(nothing), label, doc::Selection{sel.start, sel.start, sel.mask})) {
    edit_failed();
    return;
  }
  edited(label);
}

void do_cut_copy(bool cut) {
  doc::Document& d = *D();
  const doc::Selection sel = d.selection;
  if (sel.start == sel.end) return;
  try {
    Channels copied = d.copy(sel.start, sel.end - sel.start, mask_or_all(sel.mask, d));
    doc::clipboard().channels = std::move(copied);
    doc::clipboard().rate = d.rate;
  } catch (const std::bad_alloc&) {
    edit_failed();
    return;
  }
  if (cut) {
    do_delete("cmd.cut");
    return;
  }
  set_status(fmt("status.copied", time_text(sel.end - sel.start, d.rate, true)), kStatusMs);
}

void do_paste(PasteMode mode, float clip_db, float base_db) {
  const doc::Clip& clip = doc::clipboard();
  if (clip.channels.empty() || clip.channels[0].empty()) return;
  doc::Document& d = *D();
  // The memory for the pasted length at the document's rate is checked before anything is copied.
  const int64_t clip_len = static_cast<int64_t>(clip.channels[0].size());
  const int64_t n_expected = clip.rate == d.rate || clip.rate <= 0
                                 ? clip_len
                                 : std::llround(static_cast<double>(clip_len) * d.rate / clip.rate);
  if (!ram_for(n_expected, channel_count(d), 3)) return;
  Channels audio;
  if (!adapt_clip(clip, d, clip_db, &audio) || audio.empty() || audio[0].empty()) return;
  const int64_t n = static_cast<int64_t>(audio[0].size());
  const doc::Selection sel = d.selection;
  const int64_t s = std::clamp<int64_t>(sel.start, 0, doc_length(d));
  const char* label = mode == PasteMode::insert      ? "cmd.paste"
                      : mode == PasteMode::overwrite ? "cmd.paste_over"
                                                     : "cmd.paste_mix";
  bool ok = false;
  try {
    if (mode == PasteMode::insert) {
      ok = d.replace(s, std::max<int64_t>(sel.end - s, 0), std::move(audio), label, doc::Selection{s, s + n, all_mask(d)});
    } else {
      const int written = mask_or_all(sel.mask, d);
      Channels laid = lay_over(d, audio, s, written, mode == PasteMode::mix, base_db);
      const int64_t k = std::min(n, doc_length(d) - s);
      ok = d.replace(s, k, std::move(laid), label, doc::Selection{s, s + n, written});
    }
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok) {
    edit_failed();
    return;
  }
  edited(label);
}

}  // namespace ui
