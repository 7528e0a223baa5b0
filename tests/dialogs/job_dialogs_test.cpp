// Tempo change and resampling run as the background job and carry markers, selection and the
// tempo analysis along.
#include <gtest/gtest.h>

#include <cmath>

#include "core/doc_seam.h"
#include "core/ops.h"
#include "core/ops_tempo.h"
#include "settings/i18n.h"
#include "tests/dialogs/dialogs_test_util.h"

namespace {

using editor_test::finish_job;
using editor_test::length;
using editor_test::show_audio;

class JobDialogsThreads : public dlg_test::ThreadsFixture {
 protected:
  static Channels music(int rate, int64_t frames) {
    return ops::generate(ops::Wave::saw, 2, rate, frames, 220, -10);
  }
};

TEST_F(JobDialogsThreads, TempoOfTheWholeFileCarriesTheAnalysis) {
  show_audio(music(48000, 96000));
  ui::D()->markers = {{1000, "a"}, {95000, "b"}};
  ui::Tab& tab = ui::active_tab();
  tab.bpm = 119.96f;
  tab.alt_bpm = 60;
  tab.kicks = {0, 24000, 48001};
  tab.beats = {12000, 36000};
  ui::run(ui::cmd_tempo);
  ui::TempoDlg* d = top<ui::TempoDlg>();
  ASSERT_NE(d, nullptr);
  EXPECT_FLOAT_EQ(d->from, 120);
  EXPECT_FLOAT_EQ(d->to, 120);
  key(ui::Key::enter);  // the same tempo: nothing to apply
  ASSERT_EQ(top<ui::TempoDlg>(), d);
  d->to = 128;
  d->mode = 1;
  key(ui::Key::enter);
  EXPECT_FALSE(ui::dialog_open());
  ASSERT_TRUE(ui::job_running());
  ASSERT_TRUE(finish_job());
  const double r = 120.0 / 128.0;
  Channels want = music(48000, 96000);
  ASSERT_TRUE(ops::change_tempo(want, 48000, r, false));
  EXPECT_EQ(ui::D()->channels, want);
  const int64_t n = length();
  EXPECT_EQ(ui::D()->selection.start, 0);
  EXPECT_EQ(ui::D()->selection.end, n);
  EXPECT_EQ(ui::D()->selection.mask, 3);
  EXPECT_EQ(ui::D()->undo_steps.back().label, "cmd.tempo");
  EXPECT_FLOAT_EQ(tab.bpm, 128);
  EXPECT_FLOAT_EQ(tab.alt_bpm, 64);
  EXPECT_EQ(tab.kicks, (std::vector<int64_t>{0, std::llround(24000 * r), std::llround(48001 * r)}));
  EXPECT_EQ(tab.beats, (std::vector<int64_t>{std::llround(12000 * r), std::llround(36000 * r)}));
  EXPECT_EQ(tab.bpm_revision, ui::D()->revision);
  ASSERT_FALSE(ui::D()->markers.empty());
  EXPECT_EQ(ui::D()->markers.front().position, 1000);  // markers keep their frame ...
  EXPECT_LE(ui::D()->markers.back().position, n);      // ... limited to the new end
}

TEST_F(JobDialogsThreads, TempoOfOneChannelSelectionChangesBothAndLeavesTheAnalysis) {
  show_audio(music(48000, 96000));
  ui::D()->selection = {24000, 72000, 1};
  ui::active_tab().bpm = 100;
  ui::active_tab().kicks = {30000};
  ui::run(ui::cmd_tempo);
  ASSERT_NE(top<ui::TempoDlg>(), nullptr);
  top<ui::TempoDlg>()->from = 100;
  top<ui::TempoDlg>()->to = 125;
  key(ui::Key::enter);
  ASSERT_TRUE(finish_job());
  Channels want = ui::D()->undo_steps.back().removed;  // the range as it was
  ASSERT_TRUE(ops::change_tempo(want, 48000, 0.8, true));
  EXPECT_EQ(ui::D()->copy(24000, static_cast<int64_t>(want[0].size()), 3), want);
  EXPECT_EQ(length(), 96000 - 48000 + static_cast<int64_t>(want[0].size()));
  EXPECT_EQ(ui::D()->selection.mask, 3);
  EXPECT_FLOAT_EQ(ui::active_tab().bpm, 100);
  EXPECT_EQ(ui::active_tab().kicks, std::vector<int64_t>{30000});
}

TEST_F(JobDialogsThreads, TempoWithoutMemoryStartsNoJob) {
  show_audio(music(48000, 96000));
  doc::seam::set_available_ram(1024);
  ui::run(ui::cmd_tempo);
  key(ui::Key::enter);
  EXPECT_FALSE(ui::job_running());
  ASSERT_NE(top<ui::Message>(), nullptr);
  EXPECT_EQ(length(), 96000);
}

TEST_F(JobDialogsThreads, ResampleMovesMarkersAndSelectionToTheSameMoment) {
  show_audio(music(44100, 88200), 44100);
  ui::D()->markers = {{44100, "m"}};
  ui::D()->selection = {22050, 44100, 2};
  settings_.resample_to = 12000;  // not offered: 48000 Hz is chosen
  ui::run(ui::cmd_resample);
  ui::Resample* d = top<ui::Resample>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->index, 7);
  key(ui::Key::enter);
  EXPECT_FALSE(ui::dialog_open());
  EXPECT_EQ(settings_.resample_to, 48000);
  ASSERT_TRUE(finish_job());
  Channels want = music(44100, 88200);
  ASSERT_TRUE(ops::resample(want, 44100, 48000));
  EXPECT_EQ(ui::D()->rate, 48000);
  EXPECT_EQ(ui::D()->channels, want);
  ASSERT_EQ(ui::D()->markers.size(), 1u);
  EXPECT_EQ(ui::D()->markers[0].position, 48000);
  EXPECT_EQ(ui::D()->selection.start, 24000);
  EXPECT_EQ(ui::D()->selection.end, 48000);
  EXPECT_EQ(ui::D()->selection.mask, 2);
  EXPECT_EQ(ui::D()->undo_steps.back().label, "cmd.resample");
}

