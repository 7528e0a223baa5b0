// The effect dialogs' Apply, Cancel, repeat and presets through the real dialog stack, and every
// way a dialog ends taking its live chain out of playback.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <new>

#include "core/ops.h"
#include "settings/settings.h"
#include "tests/dialogs/fx_test_util.h"

namespace {

using editor_test::show_audio;
using fx_test::card_of;
using fx_test::FxFixture;

// 3 s of a two-tone stereo signal at 48 kHz, every effect has something to change.
Channels music(int channels = 2) {
  Channels c = ops::generate(ops::Wave::sine, channels, 48000, 144000, 220, -6);
  Channels hi = ops::generate(ops::Wave::saw, channels, 48000, 144000, 1830, -14);
  for (size_t ch = 0; ch < c.size(); ++ch)
    for (size_t i = 0; i < c[ch].size(); ++i) c[ch][i] = c[ch][i] * (ch == 0 ? 1.0f : 0.7f) + hi[ch][i];
  return c;
}

// Parameters away from the standard block in the slice of kind.
fxchain::Params edited(int kind) {
  fxchain::Params p;
  switch (kind) {
    case 0: p.eq = eq::preset_curve(eq::find_preset("preset_bass")); break;
    case 1:
      p.tube.comp_on = true;
      p.tube.knob[tube::Knob::drive] = 0.8f;
      break;
    case 2: p.lim = lim::presets()[static_cast<size_t>(lim::find_preset("lpreset_loud"))].params; break;
    default: p.fxs = fxs::presets()[static_cast<size_t>(fxs::find_preset("preset_hall"))].params; break;
  }
  return p;
}

class FxApply : public FxFixture {};

struct ApplyCase {
  int kind;
  int channels;
  int64_t start, end;
  int mask;
};

// Apply renders as the job and the range equals fxchain::render of a copy of it, bit for bit,
// in the selected channels only, as one undo step named after the effect.
TEST_F(FxApply, ApplyEqualsRenderAsOneUndoStep) {
  const ApplyCase cases[] = {
      {0, 2, 12000, 96000, 3}, {1, 2, 0, 0, 3},     {2, 2, 24000, 72000, 2},
      {3, 2, 6000, 130000, 1}, {2, 1, 1000, 50000, 1}, {0, 1, 0, 0, 1},
  };
  for (const ApplyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " channels " << c.channels << " mask " << c.mask);
    show_audio(music(c.channels));
    doc::Document& d = *ui::D();
    d.selection = {c.start, c.end, c.mask};
    const Channels before = d.channels;
    ui::run(ui::cmd_fx_eq + c.kind);
    ui::FxDialog* dlg = top<ui::FxDialog>();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(audio::insert(), dlg->chain);
    EXPECT_EQ(dlg->chain->channel_mask.load(), c.channels == 1 ? 3 : c.mask);
    dlg->params = edited(c.kind);
    const fxchain::Params used = dlg->params;
    pass();
    click(apply_button(card_of(c.kind)));
    EXPECT_EQ(ui::top_dialog(), nullptr);
    EXPECT_EQ(audio::insert(), nullptr);
    EXPECT_TRUE(ui::job_running());
    ASSERT_TRUE(editor_test::finish_job());

    int64_t start = c.start, end = c.end;
    if (start == end) start = 0, end = 144000;
    const int mask = c.channels == 1 ? 1 : c.mask;
    Channels want;
    for (int ch = 0; ch < c.channels; ++ch)
      if (mask & (1 << ch)) want.emplace_back(before[static_cast<size_t>(ch)].begin() + start,
                                              before[static_cast<size_t>(ch)].begin() + end);
    ASSERT_TRUE(fxchain::render(c.kind, used, want, 48000));
    size_t k = 0;
    for (int ch = 0; ch < c.channels; ++ch) {
      const std::vector<float>& got = d.channels[static_cast<size_t>(ch)];
      const std::vector<float>& old = before[static_cast<size_t>(ch)];
      if (!(mask & (1 << ch))) {
        EXPECT_EQ(got, old) << "unselected channel " << ch << " changed";
        continue;
      }
      const std::vector<float>& w = want[k++];
      for (int64_t i = 0; i < 144000; ++i) {
        const float expect = i >= start && i < end ? w[static_cast<size_t>(i - start)] : old[static_cast<size_t>(i)];
        ASSERT_EQ(got[static_cast<size_t>(i)], expect) << "channel " << ch << " frame " << i;
      }
    }
    EXPECT_NE(d.channels, before);
    ASSERT_EQ(d.undo_steps.size(), 1u);
    EXPECT_TRUE(d.undo());
    EXPECT_EQ(d.channels, before);
    EXPECT_EQ(settings_.last_fx, c.kind);
  }
}

