/*
 * Drives a document through edits, undo, redo and saving, and checks after each step the audio,
 * markers, selection, revision, dirty flag and memory figures. Tests load synthetic audio through
 * the local adopt helper, edit it, and then inspect the undo and redo lists directly. Process-wide
 * seams stand in for free memory, budgets, failing allocations and a broken apply, so a test sets
 * them before the call they should affect. The later tests push steps out to files in the spill
 * folder and check the file sizes, permissions, accounting and refusal of damaged or foreign
 * files.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <functional>
#include <future>
#include <limits>

#include "core/doc.h"
#include "core/doc_seam.h"
#include "core/doc_steps.h"
#include "core/logger.h"
#include "tests/core/doc_test_util.h"
#include "tests/support/process_util.h"

namespace {

using doc::Document;
using doc::Selection;
using Markers = std::vector<codec::Marker>;

// Sample i of a ramp is i / 48000 in every channel (right channel negated when asked).
Channels ramp(size_t frames, size_t count, bool negate_right = false) {
  // Every frame gets its own value, so audio that lands one frame off shows up in an exact
  // comparison. Calling the helper again rebuilds the same bits, which lets tests compare with ==
  // after an undo.
  Channels c(count, std::vector<float>(frames));
  for (size_t k = 0; k < count; ++k)
    for (size_t i = 0; i < frames; ++i)
      c[k][i] = (negate_right && k == 1 ? -1.0f : 1.0f) * static_cast<float>(i) / 48000.0f;
  return c;
}

Channels constant(size_t frames, size_t count, float value) {
  return Channels(count, std::vector<float>(frames, value));
}

// The ASSERT ends only this helper when it fails, not the test that called it. The default path
// also matters: it gives the document the name x.wav, which the test of unequal channels checks
// afterwards.
void adopt(Document& d, Channels c, Markers m = {}, int rate = 48000,
           const std::string& path = "/tmp/x.wav") {
  codec::Audio a;
  a.rate = rate;
  a.channels = std::move(c);
  a.markers = std::move(m);
  ASSERT_TRUE(d.adopt(std::move(a), path, {}));
}

std::vector<int64_t> positions(const Markers& m) {
  std::vector<int64_t> p;
  for (const auto& x : m) p.push_back(x.position);
  return p;
}

bool log_has(const std::string& line) {
  // Only the tail of 50 entries is searched and the match is by substring, so a caller can pass
  // just the start of a message, for example one that ends in a file number it can't know.
  for (const auto& l : logger::tail(50))
    if (l.find(line) != std::string::npos) return true;
  return false;
}

class DocTest : public doc_test::CacheFixture {};

// Frames per channel of a channel of 1 MiB: replacing a mono document of this length makes a
// spillable step of 1 MiB + 240 bytes (it holds the replaced audio only).
constexpr size_t kBig = 262144;


// --- document and editing steps ---

TEST_F(DocTest, DeleteUndoRedoMovesAudioAndMarkers) {
  Document d;
  adopt(d, ramp(48000, 2), {{100, "a"}, {30000, "b"}});
  // Adopting leaves a pending change that covers the whole document. Taking it here empties the
  // record, so the change read after the edit describes the deletion alone and can have whole
  // unset.
  d.take_changed();
  const Channels before = d.channels;
  const uint64_t rev = d.revision;

  ASSERT_TRUE(d.replace(10000, 10000, Channels(2), "op", {10000, 10000, 3}));
  EXPECT_EQ(d.channels[0].size(), 38000u);
  EXPECT_EQ(d.channels[1][10000], before[1][20000]);
  // The deletion covers frames 10000 to 19999. The marker at 100 lies before it and stays, while
  // the one at 30000 moves back by the 10000 removed frames to 20000.
  EXPECT_EQ(positions(d.markers), (std::vector<int64_t>{100, 20000}));
  EXPECT_EQ(d.markers[1].name, "b");
  EXPECT_TRUE(d.dirty);
  EXPECT_EQ(d.revision, rev + 1);
  const Document::Change c = d.take_changed();
  // A deletion leaves no new frames behind, so the changed range is empty (first equals last) and
  // sits at the cut. The shift of everything after it is told by length_changed only.
  EXPECT_EQ(c.first, 10000);
  EXPECT_EQ(c.last, 10000);
  EXPECT_TRUE(c.length_changed);
  EXPECT_FALSE(c.whole);

  // This selection matches neither the one before the edit nor the one given to replace. Undo must
  // therefore put back the stored selection; leaving the current one alone would show start 5.
  d.selection = {5, 6, 1};
  ASSERT_TRUE(d.undo());
  EXPECT_EQ(d.channels, before);
  EXPECT_EQ(positions(d.markers), (std::vector<int64_t>{100, 30000}));
  EXPECT_FALSE(d.dirty);
  EXPECT_EQ(d.selection.start, 0);  // the selection before the edit
  EXPECT_EQ(d.selection.mask, 3);
  // Undo counts the revision up again instead of returning to the earlier number, so a revision
  // seen before the edit is not reused for the state after the undo.
  EXPECT_EQ(d.revision, rev + 2);
  EXPECT_EQ(d.redo_steps.back().label, "op");

  ASSERT_TRUE(d.redo());
  EXPECT_EQ(d.channels[0].size(), 38000u);
  EXPECT_EQ(d.selection.start, 10000);
  EXPECT_TRUE(d.dirty);
  doc_test::expect_figures_consistent(d);
}

TEST_F(DocTest, ReplaceClampsItsRange) {
  // Start and length are clamped separately. For {-7, 3} the start moves to 0 but the length stays
  // 3, giving 1000 - 3 + 5 = 1002 frames; the part before 0 is not taken off the length. For {990,
  // 500} only 10 frames exist, giving 1000 - 10 + 5 = 995.
  struct Case {
    int64_t pos, len;
    size_t in;
    size_t length;      // resulting document length
    int64_t new_at;     // where the inserted audio starts
  } cases[] = {
      {2000, 10, 5, 1005, 1000},  // beyond the end: appended
      {990, 500, 5, 995, 990},    // len beyond the end: replaced up to the end
      {10, -4, 5, 1005, 10},      // negative len: inserted
      {-7, 3, 5, 1002, 0},        // negative start: 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pos);
    Document d;
    adopt(d, ramp(1000, 2));
    ASSERT_TRUE(d.replace(c.pos, c.len, constant(c.in, 2, 9.0f), "op", {}));
    ASSERT_EQ(d.channels[0].size(), c.length);
    ASSERT_EQ(d.channels[1].size(), c.length);
    for (size_t i = 0; i < c.in; ++i) EXPECT_EQ(d.channels[1][c.new_at + i], 9.0f);
    // The step records the clamped position, not the one passed in. Undo works from the step, so a
    // stored 2000 in a document of 1000 frames would point beyond the audio.
    EXPECT_EQ(d.undo_steps.back().pos, c.new_at);
    ASSERT_TRUE(d.undo());
    EXPECT_EQ(d.channels, ramp(1000, 2));
  }
}

TEST_F(DocTest, ReplaceMapsAndMergesMarkers) {
  {  // insertion moves markers at and behind the point
    Document d;
    adopt(d, ramp(1000, 1), {{0, "start"}, {100, "x"}});
    ASSERT_TRUE(d.replace(0, 0, constant(500, 1, 0.25f), "op", {}));
    EXPECT_EQ(positions(d.markers), (std::vector<int64_t>{500, 600}));
  }
  {  // deleted range: inner markers gather at its start and merge, first non-empty name kept
    Document d;
    adopt(d, ramp(1000, 1), {{100, ""}, {150, "in"}, {180, "later"}, {900, "end"}});
    ASSERT_TRUE(d.replace(100, 200, Channels(1), "op", {}));
    // The markers at 100, 150 and 180 fall on frame 100 and become one; the marker at 900 moves
    // back by the 200 deleted frames to 700.
    ASSERT_EQ(positions(d.markers), (std::vector<int64_t>{100, 700}));
    EXPECT_EQ(d.markers[0].name, "in");
    // Merging loses two positions and a name, which can't be worked out again from the result.
    // Undo has to bring back the list as it was before the edit.
    ASSERT_TRUE(d.undo());
    EXPECT_EQ(positions(d.markers), (std::vector<int64_t>{100, 150, 180, 900}));
  }
  {  // equal lengths: every marker stays, even inside the range and on one frame
    Document d;
    adopt(d, ramp(1000, 1), {{150, "a"}, {150, "b"}});
    ASSERT_TRUE(d.replace(100, 200, constant(200, 1, 0.0f), "op", {}));
    EXPECT_EQ(positions(d.markers), (std::vector<int64_t>{150, 150}));
  }
}

TEST_F(DocTest, OverwriteWritesOnlyTheMaskedChannels) {
  // Mask bit 1 stands for the left channel and bit 2 for the right; one given channel goes to
  // whichever bit is set. The last case asks for the right channel of a mono document: no sample
  // changes, yet the call succeeds and still counts as a step and a revision.
  struct Case {
    size_t doc_channels, given;
    int mask;
    bool left_changed, right_changed;
  } cases[] = {{2, 1, 1, true, false}, {2, 1, 2, false, true}, {2, 2, 3, true, true},
               {1, 1, 2, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    Document d;
    adopt(d, ramp(2000, c.doc_channels), {{1005, "m"}});
    const uint64_t rev = d.revision;
    ASSERT_TRUE(d.overwrite(1000, constant(10, c.given, -1.0f), c.mask, "op", {1, 2, 3}));
    EXPECT_EQ(d.revision, rev + 1);
    EXPECT_EQ(d.undo_steps.size(), 1u);
    EXPECT_EQ(d.channels[0][1005] == -1.0f, c.left_changed);
    if (c.doc_channels == 2) {
      EXPECT_EQ(d.channels[1][1005] == -1.0f, c.right_changed);
    }
    EXPECT_EQ(d.channels[0].size(), 2000u);
    EXPECT_EQ(positions(d.markers), std::vector<int64_t>{1005});
    EXPECT_EQ(d.selection.start, 1);
  }
  Document d;
  adopt(d, ramp(2000, 2));
  // Unlike replace, overwrite does not clamp: 1995 + 10 passes the 2000 frames, so the call is
  // refused outright and leaves neither a step nor the dirty flag.
  EXPECT_FALSE(d.overwrite(1995, constant(10, 2, 1.0f), 3, "op", {}));  // beyond the end
  EXPECT_FALSE(d.overwrite(-1, constant(10, 2, 1.0f), 3, "op", {}));
  Document empty;
  EXPECT_FALSE(empty.overwrite(0, constant(1, 1, 1.0f), 1, "op", {}));
  EXPECT_TRUE(d.undo_steps.empty());
  EXPECT_FALSE(d.dirty);
}

TEST_F(DocTest, CopyAndPeakFollowTheMask) {
  Document d;
  adopt(d, ramp(1000, 2, true));
  Channels right = d.copy(10, 5, 2);
  ASSERT_EQ(right.size(), 1u);
  EXPECT_EQ(right[0][0], -10.0f / 48000.0f);
  EXPECT_EQ(d.copy(995, 100, 3)[0].size(), 5u);
  // A negative start becomes 0 and the length is kept, so three frames come back from the
  // document's beginning, the same rule that replace follows.
  EXPECT_EQ(d.copy(-5, 3, 1)[0].size(), 3u);
  EXPECT_FLOAT_EQ(d.peak(0, 1000, 2), 999.0f / 48000.0f);
  EXPECT_EQ(d.peak(10, 0, 3), 0.0f);
  // Bit 4 matches no channel, so there is nothing to measure and the peak is 0, as it is for an
  // empty range.
  EXPECT_EQ(d.peak(0, 1000, 4), 0.0f);
  Document mono;
  adopt(mono, ramp(1000, 1));
  EXPECT_TRUE(mono.copy(0, 10, 2).empty());
  // The NaN at frame 3 must be passed over: the peak of the first ten frames is still that of
  // frame 9, and neither NaN nor a search cut short at frame 3.
  mono.channels[0][3] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FLOAT_EQ(mono.peak(0, 10, 1), 9.0f / 48000.0f);
}

TEST_F(DocTest, FitChannels) {
  const Channels mono{{0.5f, -0.25f}};
  EXPECT_EQ(doc::fit_channels(mono, 2), (Channels{{0.5f, -0.25f}, {0.5f, -0.25f}}));
  // Going down to one channel mixes the two, so opposite samples cancel to 0; picking either
  // channel would give 0.5 or -0.5.
  EXPECT_EQ(doc::fit_channels({{0.5f}, {-0.5f}}, 1), (Channels{{0.0f}}));
  // With three channels given and two wanted, the first channel is doubled and the others are
  // ignored. The result is 1 and 1, not the first two channels.
  EXPECT_EQ(doc::fit_channels({{1.0f}, {2.0f}, {3.0f}}, 2), (Channels{{1.0f}, {1.0f}}));
  EXPECT_EQ(doc::fit_channels({{1.0f}, {2.0f}}, 2), (Channels{{1.0f}, {2.0f}}));
  EXPECT_TRUE(doc::fit_channels({}, 2).empty());
}

TEST_F(DocTest, SetMarkersSortsClampsAndMerges) {
  Document d;
  adopt(d, ramp(1000, 1));
  const uint64_t rev = d.revision;
  d.take_changed();
  // The length is 1000, and a marker may stand at 1000 itself, just behind the last frame. So 1200
  // is clamped to 1000 and merges with "b", whose name wins over the empty one, and -3 is clamped
  // to 0. Sorting puts "a" first.
  d.set_markers({{1000, "b"}, {-3, "a"}, {1200, ""}}, "cmd.mark_add");
  ASSERT_EQ(positions(d.markers), (std::vector<int64_t>{0, 1000}));
  EXPECT_EQ(d.markers[0].name, "a");
  EXPECT_EQ(d.markers[1].name, "b");
  EXPECT_EQ(d.revision, rev + 1);
  const Document::Change c = d.take_changed();
  // A change to the markers touches no audio, so the pending change stays an empty range although
  // the revision moves on.
  EXPECT_FALSE(c.whole || c.length_changed || c.first != c.last);
  d.set_markers({{1000, ""}, {1200, "c"}}, "op");
  ASSERT_EQ(d.markers.size(), 1u);
  EXPECT_EQ(d.markers[0].name, "c");
  ASSERT_TRUE(d.undo());
  EXPECT_EQ(d.markers[0].name, "a");
  EXPECT_EQ(d.channels[0].size(), 1000u);
}

TEST_F(DocTest, PendingChangeWidensAndStaysWhole) {
  Document d;
  EXPECT_TRUE(d.take_changed().whole);
  const Document::Change none = d.take_changed();
  EXPECT_FALSE(none.whole || none.length_changed || none.first != 0 || none.last != 0);
  adopt(d, ramp(1000, 1));
  ASSERT_TRUE(d.overwrite(10, constant(5, 1, 1.0f), 1, "op", {}));
  // A pending whole change absorbs the later, narrower one. Otherwise a reader that had not yet
  // seen the adopted audio would refresh five frames only.
  EXPECT_TRUE(d.take_changed().whole);  // the adopt was not taken yet
  ASSERT_TRUE(d.overwrite(10, constant(5, 1, 1.0f), 1, "op", {}));
  ASSERT_TRUE(d.overwrite(500, constant(5, 1, 1.0f), 1, "op", {}));
  const Document::Change c = d.take_changed();
  EXPECT_EQ(c.first, 10);
  // The two edits cover 10 to 15 and 500 to 505. One range spans both, from the lowest start to
  // the highest end, including the untouched frames between them.
  EXPECT_EQ(c.last, 505);
  EXPECT_FALSE(c.length_changed || c.whole);
}

TEST_F(DocTest, ResetAndAdoptNames) {
  Document d;
  // The channel count is held to 1 or 2: 5 becomes 2 and 0 becomes 1. The selection mask follows
  // the result, 3 for stereo and 1 for mono.
  d.reset(44100, 5);
  EXPECT_EQ(d.channels.size(), 2u);
  EXPECT_EQ(d.selection.mask, 3);
  EXPECT_EQ(d.rate, 44100);
  d.reset(44100, 0);
  EXPECT_EQ(d.channels.size(), 1u);
  EXPECT_EQ(d.selection.mask, 1);
  // The name is whatever follows the last separator, where both the slash and the backslash count.
  // A path that ends in a separator therefore gives an empty name.
  adopt(d, ramp(10, 1), {}, 48000, "a/b\\c.wav");
  EXPECT_EQ(d.name, "c.wav");
  EXPECT_EQ(d.selection.mask, 1);
  adopt(d, ramp(10, 2), {}, 48000, "a/b/");
  EXPECT_EQ(d.name, "");
  adopt(d, ramp(10, 2), {}, 48000, "plain.wav");
  EXPECT_EQ(d.name, "plain.wav");
  EXPECT_FALSE(d.dirty);
}

TEST_F(DocTest, ReplaceAllIsOneWholeStep) {
  Document d;
  adopt(d, ramp(1000, 2), {{10, "a"}}, 44100);
  codec::Audio a;
  a.rate = 48000;
  a.channels = constant(300, 1, 0.5f);
  a.markers = {{20, "b"}};
  d.take_changed();
  ASSERT_TRUE(d.replace_all(std::move(a), "op.resample", {0, 300, 1}));
  EXPECT_EQ(d.rate, 48000);
  EXPECT_EQ(d.channels, constant(300, 1, 0.5f));
  EXPECT_EQ(positions(d.markers), std::vector<int64_t>{20});
  EXPECT_TRUE(d.take_changed().whole);
  ASSERT_TRUE(d.undo());
  // The step has to carry the sample rate and the channel count as well as the audio: here undo
  // goes from 48000 mono back to 44100 stereo, and the mask returns to 3.
  EXPECT_EQ(d.rate, 44100);
  EXPECT_EQ(d.channels, ramp(1000, 2));
  EXPECT_EQ(positions(d.markers), std::vector<int64_t>{10});
  EXPECT_EQ(d.selection.mask, 3);
  ASSERT_TRUE(d.redo());
  EXPECT_EQ(d.channels, constant(300, 1, 0.5f));
  EXPECT_EQ(d.selection.end, 300);
  doc_test::expect_figures_consistent(d);
}

// A step holds only the side the document lacks, so an edit over the whole length, and its undo
// and redo, trade buffers with the document: no audio is copied or allocated.
TEST_F(DocTest, WholeLengthStepsTradeBuffers) {
  Document d;
  adopt(d, ramp(kBig, 2));
  // Buffer addresses are compared here, not only values: a copy with equal samples would pass the
  // later comparison of contents, but its address would differ.
  const float* old_left = d.channels[0].data();
  Channels fresh = constant(kBig, 2, 0.5f);
  const float* new_left = fresh[0].data();
  int points = 0;
  doc::seam::observe_allocations([&] { ++points; });
  ASSERT_TRUE(d.overwrite(0, std::move(fresh), 3, "op.normalize", {}));
  EXPECT_EQ(d.channels[0].data(), new_left);
  // This reference points into the undo list, and the undo below takes the step out of that list.
  // It must not be read after that call, which is why the redo step gets a reference of its own.
  const doc::Step& u = d.undo_steps.back();
  ASSERT_EQ(u.removed.size(), 2u);
  EXPECT_EQ(u.removed[0].data(), old_left);
  EXPECT_TRUE(u.inserted.empty());
  // The step counts 2 * 262144 * 4 = 2097152 bytes of replaced audio plus a fixed 240. The new
  // audio is not counted, as it now belongs to the document.
  EXPECT_EQ(u.bytes(), 2 * kBig * 4 + 240);
  ASSERT_TRUE(d.undo());
  EXPECT_EQ(d.channels[0].data(), old_left);
  EXPECT_EQ(d.channels, ramp(kBig, 2));
  const doc::Step& r = d.redo_steps.back();
  EXPECT_TRUE(r.removed.empty());
  ASSERT_EQ(r.inserted.size(), 2u);
  EXPECT_EQ(r.inserted[0].data(), new_left);
  ASSERT_TRUE(d.redo());
  EXPECT_EQ(d.channels[0].data(), new_left);
  EXPECT_EQ(d.channels, constant(kBig, 2, 0.5f));
  EXPECT_EQ(points, 0);
  // The observer holds a reference to the local counter, so it has to be taken out before this
  // test returns.
  doc::seam::observe_allocations({});
  doc_test::expect_figures_consistent(d);
}

// An edit that runs out of memory midway through its copies leaves no trace.
TEST_F(DocTest, FailedReplaceKeepsRevisionAndRedo) {
  Document d;
  adopt(d, ramp(1000, 2));
  ASSERT_TRUE(d.replace(0, 10, Channels(2), "first", {}));
  ASSERT_TRUE(d.undo());
  const uint64_t rev = d.revision;
  // Each round makes a later allocation fail, so the edit is stopped at each of its four stages in
  // turn. After each one the document must be untouched, including the redo step, which a
  // successful edit would have discarded, and the selection, which would have become 7.
  for (uint64_t k = 1; k <= 4; ++k) {  // two copies of the removed range, two regrown channels
    doc::seam::fail_allocation(k);
    EXPECT_FALSE(d.replace(100, 100, constant(300, 2, 1.0f), "op", {7, 7, 1}));
    EXPECT_EQ(d.revision, rev);
    EXPECT_EQ(d.channels, ramp(1000, 2));
    EXPECT_EQ(d.redo_steps.size(), 1u);
    EXPECT_EQ(d.selection.start, 0);
  }
  doc::seam::fail_allocation(1);
  codec::Audio a;
  a.channels = constant(10, 2, 1.0f);
  EXPECT_FALSE(d.replace_all(std::move(a), "op", {7, 7, 1}));
  EXPECT_EQ(d.revision, rev);
  EXPECT_EQ(d.channels, ramp(1000, 2));
  EXPECT_EQ(d.redo_steps.size(), 1u);
}

// Audio whose channels differ in length is refused, never read past its shorter channel.
TEST_F(DocTest, UnequalChannelsAreRefused) {
  const Channels uneven{std::vector<float>(10, 1.0f), std::vector<float>(4, 1.0f)};
  Document d;
  adopt(d, ramp(1000, 2));
  const uint64_t rev = d.revision;
  EXPECT_FALSE(d.replace(0, 10, Channels(uneven), "op", {}));
  EXPECT_FALSE(d.overwrite(0, uneven, 3, "op", {}));
  codec::Audio a;
  a.channels = uneven;
  EXPECT_FALSE(d.replace_all(std::move(a), "op", {}));
  codec::Audio b;
  b.channels = uneven;
  // The refusal must come before anything is taken over: the document keeps its audio, its
  // revision and the name x.wav instead of becoming y.wav.
  EXPECT_FALSE(d.adopt(std::move(b), "y.wav", {}));
  EXPECT_TRUE(doc::fit_channels(uneven, 1).empty());
  EXPECT_EQ(d.channels, ramp(1000, 2));
  EXPECT_EQ(d.revision, rev);
  EXPECT_EQ(d.name, "x.wav");
  EXPECT_TRUE(d.undo_steps.empty());
}

// --- undo history and memory budget ---

TEST_F(DocTest, FiveHundredStepsAndTheLostSavedState) {
  Document d;
  adopt(d, ramp(600, 1));
  d.mark_saved();
  // The history holds 500 steps, so the 501st edit pushes out the first. The saved state lay
  // before that first edit and can no longer be reached by undo, hence the saved index of -1 and a
  // document that stays dirty even with its undo list used up.
  for (int i = 0; i < 501; ++i) ASSERT_TRUE(d.overwrite(i, constant(1, 1, 1.0f), 1, "op", {}));
  EXPECT_EQ(d.undo_steps.size(), 500u);
  EXPECT_EQ(d.saved_index, -1);
  while (d.undo()) {
  }
  EXPECT_TRUE(d.dirty);
  EXPECT_EQ(d.channels[0][0], 1.0f);  // the first edit was dropped
  EXPECT_EQ(d.channels[0][1], 1.0f / 48000.0f);
}

TEST_F(DocTest, SavedStateInTheDiscardedRedoList) {
  Document d;
  adopt(d, ramp(100, 1));
  ASSERT_TRUE(d.overwrite(0, constant(1, 1, 1.0f), 1, "op", {}));
  d.mark_saved();
  ASSERT_TRUE(d.undo());
  EXPECT_TRUE(d.dirty);
  ASSERT_TRUE(d.redo());
  EXPECT_FALSE(d.dirty);  // redoing forward to the saved depth
  ASSERT_TRUE(d.undo());
  // The saved state is at depth 1, which is now in the redo list. This edit drops that list and is
  // itself depth 1, so a saved index left at 1 would make different audio read as saved; it
  // becomes -1 instead.
  ASSERT_TRUE(d.overwrite(5, constant(1, 1, 1.0f), 1, "op", {}));
  EXPECT_EQ(d.saved_index, -1);
  EXPECT_FALSE(d.redo());
  ASSERT_TRUE(d.undo());
  EXPECT_TRUE(d.dirty);
}

TEST_F(DocTest, RedoOrderAndEmptyLists) {
  Document d;
  EXPECT_FALSE(d.undo());
  EXPECT_FALSE(d.redo());
  adopt(d, ramp(100, 1));
  ASSERT_TRUE(d.overwrite(0, constant(1, 1, 1.0f), 1, "one", {}));
  ASSERT_TRUE(d.overwrite(1, constant(1, 1, 2.0f), 1, "two", {}));
  ASSERT_TRUE(d.undo());
  ASSERT_TRUE(d.undo());
  // The step undone last lies at the back of the redo list and is redone first, so "one" returns
  // before "two".
  ASSERT_TRUE(d.redo());
  EXPECT_EQ(d.channels[0][0], 1.0f);
  EXPECT_EQ(d.channels[0][1], 1.0f / 48000.0f);
  EXPECT_EQ(d.undo_steps.back().label, "one");
  ASSERT_EQ(d.redo_steps.size(), 1u);
  EXPECT_EQ(d.redo_steps.back().label, "two");
}

TEST_F(DocTest, BudgetFollowsTheAvailableMemory) {
  doc::seam::Limits lim;
  // Each step counts 1048576 + 240 = 1048816 bytes, and three of them 3146448. The extra 4096
  // bytes leave room for the 240 that a spilled step still counts in memory.
  lim.budget = (3 << 20) + 4096;  // stands in for 1.5 GiB: three steps of 1 MiB + 240
  lim.headroom = 0;
  doc::seam::set_limits(lim);
  // In the last case a third of the available 6303744 bytes is 2101248, which holds two steps of
  // 1048816: the newest and one older. A third of 72 MiB is 24 MiB, far above the cap, so the cap
  // decides there.
  struct Case {
    uint64_t available;
    size_t kept_in_memory;  // big undo steps left unspilled after five edits
  } cases[] = {
      {0, 2},                  // unknown: the cap holds two steps besides the newest
      {72 << 20, 2},           // plenty: the cap again
      {(6 << 20) + 12288, 1},  // a third of it holds one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.available);
    doc::seam::set_available_ram(c.available);
    Document d;
    adopt(d, constant(kBig, 1, 0.0f));
    for (int i = 0; i < 5; ++i)
      ASSERT_TRUE(d.replace(0, kBig, constant(kBig, 1, static_cast<float>(i)), "op", {}));
    size_t in_memory = 0;
    // The loop leaves out the newest step, which is checked separately because it stays in memory
    // whatever the budget says.
    for (size_t i = 0; i + 1 < d.undo_steps.size(); ++i)
      in_memory += d.undo_steps[i].spill_path.empty();
    EXPECT_EQ(in_memory, c.kept_in_memory);
    EXPECT_TRUE(d.undo_steps.back().spill_path.empty());
    EXPECT_EQ(d.undo_steps.size(), 5u);
    doc_test::expect_figures_consistent(d);
    // Undoing through the whole list passes from steps in memory to spilled ones, which are read
    // back from their files. Each file is given up on the way, so no disk bytes remain counted.
    while (d.undo()) {
    }
    EXPECT_EQ(d.channels, constant(kBig, 1, 0.0f));
    EXPECT_EQ(d.disk_bytes, 0u);
  }
  doc::seam::set_available_ram(0);
  Document d;
  adopt(d, constant(kBig, 1, 0.0f));
  ASSERT_TRUE(d.replace(0, kBig, constant(kBig, 1, 1.0f), "op", {}));
  EXPECT_TRUE(d.ensure_ram(uint64_t{1} << 60));  // unknown memory: yes, nothing spilled
  EXPECT_EQ(d.disk_bytes, 0u);
}

TEST_F(DocTest, NewestStepIsNeverSpilledNorDroppedByTheTrim) {
  doc::seam::Limits lim;
  lim.budget = 1 << 20;
  doc::seam::set_limits(lim);
  doc::seam::set_available_ram(uint64_t{8} << 30);
  Document d;
  adopt(d, constant(kBig, 2, 0.0f));
  ASSERT_TRUE(d.replace(0, kBig, constant(kBig, 2, 1.0f), "op", {}));
  ASSERT_EQ(d.undo_steps.size(), 1u);
  // The step holds 2 MiB and so exceeds the 1 MiB budget by itself, yet as the newest it stays in
  // memory, where the next undo finds it. It is handed to disk only once a second edit has made it
  // an older step.
  EXPECT_TRUE(d.undo_steps.back().spill_path.empty());
  ASSERT_TRUE(d.replace(0, kBig, constant(kBig, 2, 2.0f), "op", {}));
  ASSERT_EQ(d.undo_steps.size(), 2u);
  EXPECT_FALSE(d.undo_steps.front().spill_path.empty());
  EXPECT_TRUE(d.undo_steps.back().spill_path.empty());
}

// A small disk under the cache folder, in a child with a tmpfs of its own: an older step that
// the budget has no room for and the disk cannot take is discarded, and the history tells it
// once per occurrence, with the reason.
TEST_F(DocTest, StepsDiscardedForAFullDiskAreToldOnce) {
  // The child reports a refused mount with this exit status, so that the parent can tell it apart
  // from failed expectations and skip the test. The parent must therefore test for it before it
  // requires 0.
  constexpr int kNoMount = 77;
  const int status = testutil::fork_status([] {
    if (!testutil::private_tmpfs(paths::cache_dir(), 8 << 20)) ::_exit(kNoMount);
    doc::seam::Limits lim;
    lim.budget = 1 << 20;  // every older step of 2 MiB must go to disk
    doc::seam::set_limits(lim);
    doc::seam::set_available_ram(uint64_t{8} << 30);
    Document d;
    adopt(d, constant(kBig, 2, 0.0f));
    ASSERT_TRUE(d.replace(0, kBig, constant(kBig, 2, 1.0f), "op", {}));
    EXPECT_EQ(d.take_discarded().steps, 0u);
    for (int i = 2; i <= 3; ++i) {
      ASSERT_TRUE(d.replace(0, kBig, constant(kBig, 2, static_cast<float>(i)), "op", {}));
      EXPECT_EQ(d.undo_steps.size(), 1u);
      const Document::Discard lost = d.take_discarded();
      EXPECT_EQ(lost.steps, 1u);
      EXPECT_EQ(lost.why, doc::Discarded::disk_full);
      EXPECT_EQ(d.take_discarded().steps, 0u);  // told once
    }
    EXPECT_TRUE(log_has("Undo: 1 older steps discarded, no room in memory and the disk under the undo files is full"));
    EXPECT_TRUE(doc_test::spill_files().empty());
    EXPECT_EQ(d.disk_bytes, 0u);
    doc_test::expect_figures_consistent(d);
    // Only the step of the third edit is left, so one undo leads to the audio of the second edit,
    // and the next finds nothing, as the older steps were discarded.
    EXPECT_TRUE(d.undo());
    EXPECT_EQ(d.channels, constant(kBig, 2, 2.0f));
    EXPECT_FALSE(d.undo());
  });
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoMount) GTEST_SKIP() << "mounting a tmpfs is refused here";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(DocTest, HugeRequestSpillsEverythingAndUndoBringsItBack) {
  doc::seam::set_available_ram(uint64_t{8} << 30);
  Document d;
  adopt(d, constant(960000, 2, 0.5f));
  for (int i = 0; i < 3; ++i) {
    Channels c = d.copy(0, 960000, 3);
    for (auto& ch : c)
      for (auto& s : ch) s *= 0.5f;
    ASSERT_TRUE(d.replace(0, 960000, std::move(c), "op", d.selection));
  }
  ASSERT_TRUE(d.undo());  // one step in the redo list too
  const uint64_t ram = d.undo_ram + d.redo_ram;
  // No machine can meet a request of this size, so ensure_ram returns false, but not before it has
  // spilled what it can. Other tests use the same call to force steps onto disk.
  EXPECT_FALSE(d.ensure_ram(0x3fffffffffffffff));
  for (const auto* list : {&d.undo_steps, &d.redo_steps})
    for (const auto& s : *list) EXPECT_FALSE(s.spill_path.empty());
  EXPECT_LT(d.undo_ram + d.redo_ram, ram);
  EXPECT_NE(d.disk_bytes, 0u);
  EXPECT_EQ(doc_test::spill_files(), doc_test::spill_names_of(d));
  doc_test::expect_figures_consistent(d);
  ASSERT_TRUE(d.undo());
  ASSERT_TRUE(d.undo());
  EXPECT_EQ(d.channels, constant(960000, 2, 0.5f));
  // The list now runs from the step undone first to the one undone last. Its front was spilled
  // before these two undos and neither of them needed it, so it is still on disk.
  EXPECT_FALSE(d.redo_steps.front().spill_path.empty());
  d.clear_history();
  EXPECT_EQ(d.disk_bytes, 0u);
  EXPECT_TRUE(doc_test::spill_files().empty());
  EXPECT_TRUE(std::filesystem::is_directory(doc_test::spill_folder()));  // the folder stays
}

TEST_F(DocTest, TwoDocumentsSpillIndependently) {
  doc::seam::set_available_ram(uint64_t{8} << 30);
  auto make = [](float value) {
    auto d = std::make_unique<Document>();
    adopt(*d, constant(480000, 2, value));
    Channels c = d->copy(0, 480000, 3);
    for (auto& ch : c)
      for (auto& s : ch) s = -s;
    EXPECT_TRUE(d->replace(0, 480000, std::move(c), "op", d->selection));
    EXPECT_FALSE(d->ensure_ram(0x3fffffffffffffff));
    return d;
  };
  auto a = make(0.25f);
  auto b = make(-0.75f);
  EXPECT_NE(a->disk_bytes, 0u);
  EXPECT_NE(b->disk_bytes, 0u);
  const std::string pa = a->undo_steps.back().spill_path;
  const std::string pb = b->undo_steps.back().spill_path;
  EXPECT_NE(pa, pb);
  // The number follows the last "step" in the path, and the conversion stops at the first
  // character that is not a digit, so the file extension does no harm.
  const auto number = [](const std::string& p) { return std::stoull(p.substr(p.rfind("step") + 4)); };
  // File numbers run on across documents in one process. Both documents share the folder, and a
  // counter kept by each document would give the two steps the same file name.
  EXPECT_EQ(number(pb), number(pa) + 1);
  ASSERT_TRUE(a->undo());
  ASSERT_TRUE(b->undo());
  EXPECT_EQ(a->channels[0][100], 0.25f);
  EXPECT_EQ(b->channels[0][100], -0.75f);
  ASSERT_TRUE(a->redo());
  ASSERT_TRUE(a->undo());
  EXPECT_EQ(a->channels[0][100], 0.25f);
  // One side of the step is 480000 frames * 2 channels * 4 bytes = 3840000. At least that much is
  // counted in memory again, so the step did come back from its file.
  EXPECT_GE(a->undo_ram + a->redo_ram, 8u * 480000);
  b.reset();  // destruction removes its files
  EXPECT_EQ(doc_test::spill_files(), doc_test::spill_names_of(*a));
}

TEST_F(DocTest, RedoListBeyondItsCapIsSpilledButNotItsBack) {
  doc::seam::Limits lim;
  // The cap is 3145728 bytes, while three steps of 1048816 come to 3146448, which is 720 too many.
  // So two of the four undone steps fit at most, and the spilled ones are taken from the far end
  // of the list, since the back is what redo needs next.
  lim.redo_ram = 3 << 20;
  doc::seam::set_limits(lim);
  doc::seam::set_available_ram(uint64_t{8} << 30);
  Document d;
  adopt(d, constant(kBig, 1, 0.0f));
  for (int i = 1; i <= 4; ++i)
    ASSERT_TRUE(d.replace(0, kBig, constant(kBig, 1, static_cast<float>(i)), "op", {}));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(d.undo());
  EXPECT_LE(d.redo_ram, lim.redo_ram);
  EXPECT_TRUE(d.redo_steps.back().spill_path.empty());
  EXPECT_FALSE(d.redo_steps.front().spill_path.empty());
  doc_test::expect_figures_consistent(d);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(d.redo());
  EXPECT_EQ(d.channels, constant(kBig, 1, 4.0f));
}

TEST_F(DocTest, EditAfterUndoRemovesTheRedoFiles) {
  doc::seam::set_available_ram(uint64_t{8} << 30);
  Document d;
  adopt(d, constant(kBig, 2, 0.0f));
  ASSERT_TRUE(d.replace(0, kBig, constant(kBig, 2, 1.0f), "op", {}));
  ASSERT_TRUE(d.replace(0, kBig, constant(kBig, 2, 2.0f), "op", {}));
  ASSERT_TRUE(d.undo());
  ASSERT_TRUE(d.undo());
  EXPECT_FALSE(d.ensure_ram(0x3fffffffffffffff));
  EXPECT_EQ(doc_test::spill_files().size(), 2u);
  ASSERT_TRUE(d.overwrite(0, constant(1, 2, 5.0f), 3, "op", {}));
  EXPECT_TRUE(doc_test::spill_files().empty());
  EXPECT_EQ(d.disk_bytes, 0u);
  EXPECT_FALSE(d.redo());
}

// A whole step is exchanged with the document's buffers, so its undo needs memory only to read
// a spilled step back (here the long original of a trim); the step being undone is never
// spilled to make that room.
TEST_F(DocTest, UndoOfATrimNeedsRoomOnlyToReadItBack) {
  doc::seam::Limits lim;
  // Without headroom the memory figure set below is compared with the need alone, so the test can
  // place it just under or just over the limit.
  lim.headroom = 0;
  doc::seam::set_limits(lim);
  const uint64_t old_audio = 2 * 400000 * 4;
  auto trimmed = [](Document& d) {
    adopt(d, ramp(400000, 2));
    codec::Audio a;
    a.channels = ramp(1000, 2);
    ASSERT_TRUE(d.replace_all(std::move(a), "cmd.trim", {}));
  };
  {  // in memory: nothing is copied
    Document d;
    doc::seam::set_available_ram(uint64_t{1} << 30);
    trimmed(d);
    EXPECT_EQ(d.undo_ram, old_audio + 240 + 0);
    // With 1000 bytes available, a copy of the 3200000 bytes of old audio could not be allowed.
    // The undo passes because the buffers only change hands.
    doc::seam::set_available_ram(1000);
    ASSERT_TRUE(d.undo());
    EXPECT_EQ(d.channels, ramp(400000, 2));
    EXPECT_EQ(d.redo_ram, 2 * 1000 * 4 + 240u);  // the redo step holds the trimmed audio
    ASSERT_TRUE(d.redo());
    EXPECT_EQ(d.channels, ramp(1000, 2));
    doc_test::expect_figures_consistent(d);
  }
  {  // spilled: reading it back must fit
    Document d;
    trimmed(d);
    doc::seam::set_available_ram(uint64_t{1} << 30);
    EXPECT_FALSE(d.ensure_ram(0x3fffffffffffffff));
    ASSERT_FALSE(d.undo_steps.back().spill_path.empty());
    // Reading back takes 3200000 bytes and only 1600000 are available, so the undo is refused with
    // the step still spilled and the document unchanged. With 3300000 the same call succeeds.
    doc::seam::set_available_ram(old_audio / 2);
    ASSERT_FALSE(d.undo());
    EXPECT_TRUE(log_has("Undo: not enough free memory"));
    EXPECT_FALSE(d.undo_steps.back().spill_path.empty());
    EXPECT_EQ(d.channels[0].size(), 1000u);
    doc::seam::set_available_ram(old_audio + 100000);
    ASSERT_TRUE(d.undo());
    EXPECT_EQ(d.channels, ramp(400000, 2));
    EXPECT_EQ(d.disk_bytes, 0u);
  }
}

// Undoing the cut puts frames back into channels without room for them, so both are built anew.
TEST_F(DocTest, RoomForAnUndoSpillsOtherStepsOnly) {
  doc::seam::Limits lim;
  lim.headroom = 0;
  doc::seam::set_limits(lim);
  const uint64_t regrowth = 2 * kBig * 4;
  for (const bool older_step : {false, true}) {
    SCOPED_TRACE(older_step);
    doc::seam::set_available_ram(uint64_t{1} << 30);
    Document d;
    adopt(d, ramp(kBig, 2));
    if (older_step) {
      ASSERT_TRUE(d.overwrite(0, constant(kBig / 2, 2, 1.0f), 3, "older", {}));
    }
    ASSERT_TRUE(d.replace(0, kBig / 2, Channels(2), "cut", {}));  // a step of 1 MiB + 240
    // The cut channels may still have the capacity of their full length, and undo would then put
    // the frames back without new memory. Shrinking them makes it ask for both channels again.
    for (auto& c : d.channels) c.shrink_to_fit();
    // The undo needs 2097152 bytes and 1572864 are available. Spilling the older step frees
    // another 1048576, which is enough. Without an older step the only candidate is the step being
    // undone, so the undo is refused.
    doc::seam::set_available_ram(regrowth * 3 / 4);
    ASSERT_EQ(d.undo(), older_step);
    EXPECT_EQ(d.channels[0].size(), older_step ? kBig : kBig / 2);
    if (older_step) {
      EXPECT_FALSE(d.undo_steps.front().spill_path.empty());
      EXPECT_TRUE(d.redo_steps.back().spill_path.empty());
    } else {
      EXPECT_TRUE(d.undo_steps.back().spill_path.empty());  // not spilled to make room for itself
    }
    EXPECT_EQ(doc_test::spill_files(), doc_test::spill_names_of(d));
    doc_test::expect_figures_consistent(d);
  }
}

// Memory running out midway through an undo damages the document; it then reads as
// modified however the history is used afterwards.
TEST_F(DocTest, FailedApplyLeavesAConsistentModifiedDocument) {
  Document d;
  adopt(d, ramp(10000, 2), {{9000, "m"}});
  ASSERT_TRUE(d.replace(100, 1000, constant(10, 2, 1.0f), "op", {}));
  d.mark_saved();
  ASSERT_TRUE(d.replace(0, 0, constant(10, 2, 2.0f), "op", {}));
  const uint64_t rev = d.revision;
  d.take_changed();
  doc::seam::break_next_apply();
  EXPECT_FALSE(d.undo());
  EXPECT_EQ(d.channels[0].size(), d.channels[1].size());
  EXPECT_TRUE(d.undo_steps.empty());
  EXPECT_TRUE(d.redo_steps.empty());
  EXPECT_TRUE(d.dirty);
  // The audio was damaged, so this failure does count as a change: the revision moves on and the
  // whole document is reported. A failure before applying leaves both alone.
  EXPECT_EQ(d.revision, rev + 1);
  EXPECT_TRUE(d.take_changed().whole);
  EXPECT_TRUE(log_has("Undo/redo: out of memory while applying - channels truncated to equal length"));
  ASSERT_TRUE(d.overwrite(0, constant(1, 2, 0.0f), 3, "op", {}));
  // This undo empties the new history, but the state it reaches is the damaged one, not the one
  // that was saved, so the document must still read as modified.
  ASSERT_TRUE(d.undo());
  EXPECT_TRUE(d.dirty);
}

TEST_F(DocTest, OutOfMemoryBeforeApplyingChangesNothing) {
  Document d;
  adopt(d, ramp(1000, 2));
  codec::Audio a;
  a.channels = ramp(10, 1);
  ASSERT_TRUE(d.replace_all(std::move(a), "op", {}));
  ASSERT_TRUE(d.replace(0, 0, constant(5, 1, 1.0f), "op", {}));
  // After the insertion the channel has 15 frames. The step holds only what the document lacks, so
  // undo must first copy the 5 inserted frames out for the later redo, and that copy is the
  // allocation made to fail.
  d.channels[0].shrink_to_fit();
  const uint64_t rev = d.revision;
  doc::seam::fail_allocation(1);  // the inserted frames copied back out of the document
  EXPECT_FALSE(d.undo());
  EXPECT_EQ(d.revision, rev);
  EXPECT_EQ(d.channels[0].size(), 15u);
  EXPECT_EQ(d.undo_steps.size(), 2u);
  doc_test::expect_figures_consistent(d);
  doc::seam::fail_allocation(0);
  ASSERT_TRUE(d.undo());
  EXPECT_EQ(d.channels, ramp(10, 1));
  doc::seam::fail_allocation(1);  // a whole step trades buffers with the document: nothing to fail
  ASSERT_TRUE(d.undo());
  EXPECT_EQ(d.channels, ramp(1000, 2));
  ASSERT_TRUE(d.redo());
  // With the spare capacity gone, 10 frames of room can't take the 15 that the redo needs, so the
  // channel has to be allocated anew and the failure below has something to hit.
  d.channels[0].shrink_to_fit();
  doc::seam::fail_allocation(2);  // the regrown channel of the insertion
  EXPECT_FALSE(d.redo());
  EXPECT_EQ(d.channels, ramp(10, 1));
  EXPECT_EQ(d.redo_steps.size(), 1u);
  doc::seam::fail_allocation(0);
  ASSERT_TRUE(d.redo());
  EXPECT_EQ(d.channels[0].size(), 15u);
  EXPECT_EQ(d.channels[0][0], 1.0f);
  doc_test::expect_figures_consistent(d);
}

// Whole copies are made before the write lock is taken, so that playback reading under the
// shared lock never waits for one; the locked part only swaps buffers and moves tails.
TEST_F(DocTest, NoCopyIsMadeUnderTheWriteLock) {
  Document d;
  adopt(d, ramp(20000, 2));
  int points = 0, locked = 0;
  doc::seam::observe_allocations([&] {
    ++points;
    // The lock is tried from another thread because the observer runs on the editing thread, which
    // may own the lock itself; a standard shared mutex must not be tried again by its owner.
    // Waiting for the result keeps the probe inside the allocation point.
    const bool free = std::async(std::launch::async, [&] {
                        const bool ok = d.lock.try_lock_shared();
                        if (ok) d.lock.unlock_shared();
                        return ok;
                      }).get();
    locked += !free;
  });
  ASSERT_TRUE(d.replace(100, 0, constant(5000, 2, 1.0f), "grow", {}));  // beyond the capacity
  codec::Audio a;
  a.channels = ramp(300, 1);
  ASSERT_TRUE(d.replace_all(std::move(a), "whole", {}));
  ASSERT_TRUE(d.undo());
  ASSERT_TRUE(d.redo());
  ASSERT_TRUE(d.undo());
  ASSERT_TRUE(d.undo());
  for (auto& c : d.channels) c.shrink_to_fit();
  ASSERT_TRUE(d.redo());  // regrows both channels
  doc::seam::observe_allocations({});
  // This proves that the observer was called at all; without it, zero locked allocations would
  // also be the result of an observer that never ran.
  EXPECT_GE(points, 10);
  EXPECT_EQ(locked, 0);
}

// --- undo spill files ---

doc::Step big_step(size_t floats_per_channel, size_t count) {
  doc::Step s;
  s.inserted.assign(count, std::vector<float>(floats_per_channel, 0.125f));
  s.removed.assign(count, {});
  return s;
}

TEST_F(DocTest, SpillFileLayoutAndFigures) {
  Document d;
  adopt(d, ramp(1000, 2));
  doc::Step s;  // outside the history, so both of its blocks are written
  s.inserted = constant(131072, 2, 0.5f);
  s.removed = Channels(2);
  EXPECT_EQ(s.bytes(), 1048816u);
  ASSERT_TRUE(doc::StepAccess::spill(d, s));
  ASSERT_FALSE(s.spill_path.empty());
  // Each side is stored as an 8-byte channel count, then 8 bytes of length and the samples for
  // each channel. The inserted side takes 8 + 2 * (8 + 524288) = 1048600 bytes and the removed
  // side, two empty channels, 8 + 2 * 8 = 24.
  EXPECT_EQ(std::filesystem::file_size(s.spill_path), 1048624u);
  // The disk figure is not the file's size but the step's bytes before spilling plus 4096: 1048816
  // + 4096.
  EXPECT_EQ(s.spill_bytes, 1052912u);
  EXPECT_EQ(d.disk_bytes, 1052912u);
  EXPECT_EQ(s.bytes(), 240u);
  EXPECT_TRUE(s.removed.empty() && s.inserted.empty());
  EXPECT_EQ(std::filesystem::path(s.spill_path).parent_path(), doc_test::spill_folder());
  struct stat st {};
  ASSERT_EQ(::stat(doc_test::spill_folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(s.spill_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string file = s.spill_path;
  ASSERT_TRUE(doc::StepAccess::spill(d, s));  // already spilled: nothing written
  EXPECT_EQ(s.spill_path, file);
  EXPECT_EQ(d.disk_bytes, 1052912u);
  ASSERT_TRUE(doc::StepAccess::unspill(d, s));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(d.disk_bytes, 0u);
  EXPECT_EQ(s.inserted, constant(131072, 2, 0.5f));
  // The removed side returns as two empty channels, not as no channels, so the shape of the step
  // survives the trip to disk.
  EXPECT_EQ(s.removed, Channels(2));
  EXPECT_TRUE(doc::StepAccess::unspill(d, s));  // in memory: nothing read
}

// The history's steps leave out the side that the document holds whenever they are carried
// out next, and copy it back from the document: one copy of the audio per spilled step.
TEST_F(DocTest, HistorySpillsLeaveOutWhatTheDocumentHolds) {
  Document d;
  adopt(d, ramp(1000, 2));
  ASSERT_TRUE(d.replace(1000, 0, constant(131072, 2, 0.5f), "op", {}));
  doc::seam::set_available_ram(uint64_t{1} << 30);
  EXPECT_FALSE(d.ensure_ram(0x3fffffffffffffff));
  const doc::Step& s = d.undo_steps.back();
  EXPECT_TRUE(s.spill_path.empty());  // it holds two empty channels only: nothing to spill
  EXPECT_EQ(s.bytes(), 240u);
  ASSERT_TRUE(d.undo());
  EXPECT_EQ(d.channels, ramp(1000, 2));
  EXPECT_FALSE(d.ensure_ram(0x3fffffffffffffff));
  const doc::Step& r = d.redo_steps.back();
  ASSERT_FALSE(r.spill_path.empty());
  // The first 8 bytes are the channel count of the removed side, which is 0 as the document holds
  // that audio. The inserted side adds 8 + 2 * (8 + 4 * 131072) = 1048600.
  EXPECT_EQ(std::filesystem::file_size(r.spill_path), 8u + 1048600u);  // inserted only
  EXPECT_EQ(d.disk_bytes, 2u * 131072 * 4 + 240 + 4096);
  ASSERT_TRUE(d.redo());
  Channels want = ramp(1000, 2);
  for (auto& c : want) c.insert(c.end(), 131072, 0.5f);
  EXPECT_EQ(d.channels, want);
  EXPECT_EQ(d.disk_bytes, 0u);

  // Whole-range steps, as a normalisation makes them, undone and redone from disk exactly.
  adopt(d, ramp(kBig, 2));
  ASSERT_TRUE(d.overwrite(0, constant(kBig, 2, 0.25f), 3, "a", {}));
  ASSERT_TRUE(d.overwrite(0, constant(kBig, 2, 0.5f), 3, "b", {}));
  EXPECT_FALSE(d.ensure_ram(0x3fffffffffffffff));
  // One side of two full channels takes 8 + 2 * (8 + 1048576) = 2097176 bytes. The 8 added in the
  // checks are the zero channel count of the side left out; storing both sides would nearly double
  // the file.
  const uint64_t one_copy = 8 + 2 * (8 + 4 * kBig);
  for (const doc::Step& u : d.undo_steps) EXPECT_EQ(std::filesystem::file_size(u.spill_path), one_copy + 8);
  ASSERT_TRUE(d.undo());
  EXPECT_EQ(d.channels, constant(kBig, 2, 0.25f));
  ASSERT_TRUE(d.undo());
  EXPECT_EQ(d.channels, ramp(kBig, 2));
  EXPECT_FALSE(d.ensure_ram(0x3fffffffffffffff));
  for (const doc::Step& u : d.redo_steps) EXPECT_EQ(std::filesystem::file_size(u.spill_path), one_copy + 8);
  ASSERT_TRUE(d.redo());
  EXPECT_EQ(d.channels, constant(kBig, 2, 0.25f));
  ASSERT_TRUE(d.redo());
  EXPECT_EQ(d.channels, constant(kBig, 2, 0.5f));
  EXPECT_EQ(d.disk_bytes, 0u);
  doc_test::expect_figures_consistent(d);
}

TEST_F(DocTest, SpillThresholdAndDiskLimit) {
  Document d;
  doc::Step small;
  small.inserted.resize(1);
  // Reserved room counts although the channel holds no samples: 262083 * 4 + 240 = 1048572, four
  // bytes short of 1 MiB, so the step is not worth a file. One float more gives exactly 1 MiB, and
  // that is spilled.
  small.inserted[0].reserve(262083);
  EXPECT_EQ(small.bytes(), 1048572u);
  EXPECT_FALSE(doc::StepAccess::spill(d, small));
  doc::Step large;
  large.inserted.resize(1);
  large.inserted[0].reserve(262084);
  EXPECT_EQ(large.bytes(), 1048576u);
  EXPECT_TRUE(doc::StepAccess::spill(d, large));
  doc::StepAccess::drop(d, large);
  EXPECT_EQ(d.disk_bytes, 0u);
  // The figure is set by hand to 1000 bytes below 20 GiB, so a step of 1200240 bytes would pass
  // the limit without any such amount on disk. It is put back to 0 afterwards because no files
  // stand behind it.
  d.disk_bytes = 21474836480u - 1000;
  doc::Step s = big_step(300000, 1);
  EXPECT_FALSE(doc::StepAccess::spill(d, s));
  EXPECT_TRUE(s.spill_path.empty());
  d.disk_bytes = 0;
  EXPECT_TRUE(doc_test::spill_files().empty());
}

// The reader refuses a file whose size or block shapes differ from what was written.
TEST_F(DocTest, DamagedSpillFileIsRefused) {
  const auto rewrite = [](const std::string& path, auto edit) {
    std::string bytes;
    {
      std::FILE* f = std::fopen(path.c_str(), "rb");
      ASSERT_NE(f, nullptr);
      char buf[65536];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
      std::fclose(f);
    }
    edit(bytes);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  // The three edits change the first channel count to 9, cut off the last sample, and append four
  // bytes. The first leaves the file size correct, so only a check of the shape can find it; the
  // other two change the size.
  const std::function<void(std::string&)> edits[] = {
      [](std::string& b) { const uint64_t nine = 9; b.replace(0, 8, reinterpret_cast<const char*>(&nine), 8); },
      [](std::string& b) { b.resize(b.size() - 4); },
      [](std::string& b) { b += "tail"; },
  };
  for (const auto& edit : edits) {
    Document d;
    adopt(d, constant(kBig, 2, 0.0f));
    ASSERT_TRUE(d.replace(0, kBig, constant(kBig, 2, 1.0f), "op", {}));
    doc::seam::set_available_ram(uint64_t{1} << 30);
    EXPECT_FALSE(d.ensure_ram(0x3fffffffffffffff));
    const std::string path = d.undo_steps.back().spill_path;
    ASSERT_FALSE(path.empty());
    rewrite(path, edit);
    ASSERT_FALSE(d.undo());
    EXPECT_TRUE(log_has("Undo: spilled step not readable: " + path));
    // A failed read must not use up the step: it keeps its path and its file, and the document
    // keeps the audio it had.
    EXPECT_EQ(d.undo_steps.back().spill_path, path);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(d.channels, constant(kBig, 2, 1.0f));
  }
  EXPECT_TRUE(doc_test::spill_files().empty());  // the documents' destruction removed them
}

TEST_F(DocTest, OutOfMemoryWhileReadingBackKeepsTheStepSpilled) {
  Document d;
  adopt(d, constant(kBig, 2, 0.0f));
  ASSERT_TRUE(d.replace(0, kBig, constant(kBig, 2, 1.0f), "op", {}));
  doc::seam::set_available_ram(uint64_t{1} << 30);
  EXPECT_FALSE(d.ensure_ram(0x3fffffffffffffff));
  // The reference outlives the failed undo because that leaves the step in the list. The
  // successful undo takes the step out, so the checks after it use the copied path instead.
  doc::Step& s = d.undo_steps.back();
  const std::string path = s.spill_path;
  // The first allocation succeeds and the second fails, so what was already made has to be given
  // up again and the step must not end up half in memory.
  doc::seam::fail_allocation(2);
  ASSERT_FALSE(d.undo());
  EXPECT_EQ(s.spill_path, path);
  EXPECT_TRUE(std::filesystem::exists(path));
  doc::seam::fail_allocation(0);
  ASSERT_TRUE(d.undo());
  EXPECT_EQ(d.channels, constant(kBig, 2, 0.0f));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(DocTest, FailedWriteRemovesThePartialFile) {
  Document d;
  doc::Step s = big_step(300000, 2);
  bool spilled = true;
  {
    // The limit lasts only for this block, so it hits the write of the spill file and no longer
    // applies to the checks that follow.
    doc_test::SmallFileLimit limit;
    spilled = doc::StepAccess::spill(d, s);
  }
  EXPECT_FALSE(spilled);
  // The audio may leave memory only after the file is complete. With the write failed, the step
  // must still hold both channels.
  EXPECT_EQ(s.inserted.size(), 2u);
  EXPECT_EQ(d.disk_bytes, 0u);
  EXPECT_TRUE(doc_test::spill_files().empty());
  EXPECT_TRUE(log_has("Undo spill failed: " + doc_test::spill_folder() + "/step"));
}

// The spill folder must be this user's own real directory, and a step file never follows
// or reuses what someone else put in its place.
TEST_F(DocTest, ForeignSpillFolderOrFileIsRefused) {
  const std::string folder = doc_test::spill_folder();
  std::filesystem::create_directories(paths::cache_dir() + "/elsewhere");
  {
    Document d;
    ASSERT_EQ(::symlink((paths::cache_dir() + "/elsewhere").c_str(), folder.c_str()), 0);
    doc::Step s = big_step(300000, 1);
    EXPECT_FALSE(doc::StepAccess::spill(d, s));
    ASSERT_EQ(::unlink(folder.c_str()), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0770), 0);
    // The mode given to mkdir is reduced by the process's umask, so the group bits are set again
    // here; otherwise the folder could come out as 0700 and be accepted.
    ASSERT_EQ(::chmod(folder.c_str(), 0770), 0);
    EXPECT_FALSE(doc::StepAccess::spill(d, s));
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    // Only root may give a folder to another user, so the check of the owner runs only then. The
    // folder is given back afterwards, as the spill further down has to succeed in it.
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
      EXPECT_FALSE(doc::StepAccess::spill(d, s));
      ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
    }
    EXPECT_TRUE(std::filesystem::is_empty(paths::cache_dir() + "/elsewhere"));
    ASSERT_TRUE(doc::StepAccess::spill(d, s));
    const std::string p = s.spill_path;
    const uint64_t n = std::stoull(p.substr(p.rfind("step") + 4));
    const std::string victim = paths::cache_dir() + "/victim";
    { std::FILE* f = std::fopen(victim.c_str(), "wb"); std::fputs("keep", f); std::fclose(f); }
    // The next file takes number n + 1, so a link under exactly that name stands where the next
    // spill wants to create its file. Following it would overwrite the victim's four bytes.
    const std::string planted = folder + "/step" + std::to_string(n + 1) + ".raw";
    ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
    doc::Step t = big_step(300000, 1);
    // the planted name is used up, the victim untouched
    EXPECT_FALSE(doc::StepAccess::spill(d, t));
    EXPECT_EQ(std::filesystem::file_size(victim), 4u);
    ASSERT_TRUE(doc::StepAccess::spill(d, t));
    // The refused attempt has used up n + 1, so the next one moves on to n + 2 instead of meeting
    // the same obstacle for good.
    EXPECT_EQ(t.spill_path, folder + "/step" + std::to_string(n + 2) + ".raw");
    // These steps were never part of the document's history, so the test gives up their files
    // itself.
    doc::StepAccess::drop(d, s);
    doc::StepAccess::drop(d, t);
    ::unlink(planted.c_str());
  }
  EXPECT_TRUE(doc_test::spill_files().empty());
}

}  // namespace
