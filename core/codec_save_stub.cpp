// Placeholder until the writers land.
#include "core/codec.h"

namespace codec {

int save(const std::string&, const Audio&, const ExportOptions&, std::string* error,
         const Progress&) {
  if (error) *error = fail("err.write", "no writer");
  return failed;
}

}  // namespace codec