TEST_F(JobDialogsThreads, ResampleToTheSameRateCannotBeApplied) {
  show_audio(music(48000, 4800));
  ui::run(ui::cmd_resample);
  key(ui::Key::enter);
  ASSERT_NE(top<ui::Resample>(), nullptr);
  EXPECT_FALSE(ui::job_running());
  top<ui::Resample>()->index = 6;
  key(ui::Key::escape);
  EXPECT_EQ(settings_.resample_to, 48000);  // Escape stores nothing
}

TEST_F(JobDialogsThreads, ResampleWithoutMemoryKeepsTheChosenRate) {
  show_audio(music(44100, 44100), 44100);
  doc::seam::set_available_ram(1024);
  ui::run(ui::cmd_resample);
  ASSERT_NE(top<ui::Resample>(), nullptr);
  top<ui::Resample>()->index = 9;
  key(ui::Key::enter);
  EXPECT_FALSE(ui::job_running());
  EXPECT_EQ(settings_.resample_to, 96000);
  ASSERT_NE(top<ui::Message>(), nullptr);
  EXPECT_EQ(ui::D()->rate, 44100);
}

}  // namespace

namespace {

class CancelDialogsThreads : public dlg_test::ThreadsFixture {};

TEST_F(CancelDialogsThreads, CancelledJobsLeaveTheDocumentAndSaySo) {
  for (const int cmd : {ui::cmd_resample, ui::cmd_tempo}) {
    editor_test::show_audio(ops::generate(ops::Wave::saw, 2, 48000, 480000, 220, -10));
    const Channels before = ui::D()->channels;
    ui::run(cmd);
    if (cmd == ui::cmd_resample) {
      ASSERT_NE(top<ui::Resample>(), nullptr);
      top<ui::Resample>()->index = 11;
    }
    key(ui::Key::enter);
    ASSERT_TRUE(ui::job_running()) << cmd;
    ui::cancel_job();
    ASSERT_TRUE(editor_test::finish_job());
    EXPECT_EQ(ui::st().status_text, i18n::T("status.cancelled")) << cmd;
    EXPECT_EQ(ui::D()->channels, before);
    EXPECT_EQ(ui::D()->rate, 48000);
    EXPECT_TRUE(ui::D()->undo_steps.empty());
  }
}

}  // namespace
