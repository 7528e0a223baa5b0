// Placeholder until the readers land.
#include "core/codec.h"

namespace codec {

int load(const std::string&, Audio* audio, SourceInfo*, std::string* error, const Progress&) {
  if (audio) *audio = Audio{};
  if (error) *error = fail("err.format", "no reader");
  return failed;
}

}  // namespace codec
