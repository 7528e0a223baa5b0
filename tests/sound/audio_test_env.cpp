// Every sound test process stops the engine before its statics go.
#include "tests/support/sound_env.h"
