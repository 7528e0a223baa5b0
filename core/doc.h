// doc: one open audio file held in memory (rate, planar channels, markers) with its selection,
// dirty flag, revision, pending changed range and undo history; the process-wide clipboard.
// Threads: every operation runs on the editing (UI) thread, which alone owns the history, the
// byte figures, the revision, the pending change and the selection. `lock` guards only rate,
// channels and markers: edits hold it exclusively just for swaps and tail moves (whole copies are
// built before it is taken); any other thread reads samples only while holding it shared.
// Units: positions and lengths are int64 frames, memory and disk figures uint64 bytes.
// Results: edits return false with nothing changed when their input does not fit or memory runs
// out; reset, set_markers and push let std::bad_alloc reach their caller.
// Large undo steps spill to files in cache_dir + "/undo-" + instance id; the history removes them.
// The history's own budget moves old steps out through a background writer (core/doc_writer.h):
// such a step counts as spilled at once, and one whose write fails gets its audio back.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/codec.h"

namespace doc {

struct Selection {
  int64_t start = 0;  // first selected frame; the cursor when start == end
  int64_t end = 0;    // exclusive
  int mask = 3;       // bit 0 left (or only) channel, bit 1 right channel
};

// Channel count and per-channel frame count of one spilled block, checked on read-back.
struct BlockShape {
  uint64_t channels = 0;
  uint64_t frames = 0;
};
// The shape of channels of one length: their count and the first one's length.
BlockShape shape_of(const Channels& channels);

// Which sides of its edit a step holds. A step of the history holds only the side the document
// lacks: removed while it waits in the undo list, inserted in the redo list; the other side is
// the document's own audio over the step's range (the whole document for a whole step), so that
// carrying the step out exchanges the two. A step made outside the history holds both.
enum class Held : uint8_t { both, removed, inserted };

struct SpillJob;
class SpillWriter;

// One recorded edit. Destroying a step never removes its spill file: the history does that.
struct Step {
  std::string label;  // translation key of the edit
  int64_t pos = 0;    // first frame of the edited range (0 for whole and marker steps)
  Channels removed;   // the audio the edit took out, one channel per document channel
  Channels inserted;  // the audio the edit put in
  bool whole = false; // the step replaces channels and rate of the whole document
  int rate_before = 0;
  int rate_after = 0;
  Selection sel_before;
  Selection sel_after;
  std::vector<codec::Marker> markers_before;  // whole lists, not differences
  std::vector<codec::Marker> markers_after;
  std::string spill_path;  // "" while the audio is in memory
  uint64_t spill_bytes = 0;  // disk bytes counted for the spill file
  Held held = Held::both;
  // Shapes of the two sides: always meaningful for a side the step lacks, and for a held side
  // while it is spilled (checked on read-back).
  BlockShape removed_shape;
  BlockShape inserted_shape;
  // The background write of its spill file, while it may still be running or may have failed.
  std::shared_ptr<SpillJob> write;

  // In-memory size: channel capacities of what it holds, 40 per marker, 240 for the step.
  uint64_t bytes() const;
};

// Why the history discarded older undo steps that the memory budget had no room for: their
// spill files could not be written.
enum class Discarded {
  none,
  disk_full,    // the cache folder's file system lacks the space a spill needs
  not_written,  // the spill file could not be made or written for another reason
};

// The document's first three members are exactly a codec::Audio (rate, channels, markers), so a
// document can be handed to a save or an analysis as `const codec::Audio&` without a copy.
struct Document : codec::Audio {
  // The range changed since it was last taken; `whole` means rebuild everything (range 0..0).
  struct Change {
    int64_t first = 0;
    int64_t last = 0;  // exclusive
    bool length_changed = false;
    bool whole = false;
  };
  std::string path;  // "" for a new document
  std::string name;  // path after its last '/' or '\'
  codec::SourceInfo source;
  Selection selection;  // the editor also writes it directly
  bool dirty = false;
  mutable std::shared_mutex lock;
  std::deque<Step> undo_steps;  // oldest at the front
  std::deque<Step> redo_steps;  // next to redo at the back
  uint64_t undo_ram = 0;
  uint64_t redo_ram = 0;
  uint64_t disk_bytes = 0;
  uint64_t revision = 0;
  int saved_index = 0;  // undo depth at the last save; -1 when that state is gone
  Change pending{0, 0, false, true};

