// The effect preview on the real sound server: the target range loops through the dialog's
// chain, what reaches the sink is the offline render of that range, and parameter changes from
// the dialog reach the playback thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/ops.h"
#include "tests/dialogs/fx_test_util.h"
#include "sound/audio_engine.h"
#include "tests/sound/audio_test_util.h"

namespace {

using audio_test::Capture;
using audio_test::NullSink;
using audio_test::sleep_ms;
using audio_test::wait_for;
using editor_test::show_audio;
using fx_test::card_of;
using fx_test::FxFixture;

constexpr int64_t kStart = 24000, kEnd = 72000;  // one second

// Frames the running playback has handed to the server; a new stream on a busy machine may take
// a second or more to start moving.
int64_t written() {
  const std::shared_ptr<audio::PlayRun> run = audio::g_play.current;
  return run ? run->written.load() : 0;
}

Channels tone() {
  Channels c = ops::generate(ops::Wave::sine, 2, 48000, 96000, 330, -12);
  for (size_t i = 0; i < c[1].size(); ++i) c[1][i] *= 0.5f;
  return c;
}

// Smallest largest difference between the captured stream from frame at + offset on and want,
// over the offsets [from, to]; the best offset in *best.
float best_match(const std::vector<float>& cap, const Channels& want, int64_t first, int64_t count, int64_t from,
                 int64_t to, int64_t* best) {
  float least = 1e9f;
  for (int64_t o = from; o <= to; ++o) {
    if (o + first < 0 || 2 * (o + first + count) > static_cast<int64_t>(cap.size())) continue;
    float worst = 0;
    for (int64_t k = first; k < first + count && worst < least; ++k)
      for (int c = 0; c < 2; ++c)
        worst = std::max(worst, std::fabs(cap[static_cast<size_t>(2 * (o + k) + c)] - want[static_cast<size_t>(c)][static_cast<size_t>(k)]));
    if (worst < least) least = worst, *best = o;
  }
  return least;
}

class FxPreviewThreads : public FxFixture {};

// For each effect: the preview loops the selection, and the first pass through it is what
// fxchain::render makes of the range, shifted by the chain's latency at most.
TEST_F(FxPreviewThreads, PreviewLoopsTheRangeThroughTheChain) {
  ORVL_NEED_SERVER();
  for (int kind = 0; kind < 4; ++kind) {
    SCOPED_TRACE(testing::Message() << "kind " << kind);
    NullSink sink;
    ASSERT_TRUE(sink.module.ok());
    audio::set_output(sink.name);
    show_audio(tone());
    ui::D()->selection = {kStart, kEnd, 3};
    Capture cap(sink.name + ".monitor");
    sleep_ms(300);
    ui::run(ui::cmd_fx_eq + kind);
    ui::FxDialog* d = top<ui::FxDialog>();
    ASSERT_NE(d, nullptr);
    pass();
    click(preview_button(card_of(kind)));
    ASSERT_TRUE(d->previewing);
    EXPECT_TRUE(audio::playing()) << audio::last_error();
    EXPECT_TRUE(audio::looping());
    ASSERT_TRUE(wait_for([] { return written() > kEnd - kStart + 36000; }, 10000)) << "into the second pass";
    sleep_ms(300);  // until what was handed over has been heard
    EXPECT_TRUE(audio::playing());
    pass();
    EXPECT_TRUE(d->previewing);
    click(preview_button(card_of(kind)));
    EXPECT_FALSE(d->previewing);
    EXPECT_FALSE(audio::playing());
    sleep_ms(150);
    cap.stop();
    const fxchain::Params params = d->params;
    const int latency = d->chain->unit->latency();
    key(ui::Key::escape);

    const std::vector<float> got = cap.samples();
    int64_t at = -1;
    for (size_t i = 0; i < got.size(); ++i)
      if (got[i] != 0.0f) {
        at = static_cast<int64_t>(i / 2);
        break;
      }
    ASSERT_GE(at, 0) << "nothing reached the sink";
    ASSERT_GT(static_cast<int64_t>(got.size()) / 2 - at, kEnd - kStart + 24000) << "the loop went on";
    Channels want = ui::D()->copy(kStart, kEnd - kStart, 3);
    ASSERT_TRUE(fxchain::render(kind, params, want, 48000));
    // After the parameters' first glide, a pass through the live chain is the offline render.
    // The first few milliseconds of a new stream may never arrive and a loaded machine may
    // drop a block into the sink, so each window of the pass finds its own start.
    for (int64_t first : {9600, 19200, 33600}) {
      int64_t offset = 0;
      const float diff = best_match(got, want, first, 4800, at - latency - 2400, at + 24000, &offset);
      EXPECT_LT(diff, 2e-3f) << "window " << first << ", offset " << offset - at << ", latency " << latency;
    }
  }
}

// A fader moved in the dialog reaches the playback thread: the output meter falls while the
// input meter stays, and the gain-reduction meter of the limiter moves with its gain.
TEST_F(FxPreviewThreads, ParameterChangesReachThePlaybackThread) {
  ORVL_NEED_SERVER();
  NullSink sink;
  audio::set_output(sink.name);
  show_audio(tone());
  settings_.fx.eq = eq::Curve{};
  ui::run(ui::cmd_fx_eq);
  ui::FxDialog* d = top<ui::FxDialog>();
  ASSERT_NE(d, nullptr);
  pass();
  click(preview_button(card_of(0)));
  ASSERT_TRUE(d->previewing);
  ASSERT_TRUE(wait_for([] { return audio::position() > 4800; }, 10000));
  auto settle = [&] {
    sleep_ms(400);
    ui::LiveView v;
    d->live(&v);
    for (float& l : d->level_db) l = -120;
    sleep_ms(200);
    v = {};
    d->live(&v);
    EXPECT_EQ(v.fills.size(), 96u);
  };
  settle();
  const float in0 = d->level_db[0], out0 = d->level_db[2];
  EXPECT_NEAR(in0, -12, 0.5);
  EXPECT_NEAR(out0, in0, 0.5) << "a flat curve";
  // The preamp fader, wheeled down by 20 steps of 0.5 dB.
  const gfx::Rect c = card_of(0);
  const float fh = c.h - 246 - 90 - 36;
  for (int i = 0; i < 20; ++i) {
    tk::move(c.x + c.w - 26 - 40, c.y + 246 + fh / 2);
    tk::wheel(-1);
    pass();
  }
  tk::move(-1, -1);
  EXPECT_FLOAT_EQ(d->params.eq.preamp, -10);
  settle();
  EXPECT_NEAR(d->level_db[0], in0, 0.5) << "input unchanged";
  EXPECT_NEAR(d->level_db[2], out0 - 10, 0.7) << "output follows the preamp";
  key(ui::Key::escape);

  ui::run(ui::cmd_fx_limiter);
  ui::FxDialog* l = top<ui::FxDialog>();
  ASSERT_NE(l, nullptr);
  pass();
  click(preview_button(card_of(2)));
  ASSERT_TRUE(wait_for([] { return written() > 24000; }, 10000));
  l->params.lim.knob[lim::Knob::gain] = l->params.lim.knob[lim::kRoles + lim::Knob::gain] = 1.0f;  // +24 dB into the ceiling
  l->chain->set(l->params);
  sleep_ms(500);
  ui::LiveView v;
  l->live(&v);
  EXPECT_GT(l->gr_hold, 6) << "gain reduction measured on the playback thread";
  EXPECT_EQ(v.fills.size(), 98u);
  EXPECT_EQ(v.texts.size(), 1u);
  key(ui::Key::escape);
  EXPECT_EQ(audio::insert(), nullptr);
}

}  // namespace
