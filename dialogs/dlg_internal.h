// Small helpers shared by the dialog files: the settings record, the active document's length
// and channel mask, number texts and the report of a finished job.
// Threads: UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "core/doc.h"
#include "core/ops.h"
#include "editor/ui_core.h"
#include "settings/settings.h"

namespace ui::dlg {

inline Settings& prefs() { return *st().settings; }
inline int64_t doc_length(const doc::Document& d) {
  return d.channels.empty() ? 0 : static_cast<int64_t>(d.channels[0].size());
}
// Every channel of the document: 3 for stereo, 1 for mono.
inline int all_channels(const doc::Document& d) { return d.channels.size() >= 2 ? 3 : 1; }
inline int channel_count(const doc::Document& d) { return static_cast<int>(d.channels.size()); }
// printf into a string.
std::string format(const char* pattern, double value);
// ops::measure of [start, end) of the channels in mask, read in place under the reader lock; the
// empty measurement when even its small working memory cannot be had.
ops::Measurement measure_in_place(doc::Document& d, int64_t start, int64_t end, int mask);
// A finished job's outcome as the user sees it: "status.cancelled" in the status line, or the
// "err.process" message; true only when the job succeeded.
bool job_succeeded(bool ok, bool cancelled);

}  // namespace ui::dlg
