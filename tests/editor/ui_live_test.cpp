// The editor core's live layer, rebuilt every frame: meter segments, the output columns with their
// clip lamps, the status bar's selection text and the tooltip near the window's edges.
#include "editor/ui_live.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "editor/ui_core.h"
#include "editor/ui_core_internal.h"
#include "editor/ui_layout.h"
#include "tests/editor/editor_fonts.h"
#include "tests/editor/editor_test_util.h"

namespace {

using editor_test::EditorFixture;

constexpr int kW = 1360, kH = 840;
constexpr uint32_t kClipRed = 0xffff3a2a;
constexpr uint32_t kSegmentOn[] = {0xffff4a3a, 0xfff2c94c, 0xff2be38b};

class Live : public EditorFixture {};

bool inside(const gfx::Rect& r, const gfx::Rect& box) {
  return r.x >= box.x && r.y >= box.y && r.x + r.w <= box.x + box.w && r.y + r.h <= box.y + box.h;
}

bool lit(uint32_t colour) {
  return std::find(std::begin(kSegmentOn), std::end(kSegmentOn), colour) != std::end(kSegmentOn);
}

// Lit segments of one row of a device-bar meter: how many from the left, and a lit one beyond
// them (the peak hold), -1 when none.
struct Row {
  int lit = 0, peak = -1;
};
Row meter_row(const ui::LiveView& v, const gfx::Rect& meter, int row) {
  std::vector<ui::Fill> segs;
  for (const ui::Fill& f : v.fills)
    if (inside(f.rect, meter)) segs.push_back(f);
  EXPECT_EQ(segs.size(), 60u);
  Row r;
  for (int i = 0; i < 30 && 30 * row + i < int(segs.size()); ++i) {
    if (!lit(segs[size_t(30 * row + i)].color)) continue;
    if (i == r.lit)
      ++r.lit;
    else
      r.peak = i;
  }
  return r;
}

std::string text_of(const ui::TextRun& run) {
  std::string t;
  for (const std::string& g : run.glyphs) t += g;
  return t;
}

TEST_F(Live, EdgeCasesOfTheFrameLayer) {
  editor_test::pin_fonts();
  ui::layout(kW, kH);
  ui::st().base_w = kW;
  ui::st().base_h = kH;
  const gfx::Rect status = {700, float(kH) - 26, 500, 22};
  const float tip_w = ui::run_width("Level", 12, false) + 20;
  struct Case {
    const char* what;
    int channels;  // 0: the welcome page
    int mask;
    bool selection;
    float level, hold;  // left channel of the output; the right one stays silent
    bool clip[2];
    float tip_x, tip_y;  // tooltip anchor, x < 0 for none
    // Expected:
    int columns;
    float column_w;
    bool lamp_red[2];
    Row left;
    const char* status_end;  // nullptr: no selection text
    float box_x, box_y;      // tooltip box
  } cases[] = {
      // clang-format off
      {"floor lights nothing", 2, 3, false, -60, -60, {}, -1, 0,
       2, 18, {}, {0, -1}, "0:00:00.000", 0, 0},
      {"below the floor", 2, 3, false, -70, -61, {}, -1, 0,
       2, 18, {}, {0, -1}, "0:00:00.000", 0, 0},
      {"half a segment rounds up", 2, 3, false, -59, -59.9f, {}, -1, 0,
       2, 18, {}, {1, -1}, "0:00:00.000", 0, 0},
      {"peak hold above the level", 2, 3, false, -30, -10, {}, -1, 0,
       2, 18, {}, {15, 24}, "0:00:00.000", 0, 0},
      {"full scale and over", 2, 3, false, 6, 0, {}, -1, 0,
       2, 18, {}, {30, -1}, "0:00:00.000", 0, 0},
      {"stereo lamps apart", 2, 3, false, -120, -120, {false, true}, -1, 0,
       2, 18, {false, true}, {0, -1}, "0:00:00.000", 0, 0},
      {"mono lamp takes either flag", 1, 3, false, -120, -120, {false, true}, -1, 0,
       1, 40, {true}, {0, -1}, "0:00:00.000", 0, 0},
      {"right channel selected", 2, 2, true, -120, -120, {}, -1, 0,
       2, 18, {}, {0, -1}, "0.100)  \u00b7 R", 0, 0},
      {"left channel selected", 2, 1, true, -120, -120, {}, -1, 0,
       2, 18, {}, {0, -1}, "0.100)  \u00b7 L", 0, 0},
      {"mono selection has no channel", 1, 1, true, -120, -120, {}, -1, 0,
       1, 40, {}, {0, -1}, ".100)", 0, 0},
      {"welcome page", 0, 3, false, -120, -120, {}, 300, 200,
       2, 18, {}, {0, -1}, nullptr, 304, 222},
      {"tooltip near the bottom flips up", 2, 3, false, -120, -120, {}, 300, float(kH) - 40,
       2, 18, {}, {0, -1}, "0:00:00.000", 304, float(kH) - 40 - 36},
      {"tooltip near the right edge", 2, 3, false, -120, -120, {}, float(kW) - 20, 200,
       2, 18, {}, {0, -1}, "0:00:00.000", float(kW) - tip_w - 6, 222},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    editor_test::show_audio(editor_test::ramp(std::max(c.channels, 1), 48000));
    ui::D()->selection =
        c.selection ? doc::Selection{4800, 9600, c.mask} : doc::Selection{0, 0, c.mask};
    ui::st().has_doc = c.channels > 0;
    ui::State& s = ui::st();
    s.out_level[0] = c.level, s.out_hold[0] = c.hold;
    s.out_level[1] = s.out_hold[1] = -120;
    s.clip[0] = c.clip[0], s.clip[1] = c.clip[1];
    ui::Interaction& ia = ui::interaction();
    ia.status_sel = status;
    ia.tip = "Level";
    ia.tip_shown = c.tip_x >= 0;
    ia.tip_x = c.tip_x, ia.tip_y = c.tip_y;

    const ui::LiveView v = ui::live_view();

    ASSERT_EQ(int(v.columns.size()), c.columns);
    const gfx::Rect m = ui::L().meter;
    for (int i = 0; i < c.columns; ++i) {
      const ui::Column& col = v.columns[size_t(i)];
      EXPECT_EQ(col.rect.w, c.column_w);
      const auto lamp = std::find_if(v.fills.begin(), v.fills.end(), [&](const ui::Fill& f) {
        return f.rect.x == col.rect.x && f.rect.y == m.y + 24 && f.rect.w == col.rect.w &&
               f.rect.h == 9;
      });
      ASSERT_NE(lamp, v.fills.end()) << "column " << i;
      EXPECT_EQ(lamp->color == kClipRed, c.lamp_red[i]) << "column " << i;
    }
    // The first column shows the left level as the device bar does, on its own segment count.
    const int segments = ui::column_geom(18, m.h - 40 - 38).count;
    EXPECT_EQ(v.columns[0].lit == 0, c.left.lit == 0);
    EXPECT_EQ(v.columns[0].lit == segments, c.left.lit == 30);
    EXPECT_EQ(v.columns[0].peak < 0, c.hold <= -60);

    const Row out = meter_row(v, ui::L().out_meter, 0);
    EXPECT_EQ(out.lit, c.left.lit);
    EXPECT_EQ(out.peak, c.left.peak);
    EXPECT_EQ(meter_row(v, ui::L().out_meter, 1).lit, 0);

    const ui::TextRun* sel = nullptr;
    for (const ui::TextRun& t : v.texts)
      if (t.y == status.y && t.h == status.h) sel = &t;
    if (!c.status_end) {
      EXPECT_EQ(sel, nullptr);
    } else {
      ASSERT_NE(sel, nullptr);
      const std::string text = text_of(*sel), end = c.status_end;
      EXPECT_TRUE(text.size() >= end.size() &&
                  text.compare(text.size() - end.size(), end.size(), end) == 0)
          << text;
    }

    const auto box = std::find_if(v.fills.begin(), v.fills.end(), [](const ui::Fill& f) {
      return f.color == 0xf2202833u || f.color == 0xf2ffffffu;
    });
    if (c.tip_x < 0) {
      EXPECT_EQ(box, v.fills.end());
    } else {
      ASSERT_NE(box, v.fills.end());
      EXPECT_FLOAT_EQ(box->rect.x, c.box_x);
      EXPECT_FLOAT_EQ(box->rect.y, c.box_y);
      EXPECT_FLOAT_EQ(box->rect.w, tip_w);
      EXPECT_LE(box->rect.x + box->rect.w, float(kW) - 6);
    }
  }
}

}  // namespace
