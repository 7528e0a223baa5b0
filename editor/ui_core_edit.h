// ui_core_edit: edits of the active document's selection: the target range, the memory check,
// processing a range in place (at once up to 30 s, as the background job beyond), and the
// clipboard edits (delete, cut, copy, paste as insert, overwrite or mix).
// Threads: UI thread; only a processing function run as the job works on the job thread, on its
// own copy of the audio. The document is written on the UI thread only.
// Units: frames (int64), channel masks (bit 0 left or mono, bit 1 right), gains in dB.
// Failure: refused memory shows "err.ram", a failed processing function "err.process", a failed
// write into the document "err.memory"; in every case the document is unchanged.
#pragma once

#include <cstdint>
#include <functional>

#include "core/codec.h"

namespace ui {

// Modifies channels in place without changing their length; true on success. Progress may be
// empty (run at once): test it before calling.
using ProcessFn = std::function<bool(Channels& channels, int rate, const Progress& progress)>;

// The selection, or the whole document when nothing is selected; returns the channel mask.
int target_range(int64_t* start, int64_t* end, int* channels);
// Whether an edit of frames x channels x copies floats may go ahead; "err.ram" when not.
bool ram_for(int64_t frames, int channels, int copies);
// Tells the user that an edit could not get its memory ("err.memory").
void edit_failed();
// Runs fn over the target range and writes the result back as one undo step named label.
void process_selection(const char* label, ProcessFn fn, bool force_job);

void do_delete(const char* label);
void do_cut_copy(bool cut);
// insert replaces the selection, overwrite lays the clip over the audio from the selection start,
// mix adds it there: document x gain(base_db) + clip x gain(clip_db).
enum class PasteMode { insert, overwrite, mix };
void do_paste(PasteMode mode, float clip_db, float base_db);

}  // namespace ui
