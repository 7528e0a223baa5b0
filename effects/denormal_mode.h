// Switches the calling thread's floating-point unit to flush denormal results and
// operands to zero. The effect racks call it at the top of every process call: the
// switch is per thread and is deliberately left on (the processing thread only runs DSP).
#pragma once

#if defined(__SSE__) || defined(__x86_64__)
#include <pmmintrin.h>
#include <xmmintrin.h>
#endif

namespace fpmode {

inline void flush_denormals() {
#if defined(__SSE__) || defined(__x86_64__)
  _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
  _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
#elif defined(__aarch64__)
  unsigned long fpcr;
  __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
  __asm__ volatile("msr fpcr, %0" : : "r"(fpcr | (1ul << 24)));  // FZ bit
#endif
}

}  // namespace fpmode
