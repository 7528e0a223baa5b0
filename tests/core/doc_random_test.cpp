// A long random sequence of edits, undos and redos, checked after every step against a model
// that keeps a full copy of every state.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <random>
#include <thread>

#include "core/doc.h"
#include "core/doc_seam.h"
#include "tests/core/doc_test_util.h"

namespace {

using doc::Document;
using doc::Selection;

struct State {
  int rate = 48000;
  Channels channels;
  std::vector<codec::Marker> markers;
  Selection selection;
  Selection made_with;  // set by the edit that made this state; redo restores it
  Selection before;     // the selection when that edit was made; undo restores it
};

// The history as the user sees it: past states, the current one, undone ones.
struct Model {
  std::deque<State> past;
  State now;
  std::vector<State> undone;
  int saved = 0;  // depth of the saved state, -1 when gone

  void edit(State next) {
    if (saved > static_cast<int>(past.size())) saved = -1;
    next.before = now.selection;
    past.push_back(std::move(now));
    now = std::move(next);
    undone.clear();
  }
  // The document dropped its oldest steps; so does the model.
  void follow_drops(size_t depth) {
    while (past.size() > depth) {
      past.pop_front();
      if (saved >= 0) --saved;
    }
  }
  void undo() {
    const Selection restore = now.before;
    undone.push_back(std::move(now));
    now = std::move(past.back());
    past.pop_back();
    now.selection = restore;
  }
  void redo() {
    past.push_back(std::move(now));
    now = std::move(undone.back());
    undone.pop_back();
    now.selection = now.made_with;
  }
  bool dirty() const { return saved != static_cast<int>(past.size()); }
};

bool same_audio(const Channels& a, const Channels& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].size() != b[i].size() ||
        (!a[i].empty() && std::memcmp(a[i].data(), b[i].data(), a[i].size() * 4) != 0))
      return false;
  return true;
}

void expect_matches(const Document& d, const Model& m) {
  ASSERT_TRUE(same_audio(d.channels, m.now.channels));
  ASSERT_EQ(d.rate, m.now.rate);
  ASSERT_EQ(d.markers.size(), m.now.markers.size());
  for (size_t i = 0; i < d.markers.size(); ++i) {
    ASSERT_EQ(d.markers[i].position, m.now.markers[i].position);
    ASSERT_EQ(d.markers[i].name, m.now.markers[i].name);
  }
  ASSERT_EQ(d.selection.start, m.now.selection.start);
  ASSERT_EQ(d.selection.end, m.now.selection.end);
  ASSERT_EQ(d.selection.mask, m.now.selection.mask);
  ASSERT_EQ(d.undo_steps.size(), m.past.size());
  ASSERT_EQ(d.redo_steps.size(), m.undone.size());
  ASSERT_EQ(d.dirty, m.dirty());
  for (const auto& c : d.channels) ASSERT_EQ(c.size(), d.channels[0].size());
}

// The model's own, naive versions of the edits.
int64_t length_of(const State& s) { return s.channels.empty() ? 0 : s.channels[0].size(); }

std::vector<codec::Marker> merged(std::vector<codec::Marker> in) {
  std::vector<codec::Marker> out;
  for (auto& m : in) {
    if (!out.empty() && out.back().position == m.position) {
      if (out.back().name.empty()) out.back().name = m.name;
    } else {
      out.push_back(m);
    }
  }
  return out;
}

State replaced(const State& s, int64_t pos, int64_t len, const Channels& audio) {
  const int64_t w = length_of(s);
  pos = pos < 0 ? 0 : std::min(pos, w);
  len = std::max<int64_t>(0, std::min(len, w - pos));
  const int64_t in = audio[0].size();
  State t = s;
  for (size_t c = 0; c < t.channels.size(); ++c) {
    std::vector<float> v(s.channels[c].begin(), s.channels[c].begin() + pos);
    v.insert(v.end(), audio[c].begin(), audio[c].end());
    v.insert(v.end(), s.channels[c].begin() + pos + len, s.channels[c].end());
    t.channels[c] = v;
  }
  if (in != len) {
    for (auto& m : t.markers) {
      if (m.position >= pos + len)
        m.position += in - len;
      else if (m.position > pos)
        m.position = std::min(m.position, pos + in);
    }
    t.markers = merged(t.markers);
  }
  return t;
}

struct Run {
  std::mt19937_64 rng;
  bool tiny;

  int64_t pick(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); }
  bool chance(int percent) { return pick(0, 99) < percent; }

  // Small integers in float are exact, so the comparisons can be bitwise.
  Channels audio(size_t count, int64_t frames) {
    Channels c(count, std::vector<float>(frames));
    for (auto& ch : c)
      for (auto& s : ch) s = static_cast<float>(pick(-64, 64)) / 64.0f;
    return c;
  }
  Selection selection(int64_t length) {
    const int64_t a = pick(0, std::max<int64_t>(length, 0));
    return {a, pick(a, std::max(a, length)), static_cast<int>(pick(1, 3))};
  }
  int64_t edit_length(int64_t length) {
    return chance(15) ? pick(0, std::max<int64_t>(length, 1)) : pick(0, tiny ? 3000 : 600);
  }
};