  Document();
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Takes over decoded audio; history cleared, not dirty. False, with nothing changed, when the
  // channels are not all of one length.
  bool adopt(codec::Audio&& audio, const std::string& path, const codec::SourceInfo& source);
  // Empties the document to max(1, min(channels, 2)) empty channels at rate.
  void reset(int rate, int channels);
  // Copies of the clamped range of the channels named by mask, in channel order.
  Channels copy(int64_t start, int64_t count, int mask) const;
  // Largest magnitude over the clamped range and the channels named by mask; NaN never counts.
  float peak(int64_t start, int64_t count, int mask) const;
  // Replaces len frames at pos by audio (the document's channel count, channels of one length),
  // as one step; pos beyond the end appends, a len of 0 inserts. audio may be taken either way.
  bool replace(int64_t pos, int64_t len, Channels&& audio, const char* label,
               const Selection& selection_after);
  // Writes audio's channels, in order, over the document channels named by mask from pos, as one
  // step of equal length; never extends the document.
  bool overwrite(int64_t pos, const Channels& audio, int mask, const char* label,
                 const Selection& selection_after);
  // The same, taking the named channels of audio over instead of copying them; audio is left
  // in a valid but unspecified state.
  bool overwrite(int64_t pos, Channels&& audio, int mask, const char* label, const Selection& selection_after);
  // Replaces channels, rate and markers as one step. False only when memory runs out or the
  // channels are not of one length; the document is then as it was.
  bool replace_all(codec::Audio&& audio, const char* label, const Selection& selection_after);
  // Replaces the marker list (sorted, clamped to the length, equal positions merged) as one step.
  void set_markers(std::vector<codec::Marker> markers, const char* label);
  // Returns the pending change and clears it.
  Change take_changed();
  // The current state becomes the saved one.
  void mark_saved();
  // dirty = (saved_index differs from the undo depth).
  void update_dirty();
  // Raises the revision and widens the pending change.
  void note_change(int64_t first, int64_t last, bool length_changed, bool whole);

  // History. undo/redo: false when the list is empty, memory is short or a spill file cannot be
  // read back; a step that cannot be applied leaves channels of one length, an empty history and
  // a document that reads as modified.
  bool undo();
  bool redo();
  // Drops both lists with their spill files; saved_index 0.
  void clear_history();
  // Whether bytes plus a fixed headroom can be had, after spilling old steps when needed.
  // True without spilling when the available memory cannot be read.
  bool ensure_ram(uint64_t bytes);
  // Older undo steps discarded since the last call, and why (logged when they were). The editor
  // tells the user once per occurrence.
  struct Discard {
    uint64_t steps = 0;
    Discarded why = Discarded::none;
  };
  Discard take_discarded();
  // Puts the audio of steps whose background spill failed back into them, counted in memory
  // again. Cheap when none failed; the history calls it itself before it decides anything.
  void settle_spills();

 private:
  // Outcome of apply_safe.
  enum class Applied { done, unchanged, damaged };

  // The only way in from outside: core/doc_steps.h, for the editor's undo check and the tests.
  friend struct StepAccess;

  // The steps of the edits and the history themselves.
  void push(Step&& step);
  void trim_history();
  // ensure_ram that never spills keep (the step about to be carried out would only be read back).
  bool ensure_ram_keeping(uint64_t bytes, const Step* keep);
  // ensure_ram for what carrying the step out in that direction needs; never spills the step.
  bool room_for(const Step& step, bool forward);
  // Carries out the step at the back of the undo list (backwards) or of the redo list (forwards)
  // and moves it to the back of the other list.
  bool carry_out(bool forward);
  // After memory ran out midway through a step, the old states cannot be reached any more.
  void lose_history();
  // Carries a step out under the write lock; unchanged when memory ran out before anything was
  // touched, damaged (channels cut to one length, whole change noted, logged) when it ran out
  // midway.
  Applied apply_safe(Step& step, bool forward);
  // Removes a spilled step's file and its disk count.
  void drop(Step& step);
  // Spills the step and takes the released bytes off counter.
  bool spill_counted(Step& step, uint64_t& counter);
  // Writes the step's audio to a new spill file and frees it; true when already spilled.
  bool spill(Step& step);
  // The same, with the writing handed to the background writer: the step counts as spilled
  // from now on.
  bool spill_later(Step& step);
  // spill_later, taking the released bytes off counter.
  bool spill_later_counted(Step& step, uint64_t& counter);
  // Reads a spilled step's audio back and removes its file; true when not spilled.
  bool unspill(Step& step);
  // Closes the descriptor of a spill file already removed by name, off the editing thread: the
  // last close frees the file's blocks, which takes a while for a large one.
  void close_later(int fd);

  // Why a step in memory could not be spilled now, as far as the disk tells.
  Discarded why_not_spilled(const Step& step) const;

  std::unique_ptr<SpillWriter> spill_writer;  // made at the first background spill
  Discard discarded_;                         // since take_discarded
};

// The process-wide clipboard: audio copied or cut, with its rate (0 while empty). UI thread.
struct Clip {
  Channels channels;
  int rate = 0;
};
Clip& clipboard();

// A copy of audio with n channels: unchanged when it already has n or none; n == 2 doubles the
// first channel; otherwise the mean of all channels. Empty when audio's channels differ in length.
Channels fit_channels(const Channels& audio, int n);

}  // namespace doc
