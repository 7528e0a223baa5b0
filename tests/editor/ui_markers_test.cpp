// Marker and bass-drum mark hits, marker bounds, snapping to kicks and the beat grid, and the
// marker move as one undo step.
#include "editor/ui_core_internal.h"
#include "editor/ui_core_markers.h"
#include "tests/editor/editor_test_util.h"

namespace {

using editor_test::EditorFixture;
using editor_test::ramp;
using editor_test::show_audio;

// 48000 frames in a wave area 1000 wide starting at x 54: frame = (x - 54) x 48 at spp 48.
class Markers : public EditorFixture {
 protected:
  // The audio is 480000 frames long, ten times what the view shows, so tests can also place
  // positions past the right edge and expect the document end at 480000.
  void SetUp() override {
    EditorFixture::SetUp();
    show_audio(ramp(2, 480000));
    ui::st().samples_per_px = 48;
    ui::st().view_start = 0;
  }
  // Multiples of 48 land on whole pixels and survive the trip through a float x exactly: 4800
  // gives 54 + 100 = 154.
  static float x_of(int64_t frame) { return ui::sample_to_x(static_cast<double>(frame)); }
  void tempo(float bpm, std::vector<int64_t> kicks, std::vector<int64_t> beats) {
    ui::Tab& t = ui::active_tab();
    t.bpm = bpm;
    t.kicks = std::move(kicks);
    t.beats = std::move(beats);
    // Kick marks count only while this equals the document's revision; without it kick_at would
    // find none.
    t.bpm_revision = ui::D()->revision;
  }
  // A height inside the marker strip, where kick marks can be hit as well.
  const float strip_y = 190;
};

TEST_F(Markers, MarkerHits) {
  ui::D()->markers = {{4800, "a"}, {4800 + 5 * 48, "b"}};  // 5 pixels apart
  const float a = x_of(4800), b = a + 5;
  EXPECT_EQ(ui::marker_at(b + 1, strip_y), 0) << "the first flag covers it too";
  EXPECT_EQ(ui::marker_at(a - 3, strip_y), 0);
  EXPECT_EQ(ui::marker_at(a - 7, strip_y), -1);
  EXPECT_EQ(ui::marker_at(a - 6.5f, strip_y), 0);
  // 19 pixels right of the first line, past its flag, so the second marker answers.
  EXPECT_EQ(ui::marker_at(b + 14, strip_y), 1);
  EXPECT_EQ(ui::marker_at(b + 22, strip_y), -1) << "beyond its flag a marker counts from its line";
  EXPECT_EQ(ui::marker_at(a, 300), -1) << "outside the marker strip";
  EXPECT_EQ(ui::marker_at(a, 178), 0);
  EXPECT_EQ(ui::marker_at(a, 216), 0);
  EXPECT_EQ(ui::marker_at(a, 216.5f), -1);
  ui::st().has_doc = false;
  EXPECT_EQ(ui::marker_at(a, strip_y), -1);
}

TEST_F(Markers, Bounds) {
  ui::D()->markers = {{1000, ""}, {5000, ""}};
  // A marker belongs to the section it starts: 1000 yields 1000 to 5000, not 0 to 1000. The
  // document's ends stand in where no marker lies on that side.
  struct Case {
    int64_t pos, before, after;
  } cases[] = {{10, 0, 1000}, {1000, 1000, 5000}, {4999, 1000, 5000}, {5000, 5000, 480000}, {9000, 5000, 480000}};
  for (const Case& c : cases) {
    int64_t a = -1, b = -1;
    ui::marker_bounds(c.pos, &a, &b);
    EXPECT_EQ(a, c.before) << c.pos;
    EXPECT_EQ(b, c.after) << c.pos;
  }
  ui::D()->markers.clear();
  // Starting from -1 shows that both outputs are written even without markers.
  int64_t a = -1, b = -1;
  ui::marker_bounds(77, &a, &b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 480000);
}

TEST_F(Markers, KickMarksOnlyInTheirBandsWhileShownAndCurrent) {
  // The three heights fit 14% of the lane height held between 8 and 36: 1.4 is raised to 8, 14
  // stays, 140 is cut to 36.
  EXPECT_EQ(ui::kick_mark_h({0, 0, 10, 10}), 8);
  EXPECT_EQ(ui::kick_mark_h({0, 0, 10, 100}), 14);
  EXPECT_EQ(ui::kick_mark_h({0, 0, 10, 1000}), 36);
  tempo(120, {9600, 9600 + 48 * 30}, {});
  const float k = x_of(9600);
  // Lane 0 is (218, 197): its bands are 218..245.58 and 387.42..415.
  EXPECT_EQ(ui::kick_at(k + 6, 220), 9600);
  EXPECT_EQ(ui::kick_at(k - 6, 400), 9600);
  EXPECT_EQ(ui::kick_at(k, strip_y), 9600);
  EXPECT_EQ(ui::kick_at(k + 6.5f, 220), -1);
  EXPECT_EQ(ui::kick_at(k, 300), -1) << "the middle of a lane";
  // 26 pixels from the first kick but only 4 from the second, which is 30 pixels on.
  EXPECT_EQ(ui::kick_at(k + 26, 220), 9600 + 48 * 30);
  tempo(120, {9600, 9600 + 48 * 10}, {});
  EXPECT_EQ(ui::kick_at(k + 5, 220), 9600) << "a tie goes to the earlier";
  EXPECT_EQ(ui::kick_at(k + 6, 220), 9600 + 480) << "nearer of two";
  settings_.show_kicks = false;
  EXPECT_EQ(ui::kick_at(k, 220), -1);
  settings_.show_kicks = true;
  ui::active_tab().bpm_revision = ui::D()->revision + 1;  // stale after an edit
  EXPECT_EQ(ui::kick_at(k, 220), -1);
}

TEST_F(Markers, SnapToKicks) {
  settings_.snap = 1;
  tempo(120, {48000, 96000}, {});
  // Distance does not matter in this mode: 100 goes to the first kick and 400000 to the last. The
  // midpoint 72000 takes the later kick, unlike a tie in kick_at.
  struct Case {
    int64_t frame;
    int64_t want;
  } cases[] = {{100, 48000}, {71000, 48000}, {72000, 96000}, {73000, 96000}, {400000, 96000}};
  for (const Case& c : cases)
    EXPECT_EQ(ui::snap_pos(x_of(c.frame), -1e9f, 0), c.want) << c.frame;
  // The y far above the window keeps the pointer off the kick marks, so only the mode and Alt
  // decide.
  EXPECT_EQ(ui::snap_pos(x_of(71040), -1e9f, 4), 71040) << "Alt does not snap";
  settings_.snap = 0;
  EXPECT_EQ(ui::snap_pos(x_of(71040), -1e9f, 0), 71040);
}

TEST_F(Markers, SnapToTheBeatGrid) {
  // Modes 2, 3, 4 and 6 step by 1, 1/2, 1/4 and 1/16 beat. With no beats, mode 3 steps by 12000
  // frames: 30048 is 2.504 steps, so it goes to 36000. The grid also runs backwards from its
  // anchor: 10032 is -0.832 beats from 30000, rounds to -1 and gives 6000.
  struct Case {
    int mode;
    std::vector<int64_t> beats;
    int64_t frame, want;
  } cases[] = {
      {4, {0, 48000}, 12960, 12000},       // a quarter beat
      {4, {0, 48000}, 6000, 12000},        // half a step rounds away from zero
      {2, {0, 48000}, 23952, 0},           // whole beats
      {6, {0, 48000}, 1536, 3000},         // 1/16 beat
      {2, {0, 48000}, 100032, 96000},      // beyond the last beat the grid goes on at 120 BPM
      {3, {}, 30048, 36000},               // no beats: a grid from 0 at 24000 frames per beat
      {2, {30000}, 10032, 6000},           // one beat anchors the grid
      {2, {30000, 54000}, 5040, 6000},     // before the first beat: anchored there
  };
  for (const Case& c : cases) {
    settings_.snap = c.mode;
    tempo(120, {}, c.beats);
    EXPECT_EQ(ui::snap_pos(x_of(c.frame), -1e9f, 0), c.want) << c.mode << " " << c.frame;
  }
}

TEST_F(Markers, PressOnAKickMarkSnapsWhateverTheMode) {
  tempo(120, {9600}, {});
  settings_.snap = 0;
  // 4 pixels off the mark is within its 6-pixel reach, and y 220 lies in the top band of lane 0.
  EXPECT_EQ(ui::snap_pos(x_of(9600) + 4, 220, 0), 9600);
  EXPECT_EQ(ui::snap_pos(x_of(9600) + 4, 220, 4), 9600 + 4 * 48) << "Alt disables every snapping";
  ui::active_tab().bpm = 0;
  settings_.snap = 3;
  EXPECT_EQ(ui::snap_pos(x_of(9600) + 4, -1e9f, 0), 9600 + 4 * 48) << "no tempo: no snapping";
  // Positions outside the audio are clamped to its first frame and its length.
  EXPECT_EQ(ui::snap_pos(-500, -1e9f, 0), 0);
  EXPECT_EQ(ui::snap_pos(1e6f, -1e9f, 0), 480000);
}

TEST_F(Markers, MoveIsOneUndoStep) {
  ui::D()->markers = {{1000, "a"}, {5000, "b"}};
  ui::marker_move_begin(0);
  EXPECT_EQ(ui::D()->selection.start, 1000);
  ui::marker_move_to(x_of(3000));
  ui::marker_move_to(x_of(7008));  // past its neighbour
  // The dragged marker keeps index 0 although it has passed the one at 5000; sorting during the
  // drag would make the held index point at the other marker.
  EXPECT_EQ(ui::D()->markers[0].position, 7008);
  EXPECT_EQ(ui::D()->selection.start, 7008);
  EXPECT_TRUE(ui::D()->undo_steps.empty());
  ui::marker_move_end(true);
  EXPECT_EQ(ui::interaction().marker, -1);
  ASSERT_EQ(ui::D()->undo_steps.size(), 1u);
  EXPECT_EQ(ui::D()->undo_steps.back().label, "op.marker_move");
  ASSERT_EQ(ui::D()->markers.size(), 2u);
  EXPECT_EQ(ui::D()->markers[0].name, "b") << "re-sorted when stored";
  EXPECT_EQ(ui::D()->markers[1].position, 7008);
  ASSERT_TRUE(ui::D()->undo());
  EXPECT_EQ(ui::D()->markers[0].name, "a");
  EXPECT_EQ(ui::D()->markers[0].position, 1000);
  // The undo above left one redo step, which has to survive a press and release without movement;
  // the cursor still goes to the marker.
  ui::marker_move_begin(1);
  ui::marker_move_end(false);
  EXPECT_EQ(ui::D()->redo_steps.size(), 1u) << "a click records nothing";
  EXPECT_EQ(ui::D()->selection.start, 5000);
}

}  // namespace
