// The waveform's live primitives: lanes against the waveform summary, the sample polyline, the
// lane cache, the ruler's steps and labels, markers, kick marks, the selection, the overview
// window, the playhead and the scroll-bar thumb.
#include <cmath>

#include "editor/ui_wave.h"
#include "tests/editor/editor_test_util.h"
#include "tests/editor/editor_fonts.h"
#include "toolkit/ui_widgets.h"

namespace {

using editor_test::EditorFixture;
using editor_test::show_audio;

// Loud (a 0.8 square wave of period 100) in the first half, silent in the second.
Channels loud_then_silent(int channels, int64_t frames) {
  Channels out(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames), 0.0f));
  for (auto& ch : out)
    for (int64_t i = 0; i < frames / 2; ++i) ch[static_cast<size_t>(i)] = (i / 50) % 2 ? -0.8f : 0.8f;
  return out;
}

class WaveLanes : public EditorFixture {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    editor_test::pin_fonts();
  }
  ui::LiveView live() {
    ui::LiveView v;
    ui::wave_live(&v);
    return v;
  }
  static bool has_text(const ui::LiveView& v, const std::string& want) {
    for (const ui::TextRun& t : v.texts) {
      std::string s;
      for (const std::string& g : t.glyphs) s += g;
      if (s == want) return true;
    }
    return false;
  }
};

float clampy(const gfx::Rect& r, float y) { return y < r.y + 1 ? r.y + 1 : std::min(y, r.y + r.h - 1); }

TEST_F(WaveLanes, ColumnsFollowTheSummaryAtEveryPixelScale) {
  show_audio(loud_then_silent(2, 480000));
  for (float scale : {1.0f, 2.0f}) {
    ui::st().pixel_scale = scale;
    const ui::LiveView v = live();
    ASSERT_EQ(v.lanes.size(), 2u);
    for (int row = 0; row < 2; ++row) {
      const ui::WaveLane& lane = v.lanes[static_cast<size_t>(row)];
      const gfx::Rect r = ui::L().lanes[static_cast<size_t>(row)];
      EXPECT_TRUE(lane.points.empty());
      EXPECT_EQ(lane.step, 1 / scale);
      ASSERT_EQ(lane.top.size(), static_cast<size_t>(r.w * scale));
      const float c = r.y + r.h / 2, a = r.h / 2 - 2;
      const double px = ui::st().samples_per_px / scale;
      for (size_t i = 0; i < lane.top.size(); i += 37) {
        const auto first = static_cast<int64_t>(std::floor(static_cast<double>(i) * px));
        const auto last = static_cast<int64_t>(std::floor(static_cast<double>(i) * px + px));
        const peaks::ColumnLevels lv = ui::active_tab().peaks.column(*ui::D(), row, first, std::max(first + 1, last));
        EXPECT_FLOAT_EQ(lane.top[i], clampy(r, c - lv.max * a)) << i;
        EXPECT_FLOAT_EQ(lane.bottom[i], clampy(r, c - lv.min * a)) << i;
        EXPECT_FLOAT_EQ(lane.rms_top[i], clampy(r, c - lv.rms * a)) << i;
      }
      // The file is loud in its first half and silent in its second.
      const size_t n = lane.top.size();
      EXPECT_NEAR(lane.top[n / 4], c - 0.8f * a, 0.5f);
      EXPECT_NEAR(lane.bottom[n / 4], c + 0.8f * a, 0.5f);
      EXPECT_FLOAT_EQ(lane.top[3 * n / 4], c);
      EXPECT_FLOAT_EQ(lane.bottom[3 * n / 4], c);
    }
  }
}

TEST_F(WaveLanes, SamplePolylineBelowOneFramePerDevicePixel) {
  show_audio(loud_then_silent(1, 2000));
  ui::st().pixel_scale = 1;
  ui::st().view_start = 10;
  ui::st().samples_per_px = 1;  // exactly one frame per device pixel: columns
  ui::LiveView v = live();
  ASSERT_EQ(v.lanes.size(), 1u);  // mono: one lane although the layout has two
  EXPECT_TRUE(v.lanes[0].points.empty());
  EXPECT_EQ(v.lanes[0].top.size(), 1000u);
  ui::st().samples_per_px = 0.5;
  v = live();
  const ui::WaveLane& lane = v.lanes[0];
  EXPECT_TRUE(lane.top.empty());
  // Frames 9 to 511 (one before the view, two after the end): 503 points.
  ASSERT_EQ(lane.points.size(), 2u * 503u);
  const gfx::Rect r = ui::L().lanes[0];
  EXPECT_FLOAT_EQ(lane.points[0], r.x - 2);  // frame 9 lies two pixels left of the view
  EXPECT_FLOAT_EQ(lane.points[1], clampy(r, r.y + r.h / 2 - 0.8f * (r.h / 2 - 2)));
  EXPECT_EQ(lane.color, 0xff6fe3a4u);
}

