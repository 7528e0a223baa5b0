// Waveform summary: building the cell pyramid and answering column requests.
#include "core/peaks.h"

#include <algorithm>
#include <cmath>

namespace peaks {

namespace {

constexpr int64_t kCellFrames = 64;
constexpr int64_t kFanOut = 4;
constexpr int64_t kRawSpan = 256;      // spans up to this are measured from the samples
constexpr int64_t kLevel0Span = 1023;  // spans up to this are read from level 0

using Level = std::vector<Cell>;
using F4 = float __attribute__((vector_size(16)));

int64_t ceil_div(int64_t x, int64_t n) { return (x + n - 1) / n; }

int64_t doc_length(const doc::Document& d) {
  return d.channels.empty() ? 0 : static_cast<int64_t>(d.channels[0].size());
}

// Frames per cell of a level.
int64_t cell_frames(size_t level) { return kCellFrames << (2 * level); }

Cell cell_of(const float* x, int64_t n) {
  Cell c{x[0], x[0], x[0] * x[0]};
  for (int64_t i = 1; i < n; ++i) {
    const float v = x[i];
    if (v < c.min) c.min = v;
    if (v > c.max) c.max = v;
    c.sum_sq += v * v;
  }
  return c;
}

// Eight whole cells at once, one per vector lane: each cell's squares are still added in frame
// order, but eight independent chains hide the latency of the additions.
void eight_cells(const float* x, Cell* out) {
  const float* y = x + 4 * kCellFrames;
  F4 a = {x[0], x[64], x[128], x[192]};
  F4 b = {y[0], y[64], y[128], y[192]};
  F4 amin = a, amax = a, asq = a * a;
  F4 bmin = b, bmax = b, bsq = b * b;
  for (int64_t i = 1; i < kCellFrames; ++i) {
    a = F4{x[i], x[64 + i], x[128 + i], x[192 + i]};
    b = F4{y[i], y[64 + i], y[128 + i], y[192 + i]};
    amin = a < amin ? a : amin;
    amax = a > amax ? a : amax;
    asq += a * a;
    bmin = b < bmin ? b : bmin;
    bmax = b > bmax ? b : bmax;
    bsq += b * b;
  }
  for (int j = 0; j < 4; ++j) {
    out[j] = Cell{amin[j], amax[j], asq[j]};
    out[4 + j] = Cell{bmin[j], bmax[j], bsq[j]};
  }
}

// Level-0 cells [first, end) of one channel of length n.
void build_cells(Level& level, const std::vector<float>& samples, int64_t first, int64_t end) {
  const int64_t n = static_cast<int64_t>(samples.size());
  const float* x = samples.data();
  int64_t k = first;
  for (; k + 8 <= end && (k + 8) * kCellFrames <= n; k += 8)
    eight_cells(x + k * kCellFrames, &level[static_cast<size_t>(k)]);
  for (; k < end; ++k) {
    const int64_t start = k * kCellFrames;
    level[static_cast<size_t>(k)] = cell_of(x + start, std::min(kCellFrames, n - start));
  }
}

// Cells [first, end) of a level from the level below.
void build_parents(Level& level, const Level& below, int64_t first, int64_t end) {
  const int64_t children = static_cast<int64_t>(below.size());
  for (int64_t k = first; k < end; ++k) {
    const int64_t c0 = k * kFanOut, c1 = std::min(c0 + kFanOut, children);
    Cell c = below[static_cast<size_t>(c0)];
    for (int64_t j = c0 + 1; j < c1; ++j) {
      const Cell& b = below[static_cast<size_t>(j)];
      if (b.min < c.min) c.min = b.min;
      if (b.max > c.max) c.max = b.max;
      c.sum_sq += b.sum_sq;
    }
    level[static_cast<size_t>(k)] = c;
  }
}

ColumnLevels raw_levels(const std::vector<float>& samples, int64_t first, int64_t last) {
  const float* x = samples.data();
  float mn = x[first], mx = x[first];
  double sq = 0.0;
  for (int64_t i = first; i < last; ++i) {
    const float v = x[i];
    if (v < mn) mn = v;
    if (v > mx) mx = v;
    sq += static_cast<double>(v) * static_cast<double>(v);
  }
  return {mn, mx, static_cast<float>(std::sqrt(sq / static_cast<double>(last - first)))};
}

}  // namespace

void Summary::rebuild(const doc::Document& document) {
  levels.assign(document.channels.size(), {});
  const int64_t n = doc_length(document);
  const int64_t cells = ceil_div(n, kCellFrames);
  for (size_t c = 0; c < levels.size(); ++c) {
    auto& pyramid = levels[c];
    pyramid.emplace_back(static_cast<size_t>(cells));
    build_cells(pyramid[0], document.channels[c], 0, cells);
    while (pyramid.back().size() > 1) {
      const int64_t count = ceil_div(static_cast<int64_t>(pyramid.back().size()), kFanOut);
      Level next(static_cast<size_t>(count));
      build_parents(next, pyramid.back(), 0, count);
      pyramid.push_back(std::move(next));
    }
  }
}

void Summary::update(const doc::Document& document, const doc::Document::Change& change) {
  if (change.whole || levels.size() != document.channels.size()) {
    rebuild(document);
    return;
  }
  const int64_t first_cell = std::max<int64_t>(change.first, 0) / kCellFrames;
  if (change.first == change.last) {
    if (change.length_changed) build_range(document, first_cell, -1);
    return;
  }
  build_range(document, first_cell, change.length_changed ? -1 : ceil_div(change.last, kCellFrames));
}

void Summary::build_range(const doc::Document& document, int64_t first_cell, int64_t end_cell) {
  if (levels.size() < document.channels.size()) levels.resize(document.channels.size());
  const int64_t n = doc_length(document);
  const int64_t cells = ceil_div(n, kCellFrames);
  const bool to_end = end_cell < 0;
  first_cell = std::max<int64_t>(first_cell, 0);
  for (size_t c = 0; c < document.channels.size(); ++c) {
    auto& pyramid = levels[c];
    if (pyramid.empty()) pyramid.emplace_back();
    if (to_end) pyramid[0].resize(static_cast<size_t>(cells));
    // Only cells that exist are written: a summary out of step with the document's length
    // (an incomplete change record) must not be written past its end.
    int64_t end = std::min({to_end ? cells : end_cell, cells, static_cast<int64_t>(pyramid[0].size())});
    int64_t start = first_cell;
    if (start < end) build_cells(pyramid[0], document.channels[c], start, end);
    size_t level = 1;
    for (; pyramid[level - 1].size() > 1; ++level) {
      if (pyramid.size() <= level) pyramid.emplace_back();
      const int64_t count = ceil_div(static_cast<int64_t>(pyramid[level - 1].size()), kFanOut);
      if (to_end) pyramid[level].resize(static_cast<size_t>(count));
      start /= kFanOut;
      end = std::min({count, ceil_div(end, kFanOut), static_cast<int64_t>(pyramid[level].size())});
      if (start < end) build_parents(pyramid[level], pyramid[level - 1], start, end);
    }
    pyramid.resize(level);  // a shortened document loses its top levels
  }
}

ColumnLevels Summary::column(const doc::Document& document, int channel, int64_t first,
                             int64_t last) const {
  const int64_t n = doc_length(document);
  first = std::clamp<int64_t>(first, 0, n);
  last = std::clamp<int64_t>(last, 0, n);
  if (last <= first || channel < 0 || static_cast<size_t>(channel) >= document.channels.size())
    return {};
  const auto& samples = document.channels[static_cast<size_t>(channel)];
  const int64_t span = last - first;
  if (span <= kRawSpan || static_cast<size_t>(channel) >= levels.size() ||
      levels[static_cast<size_t>(channel)].empty())
    return raw_levels(samples, first, last);

  const auto& pyramid = levels[static_cast<size_t>(channel)];
  size_t level = 0;
  if (span > kLevel0Span && pyramid.size() > 1) {
    level = 1;
    while (level + 1 < pyramid.size() && span / 4 >= cell_frames(level + 1)) ++level;
  }
  const Level& cells = pyramid[level];
  const int64_t s = cell_frames(level);
  const int64_t c0 = first / s;
  const int64_t c1 = std::min(ceil_div(last, s), static_cast<int64_t>(cells.size()));
  if (c0 >= c1) return {};
  ColumnLevels out{cells[static_cast<size_t>(c0)].min, cells[static_cast<size_t>(c0)].max, 0.0f};
  double sq = 0.0;
  for (int64_t k = c0; k < c1; ++k) {
    const Cell& c = cells[static_cast<size_t>(k)];
    if (c.min < out.min) out.min = c.min;
    if (c.max > out.max) out.max = c.max;
    sq += static_cast<double>(c.sum_sq);
  }
  const int64_t covered = std::min(n, c1 * s) - c0 * s;
  out.rms = static_cast<float>(covered <= 1 ? sq : std::sqrt(sq / static_cast<double>(covered)));
  return out;
}

}  // namespace peaks
