// Processing the selection and the clipboard edits, through real documents with undo and redo.
#include <atomic>
#include <thread>

#include "core/doc_seam.h"
#include "core/ops.h"
#include "editor/ui_core_cmd.h"
#include "editor/ui_core_edit.h"
#include "editor/ui_core_text.h"
#include "editor/ui_frame.h"
#include "toolkit/ui_draw.h"
#include "tests/editor/editor_test_util.h"
#include "tests/support/process_util.h"

namespace {

using editor_test::EditorFixture;
using editor_test::finish_job;
using editor_test::length;
using editor_test::ramp;
using editor_test::show_audio;

class Edit : public EditorFixture {
 protected:
  // Fixes the free memory the document sees, with no headroom, so that budgets are small.
  void free_memory(uint64_t bytes) {
    doc::seam::Limits l;
    l.headroom = 0;
    doc::seam::set_limits(l);
    doc::seam::set_available_ram(bytes);
  }
};

class EditThreads : public Edit {};

ui::ProcessFn step(void (*op)(Channels&)) {
  return [op](Channels& c, int, const Progress&) {
    op(c);
    return true;
  };
}

// Each processing step of the dispatcher, through the document, undone and redone exactly.
TEST_F(Edit, ProcessingStepsUndoAndRedo) {
  struct Case {
    const char* label;
    void (*op)(Channels&);
  } cases[] = {{"cmd.reverse", ops::reverse},
               {"cmd.invert", ops::invert},
               {"cmd.silence", ops::silence},
               {"cmd.dc", ops::remove_dc},
               {"cmd.fade_in", [](Channels& c) { ops::fade(c, true, ops::FadeShape::cosine); }},
               {"cmd.fade_out", [](Channels& c) { ops::fade(c, false, ops::FadeShape::linear); }}};
  for (const Case& c : cases) {
    show_audio(ramp(2, 10000));
    select(1000, 3000, 2);
    const Channels before = ui::D()->channels;
    Channels want = before;
    Channels part{std::vector<float>(want[1].begin() + 1000, want[1].begin() + 3000)};
    c.op(part);
    std::copy(part[0].begin(), part[0].end(), want[1].begin() + 1000);
    ui::process_selection(c.label, step(c.op), false);
    EXPECT_FALSE(ui::job_running());
    EXPECT_EQ(ui::D()->channels, want) << c.label;
    EXPECT_EQ(ui::D()->undo_steps.back().label, c.label);
    EXPECT_EQ(ui::D()->selection.start, 1000);
    EXPECT_EQ(ui::D()->selection.mask, 2);
    EXPECT_EQ(ui::st().status_text, ui::title_text(c.label));
    ASSERT_TRUE(ui::D()->undo());
    EXPECT_EQ(ui::D()->channels, before) << c.label;
    ASSERT_TRUE(ui::D()->redo());
    EXPECT_EQ(ui::D()->channels, want) << c.label;
  }
}

TEST_F(Edit, NothingSelectedProcessesTheWholeDocument) {
  show_audio(ramp(2, 5000));
  select(700, 700, 1);
  Channels want = ui::D()->channels;
  ops::reverse(want);
  ui::process_selection("cmd.reverse", step(ops::reverse), false);
  EXPECT_EQ(ui::D()->channels, want);
}

TEST_F(Edit, FailingStepShowsProcessErrorAndLeavesHistory) {
  show_audio(ramp(2, 480000));
  ui::process_selection("cmd.gain", [](Channels&, int, const Progress&) { return false; }, false);
  EXPECT_EQ(take_message(), i18n::T("err.process"));
  EXPECT_TRUE(ui::D()->undo_steps.empty());
  ui::process_selection("cmd.gain", [](Channels&, int, const Progress&) -> bool { throw std::bad_alloc(); }, false);
  EXPECT_EQ(take_message(), i18n::T("err.process"));
  EXPECT_TRUE(ui::D()->undo_steps.empty());
}

TEST_F(Edit, RefusedMemoryShowsTheNeedAndChangesNothing) {
  show_audio(ramp(2, 1048576));
  free_memory(3u * 1048576);
  ui::process_selection("cmd.reverse", step(ops::reverse), false);  // needs 24 MiB
  EXPECT_EQ(take_message(), ui::fmt("err.ram", "24", "3"));
  EXPECT_TRUE(ui::D()->undo_steps.empty());
}

TEST_F(Edit, WriteBackFailureShowsMemoryError) {
  show_audio(ramp(2, 10000));
  doc::seam::fail_allocation(1);
  ui::process_selection("cmd.reverse", step(ops::reverse), false);
  doc::seam::fail_allocation(0);
  EXPECT_EQ(take_message(), i18n::T("err.memory"));
  EXPECT_EQ(ui::D()->channels, ramp(2, 10000));
}

TEST_F(EditThreads, ThirtySecondsAtOnceOneFrameMoreAsAJob) {
  show_audio(ramp(1, 30 * 8000), 8000);
  ui::process_selection("cmd.invert", step(ops::invert), false);
  EXPECT_FALSE(ui::job_running());
  EXPECT_EQ(ui::D()->undo_steps.size(), 1u);
  show_audio(ramp(1, 30 * 8000 + 1), 8000);
  Channels want = ui::D()->channels;
  ops::invert(want);
  ui::process_selection("cmd.invert", step(ops::invert), false);
  EXPECT_TRUE(ui::job_running());
  EXPECT_EQ(ui::job_title(), i18n::T("cmd.invert"));
  ASSERT_TRUE(finish_job());
  EXPECT_EQ(ui::D()->channels, want);
  EXPECT_EQ(ui::st().status_text, ui::title_text("cmd.invert"));
}

TEST_F(EditThreads, CancelledOrFailedJobsChangeNothing) {
  show_audio(ramp(2, 10000));
  std::atomic<bool> go{false};
  ui::process_selection("cmd.reverse", [&](Channels& c, int, const Progress& p) {
    while (!go) std::this_thread::yield();
    ops::reverse(c);
    return p(1.0);
  }, true);
  ASSERT_TRUE(ui::job_running());
  ui::cancel_job();
  go = true;
  ASSERT_TRUE(finish_job());
  EXPECT_EQ(ui::st().status_text, i18n::T("status.cancelled"));
  EXPECT_EQ(ui::D()->channels, ramp(2, 10000));
  ui::process_selection("cmd.reverse", [](Channels&, int, const Progress&) -> bool { throw std::bad_alloc(); }, true);
  ASSERT_TRUE(finish_job());
  EXPECT_EQ(take_message(), i18n::T("err.process"));
  EXPECT_TRUE(ui::D()->undo_steps.empty());
}

TEST_F(Edit, DeleteRemovesBothChannelsOrSilencesOne) {
  show_audio(ramp(2, 1000));
  ui::D()->markers = {{100, "a"}, {800, "b"}};
  select(200, 500, 3);
  ui::do_delete("cmd.delete");
  EXPECT_EQ(length(), 700);
  EXPECT_EQ(ui::D()->markers[1].position, 500) << "markers behind the range move";
  EXPECT_EQ(ui::D()->selection.start, 200);
  EXPECT_EQ(ui::D()->selection.end, 200);
  select(100, 300, 2);
  ui::do_delete("cmd.delete");
  EXPECT_EQ(length(), 700);
  EXPECT_EQ(ui::D()->undo_steps.back().label, "cmd.delete_channel");
  EXPECT_EQ(ui::D()->channels[1][150], 0.0f);
  EXPECT_NE(ui::D()->channels[0][150], 0.0f);
  show_audio(ramp(1, 1000));
  select(0, 10, 1);
  ui::do_delete("cmd.delete");
  EXPECT_EQ(length(), 990);
  select(5, 5, 1);
  ui::do_delete("cmd.delete");
  EXPECT_EQ(length(), 990);
}

TEST_F(Edit, CutCopyFillTheClipboard) {
  show_audio(ramp(2, 48000));
  select(10, 10);
  ui::do_cut_copy(false);
  EXPECT_TRUE(doc::clipboard().channels.empty()) << "an empty selection copies nothing";
  select(100, 24100, 1);
  ui::do_cut_copy(false);
  ASSERT_EQ(doc::clipboard().channels.size(), 1u);
  EXPECT_EQ(doc::clipboard().channels[0].size(), 24000u);
  EXPECT_EQ(doc::clipboard().channels[0][0], ui::D()->channels[0][100]);
  EXPECT_EQ(doc::clipboard().rate, 48000);
  EXPECT_EQ(ui::st().status_text, "Copied: 0:00:00.500");
  select(0, 1000, 3);
  ui::do_cut_copy(true);
  EXPECT_EQ(doc::clipboard().channels.size(), 2u);
  EXPECT_EQ(length(), 47000);
  EXPECT_EQ(ui::D()->undo_steps.back().label, "cmd.cut");
}

TEST_F(Edit, PasteInsertOverwriteMix) {
  const Channels base = ramp(2, 10 * 1000);
  const Channels clip = Channels{std::vector<float>(10 * 1000, 0.25f)};  // mono, 10 s at 1000 Hz
  using ui::PasteMode;
  struct Case {
    PasteMode mode;
    int64_t s, e;
    int mask;
    int64_t want_len;
    int want_mask;
  } cases[] = {{PasteMode::insert, 3000, 3000, 3, 20000, 3},
               {PasteMode::insert, 3000, 5000, 3, 18000, 3},
               // 10 s laid over 2 s before the end: 8 s longer
               {PasteMode::overwrite, 8000, 8000, 3, 18000, 3},
               {PasteMode::mix, 1000, 1000, 2, 11000, 2}};
  for (const Case& c : cases) {
    show_audio(base, 1000);
    ui::D()->markers = {{9000, "m"}};
    doc::clipboard().channels = clip;
    doc::clipboard().rate = 1000;
    select(c.s, c.e, c.mask);
    ui::do_paste(c.mode, 0, 0);
    ASSERT_EQ(length(), c.want_len) << static_cast<int>(c.mode);
    const doc::Selection& sel = ui::D()->selection;
    EXPECT_EQ(sel.start, c.s);
    EXPECT_EQ(sel.end, c.s + 10000);
    EXPECT_EQ(sel.mask, c.want_mask);
    const auto& L = ui::D()->channels[0];
    const auto& R = ui::D()->channels[1];
    if (c.mode == PasteMode::insert) {
      EXPECT_EQ(L[static_cast<size_t>(c.s)], 0.25f);
      EXPECT_EQ(R[static_cast<size_t>(c.s)], 0.25f) << "a mono clip fills both channels";
      EXPECT_EQ(L[static_cast<size_t>(c.s + 10000)], base[0][static_cast<size_t>(c.e)]);
      EXPECT_EQ(ui::D()->markers[0].position, 9000 + 10000 - (c.e - c.s));
    } else if (c.mode == PasteMode::overwrite) {
      EXPECT_EQ(L[8000], 0.25f);
      EXPECT_EQ(R[17999], 0.25f);
      EXPECT_EQ(L[7999], base[0][7999]);
    } else {
      EXPECT_EQ(R[2000], base[1][2000] + 0.25f) << "mix is the plain sum";
      EXPECT_EQ(L[2000], base[0][2000]) << "the unselected channel keeps its audio";
      EXPECT_EQ(L[10500], 0.0f) << "and zeros past the old end";
      EXPECT_EQ(R[10500], 0.25f);
    }
    ASSERT_TRUE(ui::D()->undo());
    EXPECT_EQ(ui::D()->channels, base) << static_cast<int>(c.mode);
    EXPECT_EQ(ui::D()->markers[0].position, 9000);
  }
}

TEST_F(Edit, PasteGainsAndAMonoDocument) {
  show_audio(Channels{std::vector<float>(100, 0.5f)}, 1000);
  doc::clipboard().channels = {std::vector<float>(10, 0.2f), std::vector<float>(10, 0.4f)};
  doc::clipboard().rate = 1000;
  select(0, 0, 1);
  ui::do_paste(ui::PasteMode::mix, 6.0206f, -144);
  EXPECT_NEAR(ui::D()->channels[0][0], 0.6f, 1e-4) << "stereo clip mixed to its mean, doubled, base silenced";
  EXPECT_EQ(ui::D()->channels[0][10], 0.5f);
}

TEST_F(Edit, PasteResamplesAndChecksTheResampledLength) {
  show_audio(ramp(2, 48000));
  doc::clipboard().channels = {std::vector<float>(44100, 0.1f)};
  doc::clipboard().rate = 44100;
  select(0, 0);
  ui::do_paste(ui::PasteMode::insert, 0, 0);
  EXPECT_EQ(length(), 96000);
  // Four seconds at 4000 Hz fit into a few kilobytes; at 192000 Hz they do not.
  show_audio(ramp(2, 1000), 192000);
  doc::clipboard().channels = {std::vector<float>(16000, 0.1f)};
  doc::clipboard().rate = 4000;
  free_memory(5u * 1048576);  // 768000 frames x 2 channels x 3 copies x 4 bytes = 17.6 MiB
  ui::do_paste(ui::PasteMode::insert, 0, 0);
  EXPECT_EQ(take_message(), ui::fmt("err.ram", "17", "5"));
  EXPECT_EQ(length(), 1000);
}

TEST_F(Edit, PasteWriteFailureShowsMemoryError) {
  show_audio(ramp(2, 1000));
  doc::clipboard().channels = {std::vector<float>(100, 0.1f)};
  doc::clipboard().rate = 48000;
  doc::seam::fail_allocation(1);
  ui::do_paste(ui::PasteMode::overwrite, 0, 0);
  doc::seam::fail_allocation(0);
  EXPECT_EQ(take_message(), i18n::T("err.memory"));
  EXPECT_EQ(ui::D()->channels, ramp(2, 1000));
  doc::clipboard() = doc::Clip{};
  ui::do_paste(ui::PasteMode::insert, 0, 0);
  EXPECT_EQ(length(), 1000) << "an empty clipboard pastes nothing";
}

}  // namespace

