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

// The thread sanitizer's suppressions for the sound server's library: tests/support/tsan_suppressions.cpp.
