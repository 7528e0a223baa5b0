// Counts heap allocations and frees made on the current thread while a Watch is alive, so that the
// real-time paths (the live chain and the noise reducer's unit) can be shown to do neither.
#pragma once

namespace rt_guard {

class Watch {
 public:
  Watch();
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  // Allocations plus frees on this thread since the Watch began.
  long events() const;

 private:
  long start_;
};

}  // namespace rt_guard
