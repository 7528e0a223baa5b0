// Mix-paste (the predicted peak and the mixed result) and statistics (the figures of the range).
#include <gtest/gtest.h>

#include <cmath>

#include "core/doc_seam.h"
#include "core/ops.h"
#include "tests/dialogs/dialogs_test_util.h"

namespace {

using editor_test::length;
using editor_test::ramp;
using editor_test::show_audio;

class MeasureDialogs : public dlg_test::DialogFixture {};

TEST_F(MeasureDialogs, MixPastePredictsThePeakAndMixesAtTheCursor) {
  show_audio(Channels(2, std::vector<float>(2000, 0.25f)));
  ui::D()->selection = {500, 500, 3};
  doc::clipboard() = doc::Clip{{std::vector<float>(1000, -0.5f)}, 48000};  // mono into stereo
  ui::run(ui::cmd_paste_mix_dlg);
  ui::MixPaste* d = top<ui::MixPaste>();
  ASSERT_NE(d, nullptr);
  pass();
  EXPECT_NEAR(d->peak_db, ops::gain_to_db(0.25f), 1e-4);  // -0.5 + 0.25 in both channels
  d->base_db = -144;
  pass();
  EXPECT_NEAR(d->peak_db, ops::gain_to_db(0.5f), 1e-4);
  d->base_db = 0;
  d->clip_db = 6;
  pass();
  const float want = ops::gain_to_db(std::fabs(-0.5f * ops::db_to_gain(6) + 0.25f));
  EXPECT_NEAR(d->peak_db, want, 1e-4);
  key(ui::Key::enter);
  EXPECT_EQ(length(), 2000);
  for (size_t ch = 0; ch < 2; ++ch) {
    EXPECT_FLOAT_EQ(ui::D()->channels[ch][499], 0.25f);
    EXPECT_FLOAT_EQ(ui::D()->channels[ch][500], -0.5f * ops::db_to_gain(6) + 0.25f);
    EXPECT_FLOAT_EQ(ui::D()->channels[ch][1500], 0.25f);
  }
}

TEST_F(MeasureDialogs, MixPastePredictsOnlyAfterAGainChanged) {
  show_audio(Channels(1, std::vector<float>(100, 0.0f)));
  ui::D()->selection = {100, 100, 1};  // the very end: nothing overlaps
  doc::clipboard() = doc::Clip{{std::vector<float>(50, 0.5f)}, 48000};
  ui::run(ui::cmd_paste_mix_dlg);
  ui::MixPaste* d = top<ui::MixPaste>();
  ASSERT_NE(d, nullptr);
  pass();
  EXPECT_NEAR(d->peak_db, ops::gain_to_db(0.5f), 1e-4);
  doc::clipboard().channels[0][0] = 1.5f;  // not seen until a gain moves
  d->base_db = -6;                         // no overlap: the base gain changes nothing ...
  pass();
  EXPECT_NEAR(d->peak_db, ops::gain_to_db(1.5f), 1e-4);  // ... but the prediction ran again
  doc::clipboard().channels[0][0] = 0.5f;
  pass();
  EXPECT_NEAR(d->peak_db, ops::gain_to_db(1.5f), 1e-4);
  EXPECT_FLOAT_EQ(d->used_base_db, -6);
  key(ui::Key::escape);
  ui::run(ui::cmd_paste_mix_dlg);
  ASSERT_NE(top<ui::MixPaste>(), nullptr);
  EXPECT_FLOAT_EQ(top<ui::MixPaste>()->base_db, 0);  // nothing is remembered
}

TEST_F(MeasureDialogs, StatisticsEqualTheMeasurementOfBothChannels) {
  Channels audio = ops::generate(ops::Wave::sine, 2, 48000, 48000, 440, -6);
  for (float& v : audio[0]) v += 0.005f;
  for (int i = 0; i < 10; ++i) audio[1][static_cast<size_t>(20000 + i)] = 1.0f;
  show_audio(audio);
  ui::D()->selection = {10000, 40000, 2};
  ui::run(ui::cmd_stats);
  ui::Stats* d = top<ui::Stats>();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->from_selection);
  const ops::Measurement want = ops::measure(ui::D()->copy(10000, 30000, 3), 48000);
  EXPECT_EQ(d->measured.channels, 2);
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(d->measured.peak_db[c], want.peak_db[c]);
    EXPECT_EQ(d->measured.rms_db[c], want.rms_db[c]);
    EXPECT_EQ(d->measured.dc[c], want.dc[c]);
    EXPECT_EQ(d->measured.clipped[c], want.clipped[c]);
  }
  EXPECT_EQ(d->measured.clipped[1], 10);
  EXPECT_NEAR(d->measured.dc[0], 0.005f, 1e-4);
  EXPECT_EQ(d->measured.lufs, ops::integrated_lufs(ui::D()->copy(10000, 30000, 3), 48000));
  pass();
  key(ui::Key::enter);
  EXPECT_FALSE(ui::dialog_open());
}

TEST_F(MeasureDialogs, StatisticsWithRefusedMemoryOpenEmptyAboveTheMessage) {
  show_audio(ramp(1, 48000));
  doc::seam::set_available_ram(1024);
  ui::run(ui::cmd_stats);
  ASSERT_NE(top<ui::Stats>(), nullptr);
  EXPECT_EQ(top<ui::Stats>()->measured.channels, 0);
  EXPECT_FALSE(top<ui::Stats>()->from_selection);
  key(ui::Key::escape);
  EXPECT_NE(top<ui::Message>(), nullptr);
}

}  // namespace
