#include "core/peaks.h"

#include <cmath>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "core/ops.h"

namespace {

std::unique_ptr<doc::Document> make_doc(Channels channels, int rate = 48000) {
  auto d = std::make_unique<doc::Document>();
  codec::Audio audio;
  audio.rate = rate;
  audio.channels = std::move(channels);
  EXPECT_TRUE(d->adopt(std::move(audio), "", codec::SourceInfo{}));
  return d;
}

// Noise under a slow envelope, so that spans differ in level.
Channels program(int channels, int64_t frames, float level_db) {
  Channels a = ops::generate(ops::Wave::white, channels, 48000, frames, 0.0f, level_db);
  for (auto& ch : a)
    for (int64_t i = 0; i < frames; ++i)
      ch[i] *= 0.55f + 0.45f * std::sin(static_cast<float>(i) * 1e-4f);
  return a;
}

void expect_levels(const peaks::ColumnLevels& got, float min, float max, float rms, const char* what = "") {
  EXPECT_EQ(got.min, min) << what;
  EXPECT_EQ(got.max, max) << what;
  EXPECT_NEAR(got.rms, rms, 1e-6f) << what;
}

peaks::Summary summary_of(const doc::Document& d) {
  peaks::Summary s;
  s.rebuild(d);
  return s;
}

bool same_cells(const peaks::Summary& a, const peaks::Summary& b) {
  if (a.levels.size() != b.levels.size()) return false;
  for (size_t c = 0; c < a.levels.size(); ++c) {
    if (a.levels[c].size() != b.levels[c].size()) return false;
    for (size_t l = 0; l < a.levels[c].size(); ++l) {
      const auto& x = a.levels[c][l];
      const auto& y = b.levels[c][l];
      if (x.size() != y.size()) return false;
      for (size_t k = 0; k < x.size(); ++k)
        if (x[k].min != y[k].min || x[k].max != y[k].max || x[k].sum_sq != y[k].sum_sq) return false;
    }
  }
  return true;
}

// The frames a column really reads: the span itself up to 256 frames, else the span widened to
// whole cells of the coarsest level with at least four cells inside it (level 0 below 1024).
std::pair<int64_t, int64_t> read_span(int64_t first, int64_t last, int64_t n, size_t levels) {
  const int64_t span = last - first;
  if (span <= 256) return {first, last};
  size_t level = 0;
  if (span > 1023 && levels > 1) {
    level = 1;
    while (level + 1 < levels && span >= 4 * (int64_t(64) << (2 * (level + 1)))) ++level;
  }
  const int64_t s = int64_t(64) << (2 * level);
  return {first / s * s, std::min(n, (last + s - 1) / s * s)};
}

// Columns at random spans and zooms equal min, max and RMS computed over the samples read.
void expect_columns_match(const doc::Document& d, const peaks::Summary& s, unsigned seed) {
  std::mt19937_64 gen(seed);
  const int64_t n = int64_t(d.channels[0].size());
  for (int i = 0; i < 400; ++i) {
    const int64_t len = int64_t(std::exp2(std::uniform_real_distribution<double>(0, std::log2(n))(gen)));
    const int64_t first = std::uniform_int_distribution<int64_t>(0, n - len)(gen);
    const int c = int(gen() % d.channels.size());
    const auto [a, b] = read_span(first, first + len, n, s.levels[c].size());
    float mn = d.channels[c][a], mx = mn;
    double sq = 0;
    for (int64_t k = a; k < b; ++k) {
      const float v = d.channels[c][k];
      mn = std::min(mn, v), mx = std::max(mx, v), sq += double(v) * v;
    }
    const peaks::ColumnLevels got = s.column(d, c, first, first + len);
    ASSERT_EQ(got.min, mn) << first << "+" << len;
    ASSERT_EQ(got.max, mx) << first << "+" << len;
    // Cells keep their sums of squares in single precision.
    ASSERT_NEAR(got.rms, std::sqrt(sq / static_cast<double>(b - a)), 1e-5 * (1 + got.rms))
        << first << "+" << len;
  }
}

TEST(Peaks, PyramidShape) {
  struct Case { int64_t frames; std::vector<size_t> cells; };
  for (const Case& c : {Case{0, {0}}, Case{1, {1}}, Case{64, {1}}, Case{65, {2, 1}},
                        Case{64 * 4, {4, 1}}, Case{64 * 4 + 1, {5, 2, 1}},
                        Case{64 * 64 * 3, {192, 48, 12, 3, 1}}}) {
    auto d = make_doc(Channels(2, std::vector<float>(c.frames, 0.25f)));
    const peaks::Summary s = summary_of(*d);
    ASSERT_EQ(s.levels.size(), 2u);
    for (const auto& pyramid : s.levels) {
      ASSERT_EQ(pyramid.size(), c.cells.size()) << c.frames;
      for (size_t l = 0; l < pyramid.size(); ++l) EXPECT_EQ(pyramid[l].size(), c.cells[l]) << c.frames;
    }
    if (c.frames == 0) {
      expect_levels(s.column(*d, 0, 0, 100), 0, 0, 0);
    }
  }
  EXPECT_TRUE(summary_of(*make_doc({})).levels.empty());
}

TEST(Peaks, ColumnPathsAndClamping) {
  // A spike just outside the span shows only where the column reads whole cells around it.
  auto d = make_doc({std::vector<float>(64 * 64 * 4, 0.0f), std::vector<float>(64 * 64 * 4, 0.1f)});
  const int64_t spike = 2560;  // first frame of a level-1 cell (256 frames) and of a level-0 cell
  d->channels[0][spike] = 1.0f;
  const peaks::Summary s = summary_of(*d);
  struct Case { int64_t first, last; float want_max; };
  for (Case c : {Case{spike + 1, spike + 1 + 256, 0.0f},     // from the samples
                 Case{spike + 1, spike + 1 + 257, 1.0f},     // level 0 widens to the spike's cell
                 Case{spike + 65, spike + 65 + 1023, 0.0f},  // level 0: the spike's cell is left out
                 Case{spike + 65, spike + 65 + 1024, 1.0f},  // level 1 widens to it
                 Case{0, 64 * 64 * 4, 1.0f}}) {
    EXPECT_EQ(s.column(*d, 0, c.first, c.last).max, c.want_max) << c.first << ".." << c.last;
  }
  // Clamping and invalid requests.
  expect_levels(s.column(*d, 1, -500, 1 << 30), 0.1f, 0.1f, 0.1f);
  const auto edge = s.column(*d, 0, -10, 3);
  EXPECT_EQ(edge.max, 0.0f);
  for (auto [ch, a, b] : {std::tuple{2, 0, 100}, std::tuple{-1, 0, 100}, std::tuple{0, 100, 100},
                          std::tuple{0, 200, 100}, std::tuple{0, 1 << 30, (1 << 30) + 5}}) {
    expect_levels(s.column(*d, ch, a, b), 0, 0, 0);
  }
  // Without a summary every span is measured from the samples.
  const peaks::Summary none;
  EXPECT_EQ(none.column(*d, 0, spike + 65, spike + 65 + 1024).max, 0.0f);
  EXPECT_EQ(none.column(*d, 0, 0, 64 * 64 * 4).max, 1.0f);
}

TEST(Peaks, ConstantAndSpikeAtEveryZoom) {
  auto d = make_doc({std::vector<float>(10000, 0.5f)});
  expect_levels(summary_of(*d).column(*d, 0, 0, 10000), 0.5f, 0.5f, 0.5f);

  auto n = make_doc(program(1, 1 << 20, -20.0f));
  n->channels[0][700001] = 0.9f;
  const peaks::Summary s = summary_of(*n);
  for (int64_t span = 1; span <= (1 << 20); span *= 2) {
    const int64_t first = std::clamp<int64_t>(700001 - span / 3, 0, (1 << 20) - span);
    EXPECT_EQ(s.column(*n, 0, first, first + span).max, 0.9f) << span;
  }
}

TEST(Peaks, ColumnsEqualBruteForce) {
  auto d = make_doc(program(2, 3'000'017, -6.0f));
  expect_columns_match(*d, summary_of(*d), 1);
}

TEST(Peaks, UpdateFollowsEdits) {
  auto d = make_doc(program(2, 1'000'003, -12.0f));
  peaks::Summary s = summary_of(*d);
  d->take_changed();
  auto step = [&](const char* what) {
    s.update(*d, d->take_changed());
    EXPECT_TRUE(same_cells(s, summary_of(*d))) << what;
    expect_columns_match(*d, s, 7);
  };

  ASSERT_TRUE(d->overwrite(500000, Channels{std::vector<float>(100, 0.99f)}, 1, "op", d->selection));
  s.update(*d, d->take_changed());
  EXPECT_GT(s.column(*d, 0, 499000, 501000).max, 0.98f);
  EXPECT_TRUE(same_cells(s, summary_of(*d)));

  ASSERT_TRUE(d->overwrite(123, program(2, 70000, 0.0f), 3, "op", d->selection));
  step("overwrite both");
  ASSERT_TRUE(d->replace(400001, 0, program(2, 333333, -3.0f), "op", d->selection));
  step("insert");
  ASSERT_TRUE(d->replace(90, 777, Channels(2), "op", d->selection));
  step("delete");
  ASSERT_TRUE(d->undo());
  ASSERT_TRUE(d->undo());
  step("two undos");
  ASSERT_TRUE(d->replace(int64_t(d->channels[0].size()), 0, program(2, 5, 0.0f), "op", d->selection));
  step("append a few frames");

  // Deleting the second half drops the top levels that lose their children.
  const size_t before = s.levels[0].size();
  const int64_t half = int64_t(d->channels[0].size()) / 2;
  ASSERT_TRUE(d->replace(half / 64 + 3, int64_t(d->channels[0].size()), Channels(2), "op", d->selection));
  step("cut to 1/64");
  EXPECT_LT(s.levels[0].size(), before);
  ASSERT_TRUE(d->replace(40, int64_t(d->channels[0].size()), Channels(2), "op", d->selection));
  step("cut to one cell");
  EXPECT_EQ(s.levels[0].size(), 1u);
}

TEST(Peaks, UpdateRebuildsOrDoesNothing) {
  auto d = make_doc(program(1, 100000, -6.0f));
  peaks::Summary s = summary_of(*d);
  d->take_changed();
  // An empty change with the length kept does nothing, even if the samples moved behind it.
  d->channels[0][5000] = 1.0f;
  s.update(*d, doc::Document::Change{5000, 5000, false, false});
  EXPECT_LT(s.column(*d, 0, 4096, 8192).max, 1.0f);
  // A whole-document change rebuilds.
  s.update(*d, doc::Document::Change{0, 0, true, true});
  EXPECT_EQ(s.column(*d, 0, 4096, 8192).max, 1.0f);

  // Mono to stereo: a change of channel count rebuilds whatever the record says.
  codec::Audio stereo;
  stereo.channels = program(2, 50000, -3.0f);
  ASSERT_TRUE(d->replace_all(std::move(stereo), "op", d->selection));
  s.update(*d, doc::Document::Change{10, 20, false, false});
  EXPECT_TRUE(same_cells(s, summary_of(*d)));

  // A record shorter than the truth about the length never writes past the cells that exist.
  ASSERT_TRUE(d->replace(0, 0, program(2, 10000, -3.0f), "op", d->selection));
  d->take_changed();
  s.update(*d, doc::Document::Change{0, 60000, false, false});
  EXPECT_EQ(s.levels[0][0].size(), (50000u + 63) / 64);
}

}  // namespace