// What a run went through, so that a run that stopped reaching the budget code shows up.
struct Seen {
  int spilled = 0, dropped = 0, refused_edits = 0, refused_undos = 0, undos = 0, redos = 0;
};

void run_sequence(uint64_t seed, bool tiny, int steps, Seen* seen) {
  SCOPED_TRACE("seed " + std::to_string(seed) + (tiny ? " tiny budget" : " real budget"));
  Run r{std::mt19937_64(seed), tiny};
  doc::seam::Limits lim;
  if (tiny) {
    lim.headroom = 16 << 10;
    lim.budget = 96 << 10;
    lim.redo_ram = 48 << 10;
    lim.disk = 1 << 20;
    lim.disk_reserve = 0;
    lim.spill_min = 8 << 10;
    lim.max_steps = 60;
  }
  doc::seam::set_limits(lim);
  const uint64_t memory[] = {0, 64 << 10, 160 << 10, 400 << 10, 64 << 20};

  Document d;
  Model m;
  {
    codec::Audio a;
    a.channels = r.audio(2, 6000);
    a.markers = {{100, "a"}, {3000, "b"}};
    m.now.channels = a.channels;
    m.now.markers = a.markers;
    ASSERT_TRUE(d.adopt(std::move(a), "r.wav", {}));
    m.now.selection = m.now.made_with = d.selection;
  }
  for (int step = 0; step < steps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    if (tiny) doc::seam::set_available_ram(memory[r.pick(0, 4)]);
    if (tiny && r.chance(10)) doc::seam::fail_allocation(r.pick(1, 4));
    const int64_t w = length_of(m.now);
    const size_t n = m.now.channels.size();
    const Selection after = r.selection(w);
    const int op = static_cast<int>(r.pick(0, 99));
    if (op < 8) {  // the editor sets the selection directly
      d.selection = m.now.selection = r.selection(w);
    } else if (op < 30) {  // replace, insert or delete; more deletes once the document is long
      const int64_t pos = r.pick(-10, w + 10);
      const int64_t len = r.chance(20) ? 0 : r.edit_length(w);
      const int64_t in = r.chance(w > 20000 ? 60 : 25) ? 0 : r.edit_length(w);
      Channels audio = r.audio(n, in);
      State next = replaced(m.now, pos, len, audio);
      next.selection = next.made_with = after;
      if (d.replace(pos, len, std::move(audio), "op", after))
        m.edit(std::move(next));
      else
        ++seen->refused_edits;
    } else if (op < 40) {  // overwrite some channels
      const int64_t len = std::min<int64_t>(r.edit_length(w), w);
      const int64_t pos = r.chance(5) ? w - len + 1 : r.pick(0, w - len);
      const int mask = static_cast<int>(r.pick(1, 3));
      Channels audio = r.audio(static_cast<size_t>(r.pick(1, 2)), len);
      State next = m.now;
      size_t k = 0;
      for (size_t c = 0; c < n && k < audio.size() && pos + len <= w; ++c) {
        if (!((mask >> c) & 1)) continue;
        std::copy(audio[k].begin(), audio[k].end(), next.channels[c].begin() + pos);
        ++k;
      }
      next.selection = next.made_with = after;
      const bool ok = d.overwrite(pos, audio, mask, "op", after);
      if (pos + len > w) {
        ASSERT_FALSE(ok);
      }
      if (ok) m.edit(std::move(next));
    } else if (op < 46) {  // markers
      std::vector<codec::Marker> list;
      for (int i = static_cast<int>(r.pick(0, 5)); i > 0; --i)
        list.push_back({r.pick(-50, w + 50), r.chance(50) ? "" : "m" + std::to_string(r.pick(0, 9))});
      State next = m.now;
      std::vector<codec::Marker> sorted = list;
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const auto& a, const auto& b) { return a.position < b.position; });
      for (auto& x : sorted) x.position = std::clamp<int64_t>(x.position, 0, w);
      next.markers = merged(sorted);
      next.made_with = m.now.selection;
      // Which name survives at one position follows the sort's order of equal keys: only lists
      // with at most one distinct name per position are given.
      std::map<int64_t, std::set<std::string>> names;
      bool clear = true;
      for (auto& x : sorted)
        if (!x.name.empty()) names[x.position].insert(x.name);
      for (const auto& [at, set] : names) clear = clear && set.size() == 1;
      if (clear) {
        d.set_markers(list, "op");
        m.edit(std::move(next));
      }
    } else if (op < 49) {  // a whole new content, maybe of another channel count and rate
      codec::Audio a;
      a.rate = r.chance(50) ? 44100 : 48000;
      a.channels = r.audio(static_cast<size_t>(r.pick(1, 2)), r.pick(0, tiny ? 9000 : 4000));
      a.markers = {{r.pick(0, 100), "w"}};
      State next;
      next.rate = a.rate;
      next.channels = a.channels;
      next.markers = a.markers;
      next.selection = next.made_with = after;
      if (d.replace_all(std::move(a), "op", after)) m.edit(std::move(next));
    } else if (op < 74) {
      const bool had = !m.past.empty();
      const bool ok = d.undo();
      if (!had) {
        ASSERT_FALSE(ok);
      }
      if (ok) {
        m.undo();
        ++seen->undos;
      }
      if (had && !ok) ++seen->refused_undos;
    } else if (op < 96) {
      const bool had = !m.undone.empty();
      const bool ok = d.redo();
      if (!had) {
        ASSERT_FALSE(ok);
      }
      if (ok) {
        m.redo();
        ++seen->redos;
      }
      if (had && !ok) ++seen->refused_undos;
    } else if (op < 98) {
      d.mark_saved();
      m.saved = static_cast<int>(m.past.size());
    } else if (tiny) {
      d.ensure_ram(static_cast<uint64_t>(r.pick(0, 1 << 20)));
    }
    doc::seam::fail_allocation(0);
    seen->dropped += static_cast<int>(m.past.size() - d.undo_steps.size());
    m.follow_drops(d.undo_steps.size());
    expect_matches(d, m);
    doc_test::expect_figures_consistent(d);
    for (const auto* list : {&d.undo_steps, &d.redo_steps})
      for (const auto& s : *list) seen->spilled += !s.spill_path.empty();
    if (::testing::Test::HasFailure()) return;
    if (step % 50 == 0) {
      ASSERT_EQ(doc_test::spill_files(), doc_test::spill_names_of(d));
    }
  }
  // Walking the whole history back and forth gives every state again.
  while (!m.past.empty()) {
    doc::seam::set_available_ram(std::nullopt);
    ASSERT_TRUE(d.undo());
    m.undo();
    expect_matches(d, m);
  }
  while (!m.undone.empty()) {
    ASSERT_TRUE(d.redo());
    m.redo();
    m.follow_drops(d.undo_steps.size());
    expect_matches(d, m);
  }
  ASSERT_EQ(doc_test::spill_files(), doc_test::spill_names_of(d));
}