TEST_F(WaveLanes, ViewBeyondTheEndShortensTheLane) {
  show_audio(loud_then_silent(1, 10000));
  ui::st().samples_per_px = 20;
  ui::st().view_start = 5000;  // 250 columns left
  EXPECT_EQ(live().lanes[0].top.size(), 250u);
}

TEST_F(WaveLanes, CacheHoldsUntilItsKeyChanges) {
  show_audio(loud_then_silent(1, 48000));
  const float before = live().lanes[0].top[10];
  // Samples changed behind the revision's back: the cached lane stays.
  for (float& s : ui::D()->channels[0]) s = 0;
  ui::active_tab().peaks.rebuild(*ui::D());
  EXPECT_EQ(live().lanes[0].top[10], before);
  ui::D()->note_change(0, 48000, false, true);
  const float centre = ui::L().lanes[0].y + ui::L().lanes[0].h / 2;
  EXPECT_FLOAT_EQ(live().lanes[0].top[10], centre);
  // A changed layout, zoom or theme also rebuilds.
  for (float& s : ui::D()->channels[0]) s = 0.5f;
  ui::active_tab().peaks.rebuild(*ui::D());
  ui::L().lanes[0].h -= 10;
  EXPECT_NE(live().lanes[0].top[10], centre);
}

TEST_F(WaveLanes, SecondThreadBuildsTheSameLaneAsTheUiThread) {
  show_audio(loud_then_silent(2, 96000));
  std::vector<ui::WaveLane> threaded, inline_built;
  ui::build_lanes(&threaded, false);
  ui::build_lanes(&inline_built, true);
  ASSERT_EQ(threaded.size(), 2u);
  EXPECT_EQ(threaded[1].top, inline_built[1].top);
  EXPECT_EQ(threaded[1].rms_bottom, inline_built[1].rms_bottom);
  EXPECT_EQ(threaded[1].color, theme::right_color());
}

TEST_F(WaveLanes, SelectionDimsLanesOutsideItsMask) {
  show_audio(loud_then_silent(2, 48000));
  ui::D()->selection = {1000, 20000, 2};
  ui::LiveView v = live();
  EXPECT_TRUE(v.lanes[0].dim);
  EXPECT_FALSE(v.lanes[1].dim);
  const float x1 = ui::sample_to_x(1000), x2 = ui::sample_to_x(20000);
  int bands = 0;
  for (const ui::Fill& f : v.fills)
    if (f.rect.x == x1 && std::fabs(f.rect.w - (x2 - x1)) < 1e-3f) ++bands;
  EXPECT_EQ(bands, 2);  // the right lane and the marker strip
  ui::D()->selection = {500, 500, 3};
  v = live();
  EXPECT_FALSE(v.lanes[0].dim);
  EXPECT_FALSE(v.lanes[1].dim);
}

TEST_F(WaveLanes, RulerStepsAndLabels) {
  struct Case {
    double per_110px, major;
  } steps[] = {{0.00005, 0.0001}, {0.3, 0.5}, {1, 1}, {1.01, 2}, {40, 60}, {36000, 36000}, {36001, 86400}};
  for (const Case& c : steps) EXPECT_EQ(ui::nice_step(c.per_110px), c.major) << c.per_110px;
  struct Label {
    double t, major;
    const char* text;
  } labels[] = {{5, 1, "0:05"},          {5, 0.5, "0:05.0"},     {5.5, 0.5, "0:05.5"},   {3723, 60, "1:02:03"},
                {0.25, 0.05, "0:00.25"}, {1.002, 0.002, "0:01.002"}, {0.0003, 0.0001, "0:00.0003"}};
  for (const Label& l : labels) EXPECT_EQ(ui::ruler_label(l.t, l.major), l.text);
}

