// Every editor test process stops the sound threads before its statics are destroyed, as the
// program does from its exit hook.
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

// The sound server's client library orders its own threads through atomics compiled without the
// thread sanitizer; reports from inside it are not about this program.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libpulsecommon-16.1.so\n"
         "called_from_lib:libpulse.so.0\n"
         "called_from_lib:libpulse-simple.so.0\n"
         "race:libpulsecommon-16.1.so\n"
         "race:libpulse.so.0\n";
}
