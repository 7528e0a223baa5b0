// ui_core_transport: playback and recording control of the active document: play, pause,
// resume, stop and loop through the sound engine, and recordings inserted as one undo step.
// Threads: UI thread only; the sound engine's threads are reached through its functions.
// Units: frames of the active document (int64).
// Failure: a refused playback leaves the transport stopped (the engine's error reaches the status
// line through the frame step); a recording that cannot start shows the engine's error; a
// finished recording is never lost: inserted, else saved as a WAV file, else its spool file stays
// for the rescue at the next start.
#pragma once

#include <cstdint>

namespace ui {

// Plays from start (at or past the end: from 0) to end (-1: the document end).
void start_play(int64_t start, int64_t end, bool loop, int64_t loop_start);
// The play command: stops while playing, resumes a pause, else plays the selection or from the
// cursor.
void do_play();
// The pause command: pauses while playing, resumes while paused.
void do_pause();
void do_stop();
// The frame the transport commands act on: heard position, else pause position, else cursor.
int64_t cursor_pos();
// Stops the sound engine and plays again from the current cursor or selection (the cursor was
// moved while playing).
void restart_play_here();
// Starts a recording, or finishes the running one (or the one that ended by itself).
void do_record();

}  // namespace ui