TEST_F(WaveLanes, RulerTicksLabelsAndGridAtAZoom) {
  show_audio(loud_then_silent(1, 48000 * 20));
  ui::st().samples_per_px = 48000.0 * 10 / 1000;  // 10 s across 1000 pixels: 1.1 s per 110 px
  ui::st().view_start = 0;
  const ui::LiveView v = live();
  EXPECT_TRUE(has_text(v, "0:00"));
  EXPECT_TRUE(has_text(v, "0:02"));
  EXPECT_TRUE(has_text(v, "0:08"));
  EXPECT_FALSE(has_text(v, "0:01"));  // major step 2 s
  int grid = 0;
  for (const ui::Line& l : v.lines) grid += l.color == 0x10ffffffu;
  EXPECT_EQ(grid, 12);  // 0, 2, 4, 6, 8 and 10 s in both lane rectangles
}

TEST_F(WaveLanes, MarkerFlagsShortenLongNamesAndReachJustOutside) {
  show_audio(loud_then_silent(1, 48000));
  ui::st().samples_per_px = 48;
  ui::st().view_start = 48;  // the view starts one pixel after frame 0
  ui::D()->markers = {{0, ""}, {4800, "a rather long marker name that cannot fit into the flag"}};
  const ui::LiveView v = live();
  EXPECT_TRUE(has_text(v, "1"));  // 1 pixel outside the wave area: still drawn
  bool shortened = false;
  for (const ui::TextRun& t : v.texts) {
    std::string s;
    for (const std::string& g : t.glyphs) s += g;
    if (s.rfind("2  \u2068a", 0) == 0) {
      shortened = s.size() > 6 && s.substr(s.size() - 6) == "…\u2069";
      EXPECT_LE(ui::run_width(s, 10.5f, true), 136.5f);
    }
  }
  EXPECT_TRUE(shortened);
}

TEST_F(WaveLanes, KickMarksOnlyForACurrentTempo) {
  show_audio(loud_then_silent(1, 48000 * 4));
  ui::Tab& t = ui::active_tab();
  t.kicks = {24000, 72000};
  t.beats = {0, 24000, 48000};
  t.bpm = 120;
  t.bpm_revision = ui::D()->revision + 1;  // stale
  auto kick_fills = [&] {
    int n = 0;
    for (const ui::Fill& f : live().fills) n += f.color == 0xff3be25au || f.color == 0xff46d2ffu;
    return n;
  };
  EXPECT_EQ(kick_fills(), 0);
  t.bpm_revision = ui::D()->revision;
  EXPECT_EQ(kick_fills(), 2 + 3);  // two strip dots, three beat ticks
  ui::st().samples_per_px = 48000;  // beats 0.5 px apart: no ticks, the marks stay
  ui::st().view_start = 0;
  EXPECT_EQ(kick_fills(), 2);
}

TEST_F(WaveLanes, OverviewWindowPlayheadAndThumb) {
  show_audio(loud_then_silent(2, 100000));
  ui::LiveView v = live();
  const gfx::Rect bar = ui::L().scrollbar;
  EXPECT_FLOAT_EQ(ui::L().thumb.w, bar.w);  // whole file visible
  ui::st().samples_per_px = 1;  // 1000 of 100000 frames: the thumb would be 10 wide
  ui::st().view_start = 99000;
  ui::st().play_pos = 99500;
  v = live();
  EXPECT_FLOAT_EQ(ui::L().thumb.w, 24);
  EXPECT_FLOAT_EQ(ui::L().thumb.x, bar.x + bar.w - 24);
  const float px = ui::sample_to_x(99500);
  int playhead = 0;
  for (const ui::Line& l : v.lines) playhead += l.x1 == px && l.color == ui::C()->accent;
  EXPECT_EQ(playhead, 1);
  const gfx::Rect& r = ui::L().ruler;
  bool window = false;
  for (const ui::Fill& f : v.fills)
    window |= f.color == 0x22ffffffu && std::fabs(f.rect.x - (r.x + 4 + 99000 * (r.w - 8) / 100000)) < 1e-3f;
  EXPECT_TRUE(window);
}

TEST_F(WaveLanes, WelcomePageHasNoLivePrimitives) {
  ui::st().has_doc = false;
  const ui::LiveView v = live();
  EXPECT_TRUE(v.lanes.empty());
  EXPECT_TRUE(v.fills.empty());
  EXPECT_FLOAT_EQ(v.clip.w, ui::L().wave.w);
}

}  // namespace
