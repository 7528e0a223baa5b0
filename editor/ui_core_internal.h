// ui_core_internal: steps shared between the editor core's own files (not for the window shell or
// the dialogs). UI thread only; nothing here reports a failure.
#pragma once

namespace ui {

// Cancels a running job and joins its thread without running its completion.
void abandon_job();

}  // namespace ui
