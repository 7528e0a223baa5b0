// Any text read as settings keeps every invariant of the record and writes back stably.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Settings s;
  settings::deserialize(std::string(reinterpret_cast<const char*>(data), size), &s);
  if (s.recent.size() > 10 || s.sessions.size() > 40) std::abort();
  if (s.exp.bits != 16 && s.exp.bits != 24 && s.exp.bits != 32) std::abort();
  for (const SessionTab& t : s.sessions)
    if (t.path.empty() || t.sel_end < t.sel_start) std::abort();
  const std::string text = settings::serialize(s);
  Settings again;
  settings::deserialize(text, &again);
  if (settings::serialize(again) != text) std::abort();
  return 0;
}
