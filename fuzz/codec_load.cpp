// libFuzzer target: codec::load over arbitrary bytes. The input is handed over as the path of an
// in-memory file, which every reader opens afresh. Beyond not crashing, a load must keep its
// promises: ok gives one or two channels of one length with sorted markers and a known format;
// anything else gives an empty audio and an error key (none for a cancel).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "core/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("codec-load", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
  if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;

  codec::Audio audio;
  codec::SourceInfo info;
  std::string error;
  int calls = 0;
  const codec::Status status = codec::load(path, &audio, &info, &error, [&](double f) {
    if (!(f >= 0.0 && f <= 1.0)) __builtin_trap();
    return ++calls < 1000000;
  });
  if (status == codec::ok) {
    if (audio.channels.empty() || audio.channels.size() > 2 || !error.empty()) __builtin_trap();
    if (audio.channels.back().size() != audio.channels[0].size()) __builtin_trap();
    if (info.format == codec::Format::none || audio.rate < 1000 || audio.rate > 768000) __builtin_trap();
    for (size_t i = 1; i < audio.markers.size(); ++i)
      if (audio.markers[i].position < audio.markers[i - 1].position) __builtin_trap();
    for (const codec::Marker& m : audio.markers)
      if (m.position < 0 || m.position > static_cast<int64_t>(audio.channels[0].size())) __builtin_trap();
  } else {
    if (!audio.channels.empty() || !audio.markers.empty() || audio.rate != 48000) __builtin_trap();
    if ((status == codec::failed) == error.empty()) __builtin_trap();
  }
  return 0;
}