class DocRandomTest : public doc_test::CacheFixture {};

TEST_F(DocRandomTest, RealBudget) {
  Seen seen;
  for (uint64_t seed : {1, 2}) run_sequence(seed, false, 3000, &seen);
  EXPECT_TRUE(doc_test::spill_files().empty());
  EXPECT_EQ(seen.spilled + seen.refused_undos, 0);
  EXPECT_GT(seen.dropped, 0);  // beyond 500 steps
  EXPECT_GT(seen.undos, 300);
  EXPECT_GT(seen.redos, 150);
}

TEST_F(DocRandomTest, TinyBudgetSpillsAndDrops) {
  Seen seen;
  for (uint64_t seed : {11, 12, 13}) run_sequence(seed, true, 3000, &seen);
  EXPECT_TRUE(doc_test::spill_files().empty());
  EXPECT_GT(seen.spilled, 100);
  EXPECT_GT(seen.dropped, 20);
  EXPECT_GT(seen.refused_edits, 20);
  EXPECT_GT(seen.refused_undos, 20);
  EXPECT_GT(seen.undos, 300);
}

// The playback thread copies blocks under the reader lock while edits run; it must never see
// channels of different lengths or a block that was half written.
TEST_F(DocRandomTest, ReaderUnderTheSharedLockSeesWholeEdits) {
  Document d;
  codec::Audio a;
  a.channels = Channels(2, std::vector<float>(20000, 1.0f));
  ASSERT_TRUE(d.adopt(std::move(a), "", {}));
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    std::vector<float> block(1024);
    while (!stop) {
      std::shared_lock guard(d.lock);
      if (d.channels.size() != 2 || d.channels[0].size() != d.channels[1].size()) ++bad;
      const auto& c = d.channels[0];
      const size_t at = c.size() > block.size() ? (c.size() - block.size()) / 2 : 0;
      const size_t count = std::min(block.size(), c.size());
      std::copy(c.begin() + at, c.begin() + at + count, block.begin());
      for (size_t i = 0; i < count; ++i)
        if (block[i] != block[0]) ++bad;  // every edit writes one value over the whole length
    }
  });
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i) {
    const float v = static_cast<float>(i % 7);
    const int64_t frames = 20000 + static_cast<int64_t>(rng() % 10000);
    switch (rng() % 4) {
      case 0: {
        codec::Audio b;
        b.channels = Channels(2, std::vector<float>(frames, v));
        d.replace_all(std::move(b), "op", {});
        break;
      }
      case 1:
        d.replace(0, static_cast<int64_t>(d.channels[0].size()), Channels(2, std::vector<float>(frames, v)), "op", {});
        break;
      case 2:
        d.undo();
        break;
      default:
        d.redo();
        break;
    }
  }
  stop = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
