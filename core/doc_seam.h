// doc_seam: the document's memory and disk figures and its allocation points, settable by tests
// so that budgets, spilling and running out of memory can be shown on small audio. Production code
// only reads them; the defaults are the real figures. Editing thread only, except where a
// function says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace doc::seam {

struct Limits {
  uint64_t headroom = 268435456;          // added to every memory check
  uint64_t budget = 1610612736;           // undo budget cap (and budget when memory is unknown)
  uint64_t redo_ram = 1610612736;         // redo bytes kept in memory after an undo
  uint64_t disk = 21474836480;            // spilled bytes per document
  uint64_t disk_reserve = 1073741824;     // free space kept on the cache file system
  uint64_t spill_min = 1048576;           // smallest step size that is spilled
  uint64_t max_steps = 500;               // undo steps kept
};

const Limits& limits();
void set_limits(const Limits& limits);

// The history's figure of available memory: sysmem::available_ram() unless a test fixed it.
uint64_t available_ram();
void set_available_ram(std::optional<uint64_t> bytes);

// Called at each point where the document allocates audio. After fail_allocation(n) the n-th
// such call from now throws std::bad_alloc (once); n == 0 disarms.
void allocation_point();
void fail_allocation(uint64_t n);
// Number of allocation points passed since the last fail_allocation.
uint64_t allocation_count();
// Called at every allocation point while set (an empty function removes it).
void observe_allocations(std::function<void()> observer);

// Called between the channel changes inside the write lock when a step is undone or redone; after
// break_next_apply() the next such call throws std::bad_alloc, as running out of memory midway
// would, so that the recovery can be shown.
void apply_fault_point();
void break_next_apply();

// Forgets the spill folder, so the next spill works it out again from the cache folder.
void forget_spill_dir();

// While held, background spill writes wait before each block they write (until released or
// cancelled), so that a write still running can be shown. Any thread.
void hold_spill_writes(bool held);
bool spill_writes_held();

}  // namespace doc::seam
