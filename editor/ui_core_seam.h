// ui_core_seam: failure points of the editor core that tests can arm, so that failures which a
// healthy machine never shows can be tested. UI thread only; production code only reads them.
#pragma once

namespace ui::seam {

// The next background job's thread fails to start, as when the system has no threads left.
void fail_next_thread_start();
// Consumes the armed failure: true once after fail_next_thread_start.
bool take_thread_failure();

}  // namespace ui::seam
