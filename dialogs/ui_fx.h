// ui_fx: the effect dialogs (equaliser, tube and compressor, limiter, effects rack) on one frame
// with a live chain in the playback path, their preview, meters and Apply job, the repeat of the
// last effect, and the noise-reduction dialog with the capture of a noise profile.
// Threads: UI thread only. The live chain is shared with the playback thread (parameters by
// fxchain::Live::set, bypass and channel mask as atomics); a render job holds its own copies of
// the parameters and of the audio, never the dialog.
// Units: logical pixels, frames (int64), dB, Hz, ms.
// Failure: opening without audio does nothing; a refused or failed render is reported by the
// editor's processing ("err.ram", "err.process", "status.cancelled") and leaves the document as
// it was. However a dialog ends, its chain leaves playback with it.
#pragma once

namespace ui {

// kind 0 equaliser, 1 tube, 2 limiter, 3 effects rack; repeat renders kind with the stored
// parameters at once, without a dialog.
void open_effect_dialog(int kind, bool repeat);
// Learns the noise of the selection (its first 60 s) and keeps it with the tab.
void take_selection_noise_profile();
void open_denoise_dialog();

// Puts these into the editor's service slots, keeping the slots other modules filled.
void install_fx_dialogs();

}  // namespace ui
