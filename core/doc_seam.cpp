/*
 * Holds process-wide settings that setters write and the document code reads back through getters
 * or passes as fault points. They are plain variables without a lock, except the atomic hold flag,
 * which background writes also read.
 */
#include "core/doc_seam.h"

#include <atomic>
#include <new>

#include "core/sysmem.h"

namespace doc::seam {
namespace {

Limits g_limits;
std::optional<uint64_t> g_available;
uint64_t g_fail_at = 0;  // allocation point number that throws; 0 none
uint64_t g_count = 0;
bool g_break_apply = false;
std::function<void()> g_observer;
std::atomic<bool> g_hold_writes{false};

}  // namespace

const Limits& limits() { return g_limits; }
void set_limits(const Limits& limits) { g_limits = limits; }

uint64_t available_ram() { return g_available ? *g_available : sysmem::available_ram(); }
void set_available_ram(std::optional<uint64_t> bytes) { g_available = bytes; }

void allocation_point() {
  ++g_count;
  // Runs after the count and before the throw, so the observer also sees the point that fails.
  if (g_observer) g_observer();
  if (g_fail_at != 0 && g_count == g_fail_at) {
    // Disarmed first, so recovery can allocate: after fail_allocation(2) the first call passes,
    // the second throws, the third passes.
    g_fail_at = 0;
    throw std::bad_alloc();
  }
}

void fail_allocation(uint64_t n) {
  g_count = 0;
  g_fail_at = n;
}

uint64_t allocation_count() { return g_count; }

void observe_allocations(std::function<void()> observer) { g_observer = std::move(observer); }

void apply_fault_point() {
  if (!g_break_apply) return;
  g_break_apply = false;
  throw std::bad_alloc();
}

void break_next_apply() { g_break_apply = true; }

void hold_spill_writes(bool held) { g_hold_writes = held; }
bool spill_writes_held() { return g_hold_writes.load(); }

}  // namespace doc::seam