// Cancel leaves the document alone but keeps the edits for the next opening; repeat renders
// the stored parameters of the last applied kind with no dialog.
TEST_F(FxApply, CancelKeepsEditsAndRepeatAppliesThemWithoutDialog) {
  show_audio(music());
  doc::Document& d = *ui::D();
  const Channels before = d.channels;
  ui::run(ui::cmd_fx_limiter);
  ASSERT_NE(top<ui::FxDialog>(), nullptr);
  top<ui::FxDialog>()->params = edited(2);
  click(cancel_button(card_of(2)));
  EXPECT_EQ(ui::top_dialog(), nullptr);
  EXPECT_FALSE(ui::job_running());
  EXPECT_EQ(d.channels, before);
  EXPECT_EQ(settings_.last_fx, -1);
  EXPECT_TRUE(lim::same(settings_.fx.lim, edited(2).lim));
  EXPECT_FALSE(ui::cmd_enabled(ui::cmd_fx_repeat)) << "nothing applied yet";

  ui::run(ui::cmd_fx_limiter);
  ASSERT_NE(top<ui::FxDialog>(), nullptr);
  EXPECT_TRUE(lim::same(top<ui::FxDialog>()->params.lim, edited(2).lim)) << "the edits come back";
  key(ui::Key::enter);
  ASSERT_TRUE(editor_test::finish_job());
  EXPECT_EQ(settings_.last_fx, 2);
  const Channels once = d.channels;

  ui::run(ui::cmd_fx_repeat);
  EXPECT_EQ(ui::top_dialog(), nullptr);
  EXPECT_EQ(audio::insert(), nullptr);
  ASSERT_TRUE(editor_test::finish_job());
  Channels want = once;
  ASSERT_TRUE(fxchain::render(2, settings_.fx, want, 48000));
  EXPECT_EQ(d.channels, want);
  EXPECT_EQ(d.undo_steps.size(), 2u);
}

// A dialog whose drawing runs out of memory after its frame was drawn.
class ThrowingEq : public ui::EqDlg {
 public:
  bool draw(float w, float h) override {
    ui::EqDlg::draw(w, h);
    throw std::bad_alloc();
  }
};

// Every way out of an effect dialog, while its preview plays, leaves no insert and no preview.
TEST_F(FxApply, EveryWayOutRemovesTheLiveInsert) {
  struct Exit {
    const char* name;
    std::function<void(int kind)> end;
  };
  const Exit exits[] = {
      {"apply", [](int kind) { click(apply_button(card_of(kind))); }},
      {"cancel", [](int kind) { click(cancel_button(card_of(kind))); }},
      {"escape", [](int) { key(ui::Key::escape); }},
      {"close all", [](int) { ui::close_dialogs(); }},
      {"quit", [](int) { ui::shutdown(); }},
  };
  show_audio(music());
  for (int kind = -1; kind < 4; ++kind) {
    for (const Exit& e : exits) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << ", " << e.name);
      if (kind < 0) ui::run(ui::cmd_denoise);
      else ui::run(ui::cmd_fx_eq + kind);
      ASSERT_NE(ui::top_dialog(), nullptr);
      ASSERT_NE(audio::insert(), nullptr);
      pass();
      click(preview_button(card_of(kind)));
      e.end(kind);
      EXPECT_EQ(ui::top_dialog(), nullptr);
      EXPECT_EQ(audio::insert(), nullptr);
      EXPECT_FALSE(audio::playing());
      ASSERT_TRUE(editor_test::finish_job());
    }
  }
  // Out of memory while drawing: the editor drops the dialog and shows the memory message.
  ui::push_dialog(std::make_unique<ThrowingEq>());
  EXPECT_NE(audio::insert(), nullptr);
  pass();
  EXPECT_EQ(ui::top_dialog(), nullptr);
  EXPECT_EQ(audio::insert(), nullptr);
  EXPECT_EQ(take_message(), i18n::T("err.memory"));
}