namespace {

// Whole-file edits with the cache folder on a small disk of its own (a tmpfs in a child's mount
// namespace): the older undo steps cannot be spilled, so they are discarded, and the status line
// says so once per occurrence.
TEST_F(Edit, DiscardedUndoStepsAreToldInTheStatusLine) {
  constexpr int kNoMount = 77;
  const int status = testutil::fork_status([&] {
    if (!testutil::private_tmpfs(root_ + "/cache/Orvantel", 8 << 20)) ::_exit(kNoMount);
    doc::seam::Limits lim;
    lim.budget = 1 << 20;
    doc::seam::set_limits(lim);
    doc::seam::set_available_ram(uint64_t{8} << 30);
    show_audio(ramp(2, 262144));
    select(0, 262144);
    ui::run(ui::cmd_invert);
    ui::on_frame();
    EXPECT_EQ(ui::st().status_text, ui::title_text("cmd.invert"));
    for (int i = 0; i < 2; ++i) {
      ui::run(ui::cmd_invert);
      ui::on_frame();
      EXPECT_EQ(ui::st().status_text, i18n::T("status.undo_discarded"));
      EXPECT_EQ(ui::D()->undo_steps.size(), 1u);
      ui::set_status("", 0);
      ui::on_frame();
      EXPECT_EQ(ui::st().status_text, "");  // once
    }
  });
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoMount) GTEST_SKIP() << "mounting a tmpfs is refused here";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
