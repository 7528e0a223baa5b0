// Gain and normalisation: what the dialogs write into the document equals the operations called
// directly, and the settings change only on Apply.
#include <gtest/gtest.h>

#include <cmath>

#include "core/ops.h"
#include "tests/dialogs/dialogs_test_util.h"

namespace {

using editor_test::ramp;
using editor_test::show_audio;

class LevelDialogs : public dlg_test::DialogFixture {};

// A sine of the given level on every channel.
Channels tone(int channels, int64_t frames, float level_db) {
  return ops::generate(ops::Wave::sine, channels, 48000, frames, 997, level_db);
}

TEST_F(LevelDialogs, GainAppliesTheStoredAmountLikeTheOperation) {
  show_audio(ramp(2, 4800));
  settings_.gain_db = -6;
  ui::run(ui::cmd_gain);
  ASSERT_NE(top<ui::Gain>(), nullptr);
  EXPECT_NEAR(top<ui::Gain>()->peak_db, 20 * std::log10(4800 * 2 / 1e6f), 1e-3);
  key(ui::Key::enter);
  Channels want = ramp(2, 4800);
  ops::gain(want, -6);
  EXPECT_EQ(ui::D()->channels, want);
  EXPECT_FALSE(ui::dialog_open());
  EXPECT_EQ(ui::D()->undo_steps.back().label, "cmd.gain");
}

TEST_F(LevelDialogs, GainCancelledAfterMovingTheSliderChangesNothing) {
  show_audio(ramp(2, 4800));
  ui::run(ui::cmd_gain);
  ASSERT_NE(top<ui::Gain>(), nullptr);
  const ui::Card c = card(560, 280);
  for (int i = 0; i < 3; ++i) {
    tk::move(c.x + 300, c.y + 17);
    tk::wheel(1);
    pass();
  }
  EXPECT_GT(top<ui::Gain>()->gain_db, 3.5f);
  key(ui::Key::escape);
  EXPECT_FLOAT_EQ(settings_.gain_db, 3);
  EXPECT_EQ(ui::D()->channels, ramp(2, 4800));
  ui::run(ui::cmd_gain);
  ASSERT_NE(top<ui::Gain>(), nullptr);
  EXPECT_FLOAT_EQ(top<ui::Gain>()->gain_db, 3);  // the next opening starts from the stored value
  click(button(560, 280, {"Apply", "Cancel"}, 0));
  EXPECT_FLOAT_EQ(settings_.gain_db, 3);
  Channels want = ramp(2, 4800);
  ops::gain(want, 3);
  EXPECT_EQ(ui::D()->channels, want);
}

TEST_F(LevelDialogs, GainOfSilenceStartsAtTheFloor) {
  show_audio(Channels(2, std::vector<float>(1000, 0.0f)));
  ui::run(ui::cmd_gain);
  ASSERT_NE(top<ui::Gain>(), nullptr);
  EXPECT_FLOAT_EQ(top<ui::Gain>()->peak_db, -144);
}

TEST_F(LevelDialogs, PeakNormalisationOfOneChannelMatchesTheOperation) {
  Channels audio = tone(2, 9600, -12);
  for (float& v : audio[1]) v *= 0.5f;
  show_audio(audio);
  ui::D()->selection = {1000, 9000, 2};
  settings_.norm_peak = -3;
  settings_.norm_indep = true;
  ui::run(ui::cmd_normalize);
  ui::Normalize* d = top<ui::Normalize>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->measured.channels, 1);  // only the right channel is measured
  EXPECT_NEAR(d->measured.peak_db[0], ops::gain_to_db(ui::D()->peak(1000, 8000, 2)), 1e-4);
  key(ui::Key::enter);
  Channels part{std::vector<float>(audio[1].begin() + 1000, audio[1].begin() + 9000)};
  ops::normalize_peak(part, -3, true);
  Channels want = audio;
  std::copy(part[0].begin(), part[0].end(), want[1].begin() + 1000);
  EXPECT_EQ(ui::D()->channels, want);
  EXPECT_EQ(settings_.norm_mode, 0);
}

TEST_F(LevelDialogs, LoudnessNormalisationMatchesTheOperationAndStoresBothTargets) {
  show_audio(tone(2, 96000, -20));
  settings_.norm_mode = 1;
  settings_.norm_lufs = -16;
  ui::run(ui::cmd_normalize);
  ui::Normalize* d = top<ui::Normalize>();
  ASSERT_NE(d, nullptr);
  EXPECT_NEAR(d->measured.lufs, ops::integrated_lufs(tone(2, 96000, -20), 48000), 1e-3);
  d->target_peak = -2;  // the other mode's target is stored too
  key(ui::Key::enter);
  Channels want = tone(2, 96000, -20);
  ops::normalize_loudness(want, 48000, -16);
  EXPECT_EQ(ui::D()->channels, want);
  EXPECT_FLOAT_EQ(settings_.norm_peak, -2);
  EXPECT_FLOAT_EQ(settings_.norm_lufs, -16);
  EXPECT_EQ(settings_.norm_mode, 1);
}

TEST_F(LevelDialogs, LoudnessOfSilenceCannotBeApplied) {
  show_audio(Channels(2, std::vector<float>(96000, 0.0f)));
  settings_.norm_mode = 1;
  ui::run(ui::cmd_normalize);
  key(ui::Key::enter);
  click(button(600, 380, {"Apply", "Cancel"}, 0));
  EXPECT_NE(top<ui::Normalize>(), nullptr);
  EXPECT_TRUE(ui::D()->undo_steps.empty());
  // The mode radio switches to the peak target, which may always be applied.
  click_mark({card(600, 380).x, card(600, 380).y, 274, 30});
  ASSERT_NE(top<ui::Normalize>(), nullptr);
  EXPECT_EQ(top<ui::Normalize>()->mode, 0);
  key(ui::Key::escape);
  EXPECT_EQ(settings_.norm_mode, 1);  // Escape stores nothing
}

}  // namespace
