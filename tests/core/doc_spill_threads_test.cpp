// The history's background spill writer: steps handed to it while their write is queued,
// running, finished or failed, and what undo, redo, a new edit, clearing and destruction find.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "core/doc.h"
#include "core/doc_seam.h"
#include "core/doc_steps.h"
#include "core/logger.h"
#include "tests/core/doc_test_util.h"
#include "tests/support/process_util.h"

namespace {

using doc::Document;
using testutil::thread_count;

constexpr size_t kFrames = 262144;  // 1 MiB per channel

Channels constant(size_t frames, size_t count, float value) {
  return Channels(count, std::vector<float>(frames, value));
}

bool log_has(const std::string& line) {
  for (const auto& l : logger::tail(50))
    if (l.find(line) != std::string::npos) return true;
  return false;
}

// Every step but the newest is over the budget, so each edit hands the one before it to the
// writer; the redo list keeps only its back step in memory.
class DocSpillThreads : public doc_test::CacheFixture {
 protected:
  void SetUp() override {
    doc_test::CacheFixture::SetUp();
    doc::seam::Limits lim;
    lim.budget = 1 << 20;
    lim.redo_ram = 1 << 20;
    doc::seam::set_limits(lim);
    doc::seam::set_available_ram(uint64_t{8} << 30);
  }
  void TearDown() override {
    doc::seam::hold_spill_writes(false);
    doc_test::CacheFixture::TearDown();
  }

  // Three edits of both kinds on a stereo document: the whole length (as a normalisation),
  // a part of the left channel, and a cut that shortens it. states[k] is the audio after edit k.
  void edit_three(Document& d) {
    codec::Audio a;
    a.channels = constant(kFrames, 2, 0.25f);
    a.channels[1][7] = -1.0f;
    states.push_back(a.channels);
    ASSERT_TRUE(d.adopt(std::move(a), "/tmp/x.wav", {}));
    ASSERT_TRUE(d.overwrite(0, constant(kFrames, 2, 0.5f), 3, "whole", {}));
    Channels next = constant(kFrames, 2, 0.5f);
    states.push_back(next);
    ASSERT_TRUE(d.overwrite(1000, constant(kFrames / 2, 1, -0.5f), 1, "part", {}));
    std::fill(next[0].begin() + 1000, next[0].begin() + 1000 + kFrames / 2, -0.5f);
    states.push_back(next);
    ASSERT_TRUE(d.replace(10, kFrames / 4, Channels(2), "cut", {}));
    for (auto& c : next) c.erase(c.begin() + 10, c.begin() + 10 + kFrames / 4);
    states.push_back(next);
    EXPECT_EQ(d.channels, states.back());
  }

  std::vector<Channels> states;
};

// Undo and redo of steps whose write is still running (the writer held), or finished, bring
// back the exact audio; a running write is cancelled and leaves no file.
TEST_F(DocSpillThreads, UndoAndRedoOfStepsBeingWrittenOrWritten) {
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "still writing" : "written");
    doc::seam::hold_spill_writes(held);
    Document d;
    edit_three(d);
    ASSERT_EQ(d.undo_steps.size(), 3u);
    for (size_t i = 0; i + 1 < d.undo_steps.size(); ++i) EXPECT_FALSE(d.undo_steps[i].spill_path.empty());
    EXPECT_EQ(d.undo_ram, d.undo_steps.back().bytes() + 2 * 240);  // counted when decided
    doc_test::expect_figures_consistent(d);
    if (!held) doc::StepAccess::finish_spills(d);
    EXPECT_EQ(doc_test::spill_files(), doc_test::spill_names_of(d));
    for (size_t k = 3; k > 0; --k) {
      ASSERT_TRUE(d.undo());
      ASSERT_EQ(d.channels, states[k - 1]);
      doc_test::expect_figures_consistent(d);
    }
    EXPECT_FALSE(d.redo_steps[1].spill_path.empty());  // handed over by the redo cap
    if (!held) doc::StepAccess::finish_spills(d);
    for (size_t k = 1; k <= 3; ++k) {
      ASSERT_TRUE(d.redo());
      ASSERT_EQ(d.channels, states[k]);
    }
    EXPECT_EQ(doc_test::spill_files(), doc_test::spill_names_of(d));
    doc_test::expect_figures_consistent(d);
  }
}

