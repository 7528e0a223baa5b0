// Noise profiles and the noise-reduction dialog through the real dialog stack.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/test_signals.h"
#include "editor/ui_core_text.h"
#include "settings/settings.h"
#include "tests/dialogs/fx_test_util.h"

namespace {

using editor_test::show_audio;
using fx_test::card_of;
using fx_test::FxFixture;

constexpr int kRate = 44100;
constexpr size_t kFrames = 441000, kToneStart = 88200;  // 2 s of noise, then a tone over it

Channels noisy_tone(Channels* clean_out = nullptr) {
  Channels clean(2, std::vector<float>(kFrames, 0.0f));
  Channels tone(2, std::vector<float>(kFrames - kToneStart));
  test_signals::add_tone(tone, kRate, 440, 0.3f);
  for (int c = 0; c < 2; ++c) std::copy(tone[c].begin(), tone[c].end(), clean[c].begin() + kToneStart);
  std::mt19937 rng(11);
  std::normal_distribution<float> dist(0.0f, 0.03f);
  Channels out = clean;
  for (size_t i = 0; i < kFrames; ++i)
    for (auto& ch : out) ch[i] += dist(rng);
  if (clean_out) *clean_out = clean;
  return out;
}

double rms_db(const std::vector<float>& x, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
  return 10 * std::log10(sum / double(to - from));
}

class FxDenoise : public FxFixture {};

// The profile command measures the selection and keeps it with the tab; a selection shorter than
// a tenth of a second does nothing, and a selection over a minute is measured for its first one.
TEST_F(FxDenoise, ProfileFromSelection) {
  show_audio(noisy_tone(), kRate);
  doc::Document& d = *ui::D();
  d.selection = {0, kRate / 10 - 1, 3};
  ui::st().status_text.clear();
  ui::run(ui::cmd_noise_profile);
  EXPECT_FALSE(ui::active_tab().noise_profile);
  EXPECT_EQ(ui::st().status_text, "");

  d.selection = {1000, 1000 + static_cast<int64_t>(kToneStart) - 2000, 1};
  ui::run(ui::cmd_noise_profile);
  const auto& p = ui::active_tab().noise_profile;
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->automatic);
  EXPECT_EQ(p->rate, kRate);
  EXPECT_DOUBLE_EQ(p->seconds, double(kToneStart - 2000) / kRate);
  EXPECT_EQ(ui::active_tab().profile_start, 1000);
  EXPECT_EQ(ui::active_tab().profile_end, 1000 + static_cast<int64_t>(kToneStart) - 2000);
  EXPECT_EQ(ui::st().status_text, ui::fmt("status.noise_profile", ui::time_text(kToneStart - 2000, kRate, true)));

  // 90 s of noise: the first 60 s are measured, the whole range is kept.
  Channels long_noise(2, std::vector<float>(static_cast<size_t>(kRate) * 90, 0.01f));
  show_audio(long_noise, kRate);
  ui::D()->selection = {0, static_cast<int64_t>(kRate) * 90, 3};
  ui::run(ui::cmd_noise_profile);
  EXPECT_DOUBLE_EQ(ui::active_tab().noise_profile->seconds, 60.0);
  EXPECT_EQ(ui::active_tab().profile_end, static_cast<int64_t>(kRate) * 90);
}

