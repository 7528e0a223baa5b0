// Every test process stops the engine's threads before its statics are destroyed, as the program
// does from its exit hook, and frees the effect chains handed back by the playback thread.
#include <gtest/gtest.h>

#include "effects/fxchain.h"
#include "sound/audio_pulse.h"

namespace {

class EngineEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    audio::shutdown();
    fxchain::collect_garbage();
  }
};

[[maybe_unused]] ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

}  // namespace
