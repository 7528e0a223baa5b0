#include "tests/effects/fxchain_alloc_guard.h"

#include <cstdlib>
#include <new>

namespace {

thread_local int t_watching = 0;
thread_local long t_events = 0;

void* counted_alloc(std::size_t size) {
  if (t_watching) ++t_events;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

void counted_free(void* p) noexcept {
  if (p && t_watching) ++t_events;
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace rt_guard {

Watch::Watch() : start_(t_events) { ++t_watching; }
Watch::~Watch() { --t_watching; }
long Watch::events() const { return t_events - start_; }

}  // namespace rt_guard
