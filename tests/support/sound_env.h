// The shared ending of every test program that runs the sound engine: its threads stop before
// the statics are destroyed, as the program does from its exit hook, and the effect chains handed
// back by the playback thread are freed. Include from exactly one .cpp of a test program.
#pragma once

#include <gtest/gtest.h>

#include "effects/fxchain.h"
#include "sound/audio_pulse.h"

namespace sound_env {

class EngineEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    audio::shutdown();
    fxchain::collect_garbage();
  }
};

[[maybe_unused]] inline ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

}  // namespace sound_env

// The sound server's client library hands buffers between its own threads through lock-free
// rings and atomics compiled without the thread sanitizer, which therefore cannot see their
// ordering; reports from inside it are not about this program.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libpulsecommon-16.1.so\n"
         "called_from_lib:libpulse.so.0\n"
         "called_from_lib:libpulse-simple.so.0\n"
         "race:libpulsecommon-16.1.so\n"
         "race:libpulse.so.0\n";
}
