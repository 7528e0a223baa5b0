// The undo history of a document: steps entering and leaving the two lists, the running byte
// counts, and the memory budget that spills old steps to disk or drops them.
#include <algorithm>
#include <new>
#include <string>
#include <utility>

#include "core/doc.h"
#include "core/doc_seam.h"
#include "core/doc_writer.h"
#include "core/logger.h"

namespace doc {
namespace {

constexpr uint64_t kStepBytes = 240;
constexpr uint64_t kMarkerBytes = 40;

uint64_t minus(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

uint64_t plus(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// One third of the available memory, capped; the cap when the figure cannot be read.
uint64_t undo_budget() {
  const uint64_t available = seam::available_ram();
  const uint64_t cap = seam::limits().budget;
  return available == 0 ? cap : std::min(available / 3, cap);
}

uint64_t audio_bytes(const BlockShape& s) { return s.channels * s.frames * 4; }

}  // namespace

uint64_t Step::bytes() const {
  uint64_t total = kStepBytes + kMarkerBytes * (markers_before.size() + markers_after.size());
  for (const auto& c : removed) total += c.capacity() * 4;
  for (const auto& c : inserted) total += c.capacity() * 4;
  return total;
}

void Document::push(Step&& step) {
  settle_spills();
  for (auto& s : redo_steps) drop(s);
  redo_steps.clear();
  redo_ram = 0;
  if (saved_index > static_cast<int>(undo_steps.size())) saved_index = -1;
  undo_ram += step.bytes();
  undo_steps.push_back(std::move(step));
  trim_history();
  update_dirty();
}

void Document::trim_history() {
  const uint64_t budget = undo_budget();
  const seam::Limits& lim = seam::limits();
  // Written in the background: an edit never waits for the disk.
  for (size_t i = 0; i + 1 < undo_steps.size() && undo_ram > budget; ++i)
    spill_later_counted(undo_steps[i], undo_ram);
  Discard lost;
  while (undo_steps.size() > 1) {
    const uint64_t newest = undo_steps.back().bytes();
    const bool within = newest >= undo_ram || undo_ram - newest <= budget;
    if (within && undo_steps.size() <= lim.max_steps && disk_bytes <= lim.disk) break;
    Step& oldest = undo_steps.front();
    // Beyond the step count or the disk total a step goes by design; beyond the budget only
    // because it could not be spilled, which the user must hear of.
    if (!within) {
      ++lost.steps;
      if (oldest.spill_path.empty() && lost.why != Discarded::disk_full) lost.why = why_not_spilled(oldest);
    }
    undo_ram = minus(undo_ram, oldest.bytes());
    drop(oldest);
    undo_steps.pop_front();
    if (saved_index >= 0) --saved_index;
  }
  if (lost.steps == 0) return;
  if (lost.why == Discarded::none) lost.why = Discarded::not_written;
  logger::warn("Undo: " + std::to_string(lost.steps) + " older steps discarded, no room in memory and " +
               (lost.why == Discarded::disk_full ? "the disk under the undo files is full"
                                                 : "their spill files could not be written"));
  discarded_.steps += lost.steps;
  if (discarded_.why != Discarded::disk_full) discarded_.why = lost.why;
}

Document::Discard Document::take_discarded() { return std::exchange(discarded_, Discard{}); }

bool Document::ensure_ram(uint64_t bytes) { return ensure_ram_keeping(bytes, nullptr); }

bool Document::ensure_ram_keeping(uint64_t bytes, const Step* keep) {
  settle_spills();
  uint64_t free = seam::available_ram();
  if (free == 0) return true;
  const uint64_t need = plus(bytes, seam::limits().headroom);
  // Steps still being written count as spilled, yet their memory is freed only once written.
  if (free < need && spill_writer && spill_writer->busy()) {
    spill_writer->wait_idle();
    settle_spills();
    free = seam::available_ram();
  }
  auto spill_list = [&](std::deque<Step>& list, uint64_t& counter) {
    for (auto& s : list) {
      if (free >= need) return;
      if (&s == keep) continue;
      const uint64_t before = s.bytes();
      if (spill_counted(s, counter)) free += minus(before, s.bytes());
    }
  };
  spill_list(undo_steps, undo_ram);
  spill_list(redo_steps, redo_ram);
  return free >= need;
}

void Document::lose_history() {
  clear_history();
  saved_index = -1;
  dirty = true;
}

bool Document::carry_out(bool forward) {
  std::deque<Step>& from = forward ? redo_steps : undo_steps;
  std::deque<Step>& to = forward ? undo_steps : redo_steps;
  uint64_t& from_ram = forward ? redo_ram : undo_ram;
  uint64_t& to_ram = forward ? undo_ram : redo_ram;
  const char* short_of = forward ? "Redo: not enough free memory" : "Undo: not enough free memory";
  settle_spills();
  if (from.empty()) return false;
  Step& s = from.back();
  if (!room_for(s, forward)) {
    logger::warn(short_of);
    return false;
  }
  const uint64_t size = s.bytes();
  if (!unspill(s)) {
    if (!forward) logger::error("Undo: spilled step not readable: " + s.spill_path);
    return false;
  }
  switch (apply_safe(s, forward)) {
    case Applied::unchanged:
      from_ram += minus(s.bytes(), size);  // read back, yet still in its list
      logger::warn(short_of);
      return false;
    case Applied::damaged:
      lose_history();
      return false;
    case Applied::done:
      break;
  }
  try {
    to.push_back(std::move(s));
  } catch (const std::bad_alloc&) {
    lose_history();
    return false;
  }
  from.pop_back();
  const Step& done = to.back();
  selection = forward ? done.sel_after : done.sel_before;
  from_ram = minus(from_ram, size);
  to_ram += done.bytes();
  return true;
}


bool Document::room_for(const Step& step, bool forward) {
  const bool spilled = !step.spill_path.empty();
  const Channels& held = forward ? step.inserted : step.removed;
  const BlockShape put = spilled ? (forward ? step.inserted_shape : step.removed_shape) : shape_of(held);
  const BlockShape& take = forward ? step.removed_shape : step.inserted_shape;
  // Reading a spilled step back, and the markers of its side; a whole step, or a range of equal
  // length, is exchanged in place.
  uint64_t need = spilled ? audio_bytes(put) : 0;
  need += kMarkerBytes * (forward ? step.markers_after : step.markers_before).size();
  if (!step.whole && put.frames != take.frames) {
    need += audio_bytes(take);  // the range copied out of the document into the step
    if (put.frames > take.frames) {
      const uint64_t length = channels.empty() ? 0 : channels[0].size();
      const uint64_t grown = minus(length, take.frames) + put.frames;
      for (size_t i = 0; i < channels.size() && i < put.channels; ++i)
        if (channels[i].capacity() < grown) need += grown * 4;
    }
  }
  return ensure_ram_keeping(need, &step);
}

bool Document::undo() {
  if (!carry_out(false)) return false;
  // The redo step just added stays in memory, so that a redo right away finds it there.
  const uint64_t cap = seam::limits().redo_ram;
  for (size_t i = 0; i + 1 < redo_steps.size() && redo_ram > cap; ++i)
    spill_later_counted(redo_steps[i], redo_ram);
  update_dirty();
  return true;
}

bool Document::redo() {
  if (!carry_out(true)) return false;
  trim_history();
  update_dirty();
  return true;
}

void Document::clear_history() {
  for (auto& s : undo_steps) drop(s);
  for (auto& s : redo_steps) drop(s);
  undo_steps.clear();
  redo_steps.clear();
  if (spill_writer) spill_writer->wait_idle();  // every write was cancelled: this is short
  undo_ram = 0;
  redo_ram = 0;
  disk_bytes = 0;
  saved_index = 0;
}

bool Document::spill_counted(Step& step, uint64_t& counter) {
  const uint64_t size = step.bytes();
  if (!spill(step)) return false;
  counter = minus(counter, minus(size, step.bytes()));
  return true;
}

bool Document::spill_later_counted(Step& step, uint64_t& counter) {
  const uint64_t size = step.bytes();
  if (!spill_later(step)) return false;
  counter = minus(counter, minus(size, step.bytes()));
  return true;
}

}  // namespace doc
