// doc_steps: the narrow way into a document's history internals, for the editor's undo check and
// for the tests and benchmarks of the spill files. Same threads, units and results as the
// document's own history (core/doc.h): editing thread only.
#pragma once

#include "core/doc.h"
#include "core/doc_writer.h"

namespace doc {

struct StepAccess {
  // Whether carrying the step out in that direction has the memory it needs; may spill other
  // steps to get it, never this one.
  static bool room_for(Document& d, const Step& step, bool forward) {
    return d.room_for(step, forward);
  }
  // Writes the step's audio to a new spill file and frees it; true when already spilled.
  static bool spill(Document& d, Step& step) { return d.spill(step); }
  // Reads a spilled step's audio back and removes its file; true when not spilled.
  static bool unspill(Document& d, Step& step) { return d.unspill(step); }
  // Removes a spilled step's file and its disk count.
  static void drop(Document& d, Step& step) { d.drop(step); }
  // Waits until the background writer has written (or failed) everything handed to it, then
  // settles the failures.
  static void finish_spills(Document& d) {
    if (d.spill_writer) d.spill_writer->wait_idle();
    d.settle_spills();
  }
};

}  // namespace doc
