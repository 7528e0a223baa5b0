#include "core/doc.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

#include "core/doc_seam.h"
#include "core/doc_writer.h"
#include "core/logger.h"

namespace doc {
namespace {

int64_t length_of(const Channels& channels) {
  return channels.empty() ? 0 : static_cast<int64_t>(channels[0].size());
}

bool one_length(const Channels& channels) {
  for (const auto& c : channels)
    if (c.size() != channels[0].size()) return false;
  return true;
}

int all_mask(const Channels& channels) { return channels.size() < 2 ? 1 : 3; }

// Shared by copy, peak and replace: a negative start reaches to the end; count never negative.
void clamp_range(int64_t length, int64_t& start, int64_t& count) {
  int64_t available = length;
  if (start < 0) {
    start = 0;
  } else {
    start = std::min(start, length);
    available = length - start;
  }
  count = count < 0 ? 0 : std::min(count, available);
}

// Each run of equal positions keeps one marker, named by the first non-empty name of the run.
std::vector<codec::Marker> merge_markers(std::vector<codec::Marker> list) {
  std::vector<codec::Marker> kept;
  kept.reserve(list.size());
  for (auto& m : list) {
    if (!kept.empty() && kept.back().position == m.position) {
      if (kept.back().name.empty()) kept.back().name = std::move(m.name);
      continue;
    }
    kept.push_back(std::move(m));
  }
  return kept;
}

// Bytes of the channels that must be rebuilt to reach new_length: a channel with room grows in
// place, any other one is built anew beside the old one.
uint64_t growth_bytes(const Channels& channels, size_t count, uint64_t new_length) {
  uint64_t bytes = 0;
  for (size_t i = 0; i < count && i < channels.size(); ++i)
    if (channels[i].capacity() < new_length) bytes += new_length * 4;
  return bytes;
}

// The side a step holds before it is carried out in that direction, which goes into the
// document; the other side is filled from the document.
Channels& held_side(Step& step, bool forward) { return forward ? step.inserted : step.removed; }
Channels& other_side(Step& step, bool forward) { return forward ? step.removed : step.inserted; }
int64_t other_frames(const Step& step, bool forward) {
  return static_cast<int64_t>(forward ? step.removed_shape.frames : step.inserted_shape.frames);
}

// Everything that carrying a step out allocates, made before the write lock is taken so that the
// locked part only swaps buffers and moves tails. Sides of equal length are exchanged in place
// and whole steps by swapping buffers: neither allocates.
struct Prepared {
  std::vector<codec::Marker> markers;
  Channels taken;             // range of another length: the document's audio over it
  Channels channels;          // range growing past a channel's capacity: that channel rebuilt
  std::vector<char> rebuilt;  // which entries of channels are rebuilt
  Channels freed;             // buffers the exchange gave up, freed outside the lock
};

Prepared prepare(const Document& d, Step& step, bool forward) {
  Prepared p;
  p.markers = forward ? step.markers_after : step.markers_before;
  if (step.whole) return p;
  const Channels& put = held_side(step, forward);
  const size_t count = std::min(d.channels.size(), put.size());
  const int64_t b = other_frames(step, forward);
  const int64_t e = length_of(put);
  if (b == e) return p;
  p.taken.resize(count);
  for (size_t i = 0; i < count; ++i) {
    seam::allocation_point();
    const auto& ch = d.channels[i];
    const size_t pos = std::min(static_cast<size_t>(step.pos), ch.size());
    const size_t cut = std::min(static_cast<size_t>(b), ch.size() - pos);
    p.taken[i].assign(ch.begin() + static_cast<std::ptrdiff_t>(pos),
                      ch.begin() + static_cast<std::ptrdiff_t>(pos + cut));
  }
  if (e < b) return p;
  p.channels.resize(count);
  p.rebuilt.assign(count, 0);
  for (size_t i = 0; i < count; ++i) {
    const auto& ch = d.channels[i];
    const size_t pos = std::min(static_cast<size_t>(step.pos), ch.size());
    const size_t cut = std::min(static_cast<size_t>(b), ch.size() - pos);
    const size_t size = ch.size() - cut + put[i].size();
    if (size <= ch.capacity()) continue;
    seam::allocation_point();
    std::vector<float> fresh;
    fresh.reserve(size);
    fresh.insert(fresh.end(), ch.begin(), ch.begin() + static_cast<std::ptrdiff_t>(pos));
    fresh.insert(fresh.end(), put[i].begin(), put[i].end());
    fresh.insert(fresh.end(), ch.begin() + static_cast<std::ptrdiff_t>(pos + cut), ch.end());
    p.channels[i] = std::move(fresh);
    p.rebuilt[i] = 1;
  }
  return p;
}

// Equal lengths: the held audio and the document's range trade places, a whole channel by
// swapping buffers.
void exchange_in_place(Document& d, Step& step, Channels& put, bool guarded) {
  for (size_t i = 0; i < std::min(d.channels.size(), put.size()); ++i) {
    if (guarded && i > 0) seam::apply_fault_point();
    auto& ch = d.channels[i];
    auto& src = put[i];
    const size_t pos = std::min(static_cast<size_t>(step.pos), ch.size());
    if (pos == 0 && src.size() == ch.size()) {
      ch.swap(src);
      continue;
    }
    const size_t same = std::min(src.size(), ch.size() - pos);
    std::swap_ranges(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(same),
                     ch.begin() + static_cast<std::ptrdiff_t>(pos));
  }
}

// Another length: the prepared copy of the range leaves the document and the held audio takes
// its place, in a rebuilt channel or by one move of the tail within the capacity.
void exchange_resized(Document& d, Step& step, Channels& put, int64_t b, Prepared& p, bool guarded) {
  for (size_t i = 0; i < std::min(d.channels.size(), put.size()); ++i) {
    if (guarded && i > 0) seam::apply_fault_point();
    auto& ch = d.channels[i];
    if (!p.rebuilt.empty() && p.rebuilt[i]) {
      ch.swap(p.channels[i]);
      continue;
    }
    const auto& src = put[i];
    const size_t pos = std::min(static_cast<size_t>(step.pos), ch.size());
    const size_t cut = std::min(static_cast<size_t>(b), ch.size() - pos);
    const size_t same = std::min(cut, src.size());
    const auto at = ch.begin() + static_cast<std::ptrdiff_t>(pos);
    std::copy(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(same), at);
    if (src.size() > cut)
      ch.insert(at + static_cast<std::ptrdiff_t>(cut), src.begin() + static_cast<std::ptrdiff_t>(cut), src.end());
    else if (src.size() < cut)
      ch.erase(at + static_cast<std::ptrdiff_t>(same), at + static_cast<std::ptrdiff_t>(cut));
  }
}

// The locked part of carrying a step out: swaps and tail moves, no allocation. Afterwards the
// step holds the other side. `guarded` callers can recover from a failure midway, so only they
// pass the test fault point.
void commit(Document& d, Step& step, bool forward, Prepared& p, bool guarded) {
  d.markers.swap(p.markers);
  Channels& put = held_side(step, forward);
  Channels& other = other_side(step, forward);
  const Held after = forward ? Held::removed : Held::inserted;
  if (step.whole) {
    if (guarded) seam::apply_fault_point();
    d.channels.swap(put);
    other.swap(put);
    step.held = after;
    d.rate = forward ? step.rate_after : step.rate_before;
    d.note_change(0, 0, true, true);
    return;
  }
  const int64_t b = other_frames(step, forward);
  const int64_t e = length_of(put);
  if (b == e) {
    exchange_in_place(d, step, put, guarded);
    other.swap(put);
  } else {
    exchange_resized(d, step, put, b, p, guarded);
    other.swap(p.taken);
    p.freed.swap(put);
  }
  step.held = after;
  if (b == 0 && e == 0)
    ++d.revision;
  else
    d.note_change(step.pos, step.pos + e, b != e, false);
}

}  // namespace

BlockShape shape_of(const Channels& channels) {
  return {channels.size(), static_cast<uint64_t>(length_of(channels))};
}

Document::Document() = default;

Document::~Document() { clear_history(); }

bool Document::adopt(codec::Audio&& audio, const std::string& file_path,
                     const codec::SourceInfo& info) {
  if (!one_length(audio.channels)) return false;
  const size_t cut = file_path.find_last_of("/\\");
  std::string display = cut == std::string::npos ? file_path : file_path.substr(cut + 1);
  std::string new_path = file_path;
  codec::Audio old;
  {
    std::unique_lock guard(lock);
    old.channels.swap(channels);
    old.markers.swap(markers);
    channels.swap(audio.channels);
    markers.swap(audio.markers);
    rate = audio.rate;
  }
  path.swap(new_path);
  name.swap(display);
  source = info;
  selection = {0, 0, all_mask(channels)};
  clear_history();
  ++revision;
  dirty = false;
  pending = {0, 0, true, true};
  return true;
}

void Document::reset(int new_rate, int count) {
  Channels fresh(static_cast<size_t>(std::max(1, std::min(count, 2))));
  codec::Audio old;
  {
    std::unique_lock guard(lock);
    old.channels.swap(channels);
    old.markers.swap(markers);
    channels.swap(fresh);
    rate = new_rate;
  }
  path.clear();
  name.clear();
  source = codec::SourceInfo{};
  selection = {0, 0, all_mask(channels)};
  clear_history();
  ++revision;
  dirty = false;
  pending = {0, 0, true, true};
}

Channels Document::copy(int64_t start, int64_t count, int mask) const {
  clamp_range(length_of(channels), start, count);
  Channels out;
  for (size_t i = 0; i < channels.size(); ++i) {
    if (!((mask >> i) & 1)) continue;
    seam::allocation_point();
    const auto first = channels[i].begin() + start;
    out.emplace_back(first, first + count);
  }
  return out;
}

float Document::peak(int64_t start, int64_t count, int mask) const {
  clamp_range(length_of(channels), start, count);
  float most = 0.0f;
  for (size_t i = 0; i < channels.size(); ++i) {
    if (!((mask >> i) & 1)) continue;
    const float* s = channels[i].data() + start;
    for (int64_t k = 0; k < count; ++k)
      if (std::fabs(s[k]) > most) most = std::fabs(s[k]);
  }
  return most;
}

bool Document::replace(int64_t pos, int64_t len, Channels&& audio, const char* label,
                       const Selection& selection_after) {
  const size_t n = channels.size();
  if (n == 0 || audio.size() != n || !one_length(audio)) return false;
  const int64_t length = length_of(channels);
  clamp_range(length, pos, len);
  const int64_t in = length_of(audio);
  // Equal lengths are exchanged in place; otherwise the range is copied out and the channels may
  // have to be rebuilt.
  uint64_t need = 0;
  if (in != len) need = static_cast<uint64_t>(len) * n * 4;
  if (in > len) need += growth_bytes(channels, n, static_cast<uint64_t>(length + in - len));
  if (!ensure_ram(need)) return false;

  Step step;
  try {
    step.label = label ? label : "";
    step.pos = pos;
    step.sel_before = selection;
    step.sel_after = selection_after;
    step.markers_before = markers;
    if (in == len) {
      step.markers_after = markers;
    } else {
      std::vector<codec::Marker> mapped = markers;
      for (auto& m : mapped) {
        if (m.position >= pos + len)
          m.position += in - len;
        else if (m.position > pos)
          m.position = std::min(m.position, pos + in);
      }
      step.markers_after = merge_markers(std::move(mapped));
    }
    // The step starts out as if it waited in the redo list: carrying it forward takes the
    // replaced range out of the document into the step.
    step.inserted = std::move(audio);
    step.held = Held::inserted;
    step.removed_shape = {n, static_cast<uint64_t>(len)};
    step.inserted_shape = shape_of(step.inserted);
    Prepared p = prepare(*this, step, true);
    std::unique_lock guard(lock);
    commit(*this, step, true, p, false);
  } catch (const std::bad_alloc&) {
    return false;
  }
  selection = selection_after;
  push(std::move(step));
  return true;
}

bool Document::overwrite(int64_t pos, const Channels& audio, int mask, const char* label,
                         const Selection& selection_after) {
  if (channels.empty() || pos < 0 || !one_length(audio)) return false;
  Channels copied;
  try {
    copied = audio;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return overwrite(pos, std::move(copied), mask, label, selection_after);
}

bool Document::overwrite(int64_t pos, Channels&& audio, int mask, const char* label,
                         const Selection& selection_after) {
  const int64_t count = length_of(audio);
  if (channels.empty() || pos < 0 || !one_length(audio)) return false;
  if (pos > length_of(channels) || count > length_of(channels) - pos) return false;
  // The new content of the range: the given channels where mask names one, the old elsewhere.
  Channels block(channels.size());
  try {
    size_t next = 0;
    for (size_t i = 0; i < channels.size(); ++i) {
      if (((mask >> i) & 1) && next < audio.size()) {
        block[i] = std::move(audio[next++]);
        continue;
      }
      seam::allocation_point();
      block[i].assign(channels[i].begin() + pos, channels[i].begin() + pos + count);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return replace(pos, count, std::move(block), label, selection_after);
}

bool Document::replace_all(codec::Audio&& audio, const char* label,
                           const Selection& selection_after) {
  if (!one_length(audio.channels)) return false;
  Step step;
  try {
    step.label = label ? label : "";
    step.whole = true;
    step.rate_before = rate;
    step.rate_after = audio.rate;
    step.sel_before = selection;
    step.sel_after = selection_after;
    step.markers_before = markers;
    seam::allocation_point();
    step.markers_after = audio.markers;
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The old channels go into the step and the new ones into the document: no audio is copied.
  step.held = Held::removed;
  step.removed_shape = shape_of(channels);
  step.inserted_shape = shape_of(audio.channels);
  {
    std::unique_lock guard(lock);
    step.removed.swap(channels);
    channels.swap(audio.channels);
    markers.swap(audio.markers);
    rate = audio.rate;
    note_change(0, 0, true, true);
  }
  selection = selection_after;
  push(std::move(step));
  return true;
}

void Document::set_markers(std::vector<codec::Marker> list, const char* label) {
  std::sort(list.begin(), list.end(),
            [](const codec::Marker& a, const codec::Marker& b) { return a.position < b.position; });
  const int64_t length = length_of(channels);
  for (auto& m : list) m.position = channels.empty() ? 0 : std::clamp<int64_t>(m.position, 0, length);
  Step step;
  step.label = label ? label : "";
  step.removed.resize(channels.size());
  step.held = Held::removed;
  step.removed_shape = step.inserted_shape = {channels.size(), 0};
  step.sel_before = selection;
  step.sel_after = selection;
  step.markers_before = markers;
  step.markers_after = merge_markers(std::move(list));
  std::vector<codec::Marker> fresh = step.markers_after;
  {
    std::unique_lock guard(lock);
    markers.swap(fresh);
  }
  ++revision;
  push(std::move(step));
}

Document::Change Document::take_changed() {
  const Change c = pending;
  pending = {};
  return c;
}

void Document::mark_saved() {
  saved_index = static_cast<int>(undo_steps.size());
  dirty = false;
}

void Document::update_dirty() { dirty = saved_index != static_cast<int>(undo_steps.size()); }

void Document::note_change(int64_t first, int64_t last, bool length_changed, bool whole) {
  ++revision;
  if (whole || pending.whole) {
    pending = {0, 0, true, true};
  } else if (pending.first != pending.last || pending.length_changed) {
    pending.first = std::min(pending.first, first);
    pending.last = std::max(pending.last, last);
    pending.length_changed = pending.length_changed || length_changed;
  } else {
    pending = {first, last, length_changed, false};
  }
}

Document::Applied Document::apply_safe(Step& step, bool forward) {
  Prepared p;
  try {
    p = prepare(*this, step, forward);
  } catch (const std::bad_alloc&) {
    return Applied::unchanged;
  }
  bool damaged = false;
  {
    std::unique_lock guard(lock);
    try {
      commit(*this, step, forward, p, true);
    } catch (const std::bad_alloc&) {
      size_t shortest = channels.empty() ? 0 : channels[0].size();
      for (const auto& c : channels) shortest = std::min(shortest, c.size());
      for (auto& c : channels) c.resize(shortest);
      note_change(0, static_cast<int64_t>(shortest), true, true);
      damaged = true;
    }
  }
  // p now holds the replaced buffers; they are freed here, outside the lock.
  if (!damaged) return Applied::done;
  logger::error("Undo/redo: out of memory while applying - channels truncated to equal length");
  return Applied::damaged;
}

Clip& clipboard() {
  static Clip clip;
  return clip;
}

Channels fit_channels(const Channels& audio, int n) {
  if (!one_length(audio)) return {};
  if (audio.empty() || static_cast<int>(audio.size()) == n) return audio;
  if (n == 2) return {audio[0], audio[0]};
  const float g = 1.0f / static_cast<float>(audio.size());
  Channels out(1, std::vector<float>(audio[0].size(), 0.0f));
  for (const auto& c : audio)
    for (size_t i = 0; i < c.size(); ++i) out[0][i] += c[i] * g;
  return out;
}

}  // namespace doc
