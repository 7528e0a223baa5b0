#include "core/doc_readback.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>

#include "core/doc_seam.h"

namespace doc {
namespace {

constexpr uint64_t kMaxChannels = 8;
constexpr uint64_t kMaxFrames = uint64_t{1} << 36;
constexpr uint64_t kParallelBytes = uint64_t{32} << 20;  // below this one thread is quicker
constexpr uint64_t kChunk = uint64_t{8} << 20;

// Samples of one channel in the file.
struct Span {
  float* into;
  uint64_t offset;
  uint64_t frames;
};

unsigned helpers() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

// Runs part(k) for k below parts, on threads of their own; inline when a thread cannot start.
void in_parallel(unsigned parts, const std::function<void(unsigned)>& part) {
  std::vector<std::thread> threads;
  unsigned k = 1;
  try {
    for (; k < parts; ++k) threads.emplace_back(part, k);
  } catch (const std::system_error&) {
    for (unsigned j = k; j < parts; ++j) part(j);
  }
  part(0);
  for (auto& t : threads) t.join();
}

bool read_at(int fd, void* into, uint64_t bytes, uint64_t offset) {
  char* at = static_cast<char*>(into);
  while (bytes > 0) {
    const ssize_t n = ::pread(fd, at, std::min(bytes, kChunk), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    offset += static_cast<uint64_t>(n);
    bytes -= static_cast<uint64_t>(n);
  }
  return true;
}

// A channel of frames, its memory touched by several threads first: the zero-fill of resize
// then finds its pages present instead of faulting them in one by one on one core. The storage
// is the vector's own (reserved) and floats need no construction.
void size_channel(std::vector<float>& c, uint64_t frames) {
  c.reserve(frames);
  const unsigned parts = frames * 4 >= kParallelBytes ? helpers() : 1;
  if (parts > 1) {
    float* base = c.data();
    const uint64_t per = (frames + parts - 1) / parts;
    in_parallel(parts, [&](unsigned k) {
      const uint64_t lo = std::min(frames, k * per);
      const uint64_t hi = std::min(frames, lo + per);
      if (hi > lo) std::memset(base + lo, 0, (hi - lo) * 4);
    });
  }
  c.resize(frames);
}

// Checks one block's counts against the expected shape, sizes its channels and notes where
// their samples lie; *offset moves past the block.
bool plan_block(int fd, uint64_t* offset, const BlockShape& expect, Channels* audio, std::vector<Span>* spans) {
  uint64_t count = 0;
  if (!read_at(fd, &count, 8, *offset)) return false;
  *offset += 8;
  if (count > kMaxChannels || count != expect.channels) return false;
  audio->assign(count, {});
  for (auto& c : *audio) {
    uint64_t frames = 0;
    if (!read_at(fd, &frames, 8, *offset)) return false;
    *offset += 8;
    if (frames > kMaxFrames || frames != expect.frames) return false;
    seam::allocation_point();
    size_channel(c, frames);
    spans->push_back({c.data(), *offset, frames});
    *offset += frames * 4;
  }
  return true;
}

// Reads every span, the bytes shared out evenly among the threads.
bool read_spans(int fd, const std::vector<Span>& spans) {
  uint64_t total = 0;
  for (const auto& s : spans) total += s.frames * 4;
  const unsigned parts = total >= kParallelBytes ? helpers() : 1;
  const uint64_t per = (total + parts - 1) / parts;
  std::atomic<bool> ok{true};
  in_parallel(parts, [&](unsigned k) {
    uint64_t lo = k * per;  // byte range [lo, hi) of all samples, in file order
    const uint64_t hi = std::min(total, lo + per);
    uint64_t start = 0;
    for (const auto& s : spans) {
      const uint64_t end = start + s.frames * 4;
      if (lo < hi && lo < end) {
        const uint64_t n = std::min(hi, end) - lo;
        if (!read_at(fd, reinterpret_cast<char*>(s.into) + (lo - start), n, s.offset + (lo - start)))
          ok = false;
        lo += n;
      }
      start = end;
    }
  });
  return ok;
}

}  // namespace

bool read_blocks(int fd, const BlockShape& first, const BlockShape& second, Channels* a, Channels* b) {
  std::vector<Span> spans;
  uint64_t offset = 0;
  return plan_block(fd, &offset, first, a, &spans) && plan_block(fd, &offset, second, b, &spans) &&
         read_spans(fd, spans);
}

}  // namespace doc