// Long channels are made ready and read back by several threads, each a share of the file that
// need not start at a channel's start: every sample must land where it was.
TEST_F(DocSpillThreads, LongStepsAreReadBackExactly) {
  const size_t frames = (size_t{32} << 20) / 4 + 12345;
  Channels pattern(2, std::vector<float>(frames));
  for (size_t c = 0; c < 2; ++c)
    for (size_t i = 0; i < frames; ++i) pattern[c][i] = static_cast<float>((i * 7 + c * 3) % 65521);
  Document d;
  codec::Audio a;
  a.channels = pattern;
  ASSERT_TRUE(d.adopt(std::move(a), "/tmp/x.wav", {}));
  ASSERT_TRUE(d.overwrite(0, constant(frames, 2, 0.5f), 3, "whole", {}));
  ASSERT_TRUE(d.overwrite(0, constant(frames, 2, -0.5f), 3, "whole", {}));
  doc::StepAccess::finish_spills(d);
  ASSERT_FALSE(d.undo_steps.front().spill_path.empty());
  ASSERT_TRUE(d.undo());
  ASSERT_TRUE(d.undo());
  EXPECT_TRUE(d.channels == pattern);
  EXPECT_FALSE(d.ensure_ram(0x3fffffffffffffff));
  ASSERT_FALSE(d.redo_steps.back().spill_path.empty());
  ASSERT_TRUE(d.redo());
  EXPECT_TRUE(d.channels == constant(frames, 2, 0.5f));
  EXPECT_EQ(doc_test::spill_files(), doc_test::spill_names_of(d));
}

// A new edit drops a redo list, clear_history both lists, and destruction everything, with
// writes still running: each waits for at most the block being written, removes every file and
// leaves no writer thread behind.
TEST_F(DocSpillThreads, DroppedStepsBeingWrittenLeaveNoFileNorThread) {
  const size_t threads = thread_count();
  doc::seam::hold_spill_writes(true);
  {
    Document d;
    edit_three(d);
    ASSERT_TRUE(d.undo());
    ASSERT_TRUE(d.undo());
    ASSERT_TRUE(d.undo());
    EXPECT_FALSE(doc_test::spill_files().empty());
    ASSERT_TRUE(d.overwrite(0, constant(5, 2, 1.0f), 3, "op", {}));
    EXPECT_TRUE(doc_test::spill_files().empty());
    EXPECT_EQ(d.disk_bytes, 0u);
    EXPECT_FALSE(d.redo());
  }
  {
    Document d;
    edit_three(d);
    EXPECT_EQ(doc_test::spill_files().size(), 2u);
    d.clear_history();
    EXPECT_TRUE(doc_test::spill_files().empty());
    EXPECT_EQ(d.disk_bytes, 0u);
    EXPECT_EQ(thread_count(), threads);
  }
  {
    auto d = std::make_unique<Document>();
    edit_three(*d);
    d.reset();
  }
  EXPECT_TRUE(doc_test::spill_files().empty());
  EXPECT_EQ(thread_count(), threads);
}

// A write that fails in the background (the file may not grow) removes its file and logs; the
// step gets its audio back as an unspilled step, counted in memory again, and nothing is lost.
// The history finds the failure itself at its next operation.
TEST_F(DocSpillThreads, FailedBackgroundWriteGivesTheAudioBack) {
  for (const bool wait_here : {true, false}) {
    SCOPED_TRACE(wait_here ? "settled after waiting" : "settled by the next undo");
    Document d;
    auto limit = std::make_unique<doc_test::SmallFileLimit>();
    edit_three(d);
    const uint64_t counted = d.undo_ram;
    const std::string first = d.undo_steps[0].spill_path, second = d.undo_steps[1].spill_path;
    ASSERT_FALSE(first.empty() || second.empty());
    if (wait_here) {
      doc::StepAccess::finish_spills(d);
    } else {
      while (!log_has("Undo spill failed: " + first) || !log_has("Undo spill failed: " + second))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    limit.reset();
    EXPECT_TRUE(doc_test::spill_files().empty());
    if (wait_here) {
      for (const auto& s : d.undo_steps) EXPECT_TRUE(s.spill_path.empty());
      EXPECT_GT(d.undo_ram, counted);
      EXPECT_EQ(d.disk_bytes, 0u);
      doc_test::expect_figures_consistent(d);
    }
    for (size_t k = 3; k > 0; --k) {
      ASSERT_TRUE(d.undo());
      ASSERT_EQ(d.channels, states[k - 1]);
      doc_test::expect_figures_consistent(d);
    }
    EXPECT_EQ(doc_test::spill_files(), doc_test::spill_names_of(d));  // the redo cap's own spill
    states.clear();
  }
}

}  // namespace
