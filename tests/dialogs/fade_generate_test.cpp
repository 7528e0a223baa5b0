// The fade dialog with every shape and direction, and the generator's silence, tones and noise at
// the cursor or over the selection, with its memory checks.
#include <gtest/gtest.h>

#include "core/doc_seam.h"
#include "core/ops.h"
#include "editor/ui_core_text.h"
#include "tests/dialogs/dialogs_test_util.h"

namespace {

using editor_test::length;
using editor_test::ramp;
using editor_test::show_audio;

class EditDialogs : public dlg_test::DialogFixture {};

TEST_F(EditDialogs, FadeAppliesEveryShapeInBothDirections) {
  const ui::Card c = card(560, 330);
  for (int dir = 0; dir < 2; ++dir)
    for (int shape = 0; shape < 3; ++shape) {
      show_audio(ramp(2, 8000));
      ui::D()->selection = {1000, 5000, 3};
      settings_.fade_shape = (shape + 1) % 3;
      ui::run(ui::cmd_fade_dialog);
      ASSERT_NE(top<ui::Fade>(), nullptr);
      EXPECT_EQ(top<ui::Fade>()->direction, 0);  // every opening starts with the fade-in
      click_mark({c.x + static_cast<float>(dir) * c.w / 2, c.y, c.w / 2, 30});
      click_mark({c.x + static_cast<float>(shape) * c.w / 3, c.y + 84, c.w / 3, 30});
      key(ui::Key::enter);
      EXPECT_FALSE(ui::dialog_open());
      Channels want = ramp(2, 8000);
      Channels range;
      for (auto& ch : want) range.emplace_back(ch.begin() + 1000, ch.begin() + 5000);
      ops::fade(range, dir == 0, static_cast<ops::FadeShape>(shape));
      for (size_t ch = 0; ch < 2; ++ch)
        std::copy(range[ch].begin(), range[ch].end(), want[ch].begin() + 1000);
      EXPECT_EQ(ui::D()->channels, want) << dir << " " << shape;
      EXPECT_EQ(settings_.fade_shape, shape);
      EXPECT_EQ(ui::D()->undo_steps.back().label, dir == 0 ? "cmd.fade_in" : "cmd.fade_out");
    }
}

TEST_F(EditDialogs, FadeWithoutSelectionOnlyCloses) {
  show_audio(ramp(1, 8000));
  settings_.fade_shape = 1;
  ui::run(ui::cmd_fade_dialog);
  ASSERT_NE(top<ui::Fade>(), nullptr);
  top<ui::Fade>()->shape = 0;
  key(ui::Key::enter);
  click(button(560, 330, {"Apply", "Cancel"}, 0));
  EXPECT_TRUE(ui::dialog_open());
  click(button(560, 330, {"Apply", "Cancel"}, 1));
  EXPECT_FALSE(ui::dialog_open());
  EXPECT_TRUE(ui::D()->undo_steps.empty());
  EXPECT_EQ(settings_.fade_shape, 1);
}

TEST_F(EditDialogs, SilenceIsInsertedAtTheCursorAndStoresOnlyTheLength) {
  show_audio(ramp(2, 1000));
  ui::D()->selection = {400, 400, 3};
  settings_.gen_seconds = 0.001f;
  settings_.gen_freq = 1234;
  ui::run(ui::cmd_insert_silence);
  ASSERT_NE(top<ui::Generate>(), nullptr);
  top<ui::Generate>()->freq = 99;
  key(ui::Key::enter);
  EXPECT_EQ(length(), 1048);
  EXPECT_EQ(ui::D()->channels[1][447], 0.0f);
  EXPECT_EQ(ui::D()->channels[1][448], ramp(2, 1000)[1][400]);
  EXPECT_EQ(ui::D()->selection.start, 400);
  EXPECT_EQ(ui::D()->selection.end, 448);
  EXPECT_EQ(ui::D()->undo_steps.back().label, "cmd.gen_silence");
  EXPECT_FLOAT_EQ(settings_.gen_freq, 1234);
}

TEST_F(EditDialogs, ToneReplacesTheSelectionInEveryChannel) {
  show_audio(ramp(2, 1000), 44100);
  ui::D()->selection = {100, 600, 1};
  settings_.gen_seconds = 0.01f;
  settings_.gen_level = -6;
  ui::run(ui::cmd_gen_tone);
  ASSERT_NE(top<ui::Generate>(), nullptr);
  ASSERT_EQ(top<ui::Generate>()->choice, 0);
  top<ui::Generate>()->choice = 3;
  top<ui::Generate>()->freq = 1000;
  key(ui::Key::enter);
  const Channels want = ops::generate(ops::Wave::triangle, 2, 44100, 441, 1000, -6);
  EXPECT_EQ(length(), 1000 - 500 + 441);
  for (size_t ch = 0; ch < 2; ++ch)
    EXPECT_TRUE(std::equal(want[ch].begin(), want[ch].end(), ui::D()->channels[ch].begin() + 100));
  EXPECT_EQ(ui::D()->selection.mask, 3);
  EXPECT_EQ(ui::D()->selection.end, 541);
  EXPECT_FLOAT_EQ(settings_.gen_freq, 1000);
  EXPECT_FLOAT_EQ(settings_.gen_level, -6);
}

TEST_F(EditDialogs, NoiseOnTheWelcomePageMakesADocument) {
  ASSERT_FALSE(ui::st().has_doc);
  settings_.gen_seconds = 1;
  ui::run(ui::cmd_gen_noise);
  ASSERT_NE(top<ui::Generate>(), nullptr);
  EXPECT_EQ(top<ui::Generate>()->choice, 1);  // pink, whatever was chosen before
  key(ui::Key::enter);
  ASSERT_TRUE(ui::st().has_doc);
  const int rate = ui::D()->rate;
  EXPECT_EQ(length(), rate);
  EXPECT_EQ(ui::D()->channels,
            ops::generate(ops::Wave::pink, static_cast<int>(ui::D()->channels.size()), rate, rate,
                          440, -12));
  EXPECT_EQ(ui::st().view_start, 0);
}

TEST_F(EditDialogs, RefusedMemoryKeepsTheGeneratorOpenBeneathTheMessage) {
  show_audio(ramp(2, 1000));
  ui::run(ui::cmd_gen_tone);
  ASSERT_NE(top<ui::Generate>(), nullptr);
  ui::Dialog* gen = ui::top_dialog();
  doc::seam::set_available_ram(1024);
  top<ui::Generate>()->seconds = 60;
  key(ui::Key::enter);
  ASSERT_NE(top<ui::Message>(), nullptr);
  EXPECT_EQ(top<ui::Message>()->text.substr(0, 10), ui::fmt("err.ram", "", "").substr(0, 10));
  EXPECT_TRUE(ui::dialog_on_stack(gen));
  EXPECT_EQ(length(), 1000);
  key(ui::Key::enter);
  EXPECT_EQ(ui::top_dialog(), gen);
  doc::seam::set_available_ram(std::nullopt);
  doc::seam::fail_allocation(1);  // the document refuses the replacement
  key(ui::Key::enter);
  ASSERT_NE(top<ui::Message>(), nullptr);
  EXPECT_FALSE(ui::dialog_on_stack(gen));
  EXPECT_EQ(length(), 1000);
}

}  // namespace