class FxPresets : public FxFixture {};

TEST_F(FxPresets, EqualiserPresetsAndCustom) {
  show_audio(music());
  ui::run(ui::cmd_fx_eq);
  ui::FxDialog* d = top<ui::FxDialog>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->preset[0], eq::find_preset("preset_standard"));
  const int bass = eq::find_preset("preset_bass");
  pick("#eq.preset", bass);
  EXPECT_TRUE(eq::same(d->params.eq, eq::preset_curve(bass)));
  pass();
  EXPECT_EQ(d->preset[0], bass);
  d->params.eq.band[4] += 0.1f;
  pass();
  EXPECT_EQ(d->preset[0], -1);
  pick("#eq.preset", 11);  // the custom row changes nothing
  EXPECT_NEAR(d->params.eq.band[4], eq::preset_curve(bass).band[4] + 0.1f, 1e-6);
}

TEST_F(FxPresets, TubeUnitPresetsSwitchTheirUnitOn) {
  show_audio(music());
  ui::run(ui::cmd_fx_tube);
  ui::FxDialog* d = top<ui::FxDialog>();
  ASSERT_NE(d, nullptr);
  pass();
  EXPECT_EQ(d->preset[0], tube::find_unit_preset(0, "preset_warm"));
  EXPECT_EQ(d->preset[1], tube::find_unit_preset(1, "cpreset_gentle"));
  d->params.tube.comp_on = false;
  const int level = tube::find_unit_preset(1, "cpreset_level");
  pick("#tube.preset1", level);
  EXPECT_TRUE(d->params.tube.comp_on);
  pass();
  EXPECT_EQ(d->preset[1], level);
  EXPECT_EQ(d->preset[0], tube::find_unit_preset(0, "preset_warm")) << "the tube unit is unaffected";
  d->params.tube.knob[tube::Knob::drive] += 0.01f;
  pass();
  EXPECT_EQ(d->preset[0], static_cast<int>(tube::unit_presets(0).size())) << "custom";
  EXPECT_EQ(d->preset[1], level);
}

TEST_F(FxPresets, LimiterPresetKeepsOutputAndCouplingBelongsToTheDialog) {
  show_audio(music());
  ui::run(ui::cmd_fx_limiter);
  auto* d = top<ui::LimDlg>();
  ASSERT_NE(d, nullptr);
  d->params.lim.knob[lim::Knob::output] = 0.3f;
  const int loud = lim::find_preset("lpreset_loud");
  pick("#lim.preset", loud);
  EXPECT_TRUE(lim::same(d->params.lim, lim::presets()[static_cast<size_t>(loud)].params));
  EXPECT_FLOAT_EQ(d->params.lim.knob[lim::Knob::output], 0.3f);
  EXPECT_TRUE(d->gang);
  d->gang = false;
  key(ui::Key::escape);
  ui::run(ui::cmd_fx_limiter);
  ASSERT_NE(top<ui::LimDlg>(), nullptr);
  EXPECT_TRUE(top<ui::LimDlg>()->gang) << "a new dialog starts coupled";
}

TEST_F(FxPresets, RackPresets) {
  show_audio(music());
  ui::run(ui::cmd_fx_studio);
  ui::FxDialog* d = top<ui::FxDialog>();
  ASSERT_NE(d, nullptr);
  pass();
  EXPECT_EQ(fxs::match_preset(d->params.fxs), fxs::find_preset("preset_studio"));
  pick("#fxs.preset", fxs::find_preset("preset_clean"));
  for (const fxs::Module& m : d->params.fxs.module) EXPECT_FALSE(m.on);
  EXPECT_EQ(fxs::match_preset(d->params.fxs), fxs::find_preset("preset_clean"));
}

}  // namespace
