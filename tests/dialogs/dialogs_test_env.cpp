// Every dialog test process stops the sound engine before its statics go.
#include "tests/support/sound_env.h"