// The dialog reuses the tab's profile of exactly the selection as a whole-file job, estimates one
// otherwise, and Apply gives exactly what the denoiser gives on the same range: the noise is
// reduced by the effect's own margin while the tone stays within 1 dB.
TEST_F(FxDenoise, ApplyRemovesTheNoiseExactlyAsTheDenoiser) {
  Channels clean;
  show_audio(noisy_tone(&clean), kRate);
  doc::Document& d = *ui::D();
  const Channels before = d.channels;
  d.selection = {0, static_cast<int64_t>(kToneStart), 3};
  ui::run(ui::cmd_noise_profile);
  settings_.dn_reduction = 24;
  ui::run(ui::cmd_denoise);
  auto* dlg = top<ui::DenoiseDlg>();
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->profile, ui::active_tab().noise_profile);
  EXPECT_TRUE(dlg->whole) << "the profile of exactly this selection";
  EXPECT_EQ(audio::insert(), dlg->chain);
  EXPECT_EQ(dlg->chain->kind, fxchain::Kind::denoise);
  const dn::Params used = [&] {
    dn::Params p = dlg->params;
    p.residual = false;
    return p;
  }();
  dlg->params.residual = true;  // the preview only: Apply always writes the cleaned audio
  pass();
  click(apply_button(card_of(-1)));
  EXPECT_EQ(ui::top_dialog(), nullptr);
  EXPECT_EQ(audio::insert(), nullptr);
  ASSERT_TRUE(editor_test::finish_job(60000));

  Channels want = before;
  ASSERT_TRUE(dn::render(want, kRate, used, ui::active_tab().noise_profile));
  EXPECT_EQ(d.channels, want) << "the whole file, bit for bit";
  EXPECT_EQ(d.undo_steps.size(), 1u);
  EXPECT_FLOAT_EQ(settings_.dn_reduction, 24);

  const double in = rms_db(before[0], 22050, 79380), out = rms_db(d.channels[0], 22050, 79380);
  EXPECT_GE(in - out, 15.0) << in << " -> " << out;
  const std::vector<float> part(d.channels[0].begin() + 176400, d.channels[0].begin() + 396900);
  EXPECT_LT(std::fabs(20 * std::log10(test_signals::local_amp(part, kRate, 440) / 0.3)), 1.0);
}

// Without a stored profile the dialog estimates one from the quiet parts and leaves the tab's
// alone; a stored profile of another rate is not used; the estimate and "From selection"
// buttons replace the dialog's profile.
TEST_F(FxDenoise, AutomaticEstimateAndProfileButtons) {
  show_audio(noisy_tone(), kRate);
  auto other = std::make_shared<dn::Profile>();
  other->rate = 48000;
  other->fft_size = 2048;
  other->noise.assign(1025, 1.0f);
  ui::active_tab().noise_profile = other;
  ui::run(ui::cmd_denoise);
  auto* dlg = top<ui::DenoiseDlg>();
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(dlg->profile);
  EXPECT_TRUE(dlg->profile->automatic);
  EXPECT_FALSE(dlg->whole);
  EXPECT_EQ(ui::active_tab().noise_profile, other);

  const gfx::Rect c = card_of(-1);
  ui::D()->selection = {0, static_cast<int64_t>(kToneStart), 3};
  pass();
  click(c.x + c.w - 176 - 75, c.y + 22 + 17);  // "From selection"
  ASSERT_TRUE(dlg->profile);
  EXPECT_FALSE(dlg->profile->automatic);
  EXPECT_EQ(ui::active_tab().noise_profile, dlg->profile);
  EXPECT_TRUE(dlg->whole);
  click(c.x + c.w - 26 - 70, c.y + 22 + 17);  // "Estimate"
  EXPECT_TRUE(dlg->profile->automatic);
  EXPECT_FALSE(ui::active_tab().noise_profile->automatic) << "the tab keeps its own";
  key(ui::Key::escape);
  EXPECT_EQ(audio::insert(), nullptr);

  // Too little audio for any profile: the dialog opens with Apply disabled and Enter does nothing.
  show_audio(Channels(2, std::vector<float>(1000, 0.0f)), kRate);
  ui::active_tab().noise_profile.reset();
  ui::run(ui::cmd_denoise);
  dlg = top<ui::DenoiseDlg>();
  ASSERT_NE(dlg, nullptr);
  EXPECT_FALSE(dlg->profile);
  key(ui::Key::enter);
  EXPECT_EQ(ui::top_dialog(), dlg);
  EXPECT_FALSE(ui::job_running());
}

}  // namespace
