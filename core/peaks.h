// peaks: the waveform summary of a document, so that a pixel column of any zoom costs the same.
// Per channel a pyramid of cells: level 0 holds min, max and sum of squares of 64 frames, each
// level above summarises four cells of the one below, up to a single top cell.
// Threads: rebuild, update and build_range write the summary on the thread that owns the document
// (the UI thread). column only reads the summary and the document and allocates nothing, so any
// number of threads may call it at once while nobody changes either. No locks are taken here;
// the document's lock is not touched.
// Units: frames are int64 positions of the document; cells are indices into one level.
// Running out of memory throws std::bad_alloc and may leave the summary incomplete (rebuild it).
#pragma once

#include <cstdint>
#include <vector>

#include "core/doc.h"

namespace peaks {

struct Cell {
  float min = 0.0f;     // smallest sample
  float max = 0.0f;     // largest sample
  float sum_sq = 0.0f;  // squares added in frame order, single precision
};

// Levels of one channel over a frame span; all zero for an empty or invalid request.
struct ColumnLevels {
  float min = 0.0f;
  float max = 0.0f;
  float rms = 0.0f;
};

struct Summary {
  // [channel][level][cell]; level 0 cell k covers frames [64k, min(64k + 64, length)).
  std::vector<std::vector<std::vector<Cell>>> levels;

  // Recomputes the whole pyramid from the document's samples.
  void rebuild(const doc::Document& document);
  // Brings the pyramid up to date with the document's complete pending change since the last
  // rebuild or update (as doc::Document::take_changed returns it): only the touched cells and
  // their ancestors are recomputed, or everything from the first changed cell when the length
  // changed; a whole-document change or another channel count rebuilds.
  void update(const doc::Document& document, const doc::Document::Change& change);
  // Recomputes level-0 cells [first_cell, end_cell), to the end (resizing every level to the
  // document's length) when end_cell is negative, and every cell above them.
  void build_range(const doc::Document& document, int64_t first_cell, int64_t end_cell);
  // Minimum, maximum and RMS of one channel over frames [first, last) (clamped to the document).
  // Spans up to 256 frames are measured from the samples; longer ones from the coarsest level of
  // which at least four cells fit, widened to whole cells.
  ColumnLevels column(const doc::Document& document, int channel, int64_t first, int64_t last) const;
};

}  // namespace peaks
