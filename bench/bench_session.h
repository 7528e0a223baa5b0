// What the benchmarks that run the editor share: one set-up per program, made on first use, and
// the ending the engine needs. Called from the benchmark's thread only.
#pragma once

#include "editor/ui_core.h"
#include "sound/audio_pulse.h"

namespace benchutil {

// The benchmark's set-up T, made on first use and kept to the end of the program.
template <class T>
T& once() {
  static T s;
  return s;
}

// The frame step starts the device-list thread; it is stopped before the engine's statics go.
inline void end_editor() {
  ui::shutdown();
  audio::shutdown();
}

}  // namespace benchutil
