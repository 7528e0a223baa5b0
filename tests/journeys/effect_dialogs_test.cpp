// The effect dialogs in the real program: a stereo float file opened from the command line, a
// drag selects its middle, and each dialog opens from its menu, previews the range (on the test
// run's sound server), has one control moved by the mouse and applies; Ctrl+S saves over the file
// and the saved file shows the effect inside the selection and the audio outside it unchanged.
// Then "repeat last effect" (Ctrl+R) applies the last studio effect again without a dialog.
// A screenshot of each open dialog is kept in <build>/journeys/effect-dialogs/.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <random>
#include <string>

#include "core/codec.h"
#include "tests/journeys/journey_util.h"

namespace {

using journey::Box;

constexpr int kRate = 48000;
constexpr double kLength = 2.0, kFrom = 0.6, kTo = 1.4;  // seconds

codec::Audio test_audio() {
  codec::Audio a;
  a.rate = kRate;
  const size_t n = static_cast<size_t>(kLength * kRate);
  a.channels.assign(2, std::vector<float>(n));
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    a.channels[0][i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 220 * t)) + noise(rng);
    a.channels[1][i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 330 * t)) + noise(rng);
  }
  return a;
}

// One dialog: where its command sits in the menus, its card's size and the control the test
// moves (a vertical drag by dy from a point of the card, or a click when dy is 0).
struct Case {
  const char* name;
  int menu, downs;
  float card_w, card_h;
  std::function<Box(const Box&)> control;
  float dy;
};

const Case kCases[] = {
    {"equaliser", 4, 1, 960, 600,
     [](const Box& c) {  // the lowest band's fader, from its middle
       const float band = (c.w - 52 - 90) / 10, fh = c.h - 372;
       return Box{c.x + 26 + band / 2, c.y + 246 + fh / 2, 0, 0};
     },
     -50},
    {"tube", 4, 2, 1080, 590, [](const Box& c) { return Box{c.x + 42 + (c.w - 84) / 16, c.y + 176, 0, 0}; },
     -60},  // drive
    {"limiter", 4, 3, 1080, 560,
     [](const Box& c) { return Box{c.x + 42 + (c.w - 274) / 14, c.y + 162, 0, 0}; },  // left input gain
     -60},
    {"effects-rack", 4, 4, 1160, 680, [](const Box& c) { return Box{c.x + c.w - 112, c.y + 156, 0, 0}; },
     60},  // effect amount, down from full
    {"noise-reduction", 3, 12, 820, 590, [](const Box& c) { return Box{c.x + c.w - 96, c.y + 39, 0, 0}; },
     0},  // the automatic noise estimate
};

class EffectDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = j_.missing(); !why.empty()) GTEST_SKIP() << why;
    path_ = j_.path("take.wav");
    before_ = test_audio();
    codec::ExportOptions o;
    o.bits = 32;
    std::string error;
    ASSERT_EQ(codec::save(path_, before_, o, &error), codec::ok) << error;
    ASSERT_TRUE(j_.start({{path_}, {}, false, {}, {}}));
    ASSERT_TRUE(j_.wait_log("Loaded: "));
    const journey::Layout& l = j_.layout();
    ASSERT_TRUE(j_.wait_picture("loaded", [&](const journey::Picture& p) { return p.drawn(l.lane(0), j_.scale()) > 5000; }))
        << j_.log();
  }

  // Ctrl+S until the log shows one more save (the apply job may still run), then the file.
  codec::Audio save() {
    const size_t mark = j_.mark();
    bool saved = false;
    const auto until = xtest::deadline(journey::kPatience);
    while (!saved && std::chrono::steady_clock::now() < until) {
      j_.key("ctrl+s");
      saved = xtest::eventually([&] { return j_.log().find("Saved: ", mark) != std::string::npos; }, 3);
    }
    EXPECT_TRUE(saved) << j_.log();
    return journey::load(path_);
  }

  // The effect changed the selection and nothing outside it (a little slack for the drag).
  void expect_applied_to_selection(const codec::Audio& after, const char* name) {
    ASSERT_EQ(after.channels.size(), 2u) << name;
    ASSERT_EQ(after.channels[0].size(), before_.channels[0].size()) << name;
    const size_t from = static_cast<size_t>((kFrom - 0.05) * kRate), to = static_cast<size_t>((kTo + 0.05) * kRate);
    size_t outside = 0, inside = 0;
    for (size_t c = 0; c < 2; ++c)
      for (size_t i = 0; i < after.channels[c].size(); ++i) {
        const bool differs = after.channels[c][i] != before_.channels[c][i];
        (i < from || i >= to ? outside : inside) += differs;
      }
    EXPECT_EQ(outside, 0u) << name;
    EXPECT_GT(inside, static_cast<size_t>(0.5 * (kTo - kFrom) * kRate)) << name;
  }

  journey::Journey j_{"effect-dialogs"};
  std::string path_;
  codec::Audio before_;
};

TEST_F(EffectDialogs, EachOpensPreviewsChangesAndAppliesAndTheLastRepeats) {
  const journey::Layout& l = j_.layout();
  const bool sound = std::getenv("PULSE_SERVER") != nullptr;
  j_.drag_seconds(kFrom, kTo, kLength);
  j_.move(l.wave().x + 5, l.wave().y + 5);
  for (const Case& fx : kCases) {
    SCOPED_TRACE(fx.name);
    const std::string rest = j_.shot(std::string(fx.name) + "-before");
    j_.menu(fx.menu, fx.downs);
    const Box card = l.card(fx.card_w, fx.card_h, 20);  // the effect dialogs keep 20 clear
    ASSERT_TRUE(j_.wait_change(std::string(fx.name) + "-open", rest, {card.x, card.y, card.w, 60}, 2000)) << j_.log();
    const Box preview{card.x + 26, card.y + card.h - 60, 200, 40};
    if (sound) {
      const std::string idle = j_.shot(std::string(fx.name) + "-idle");
      j_.click(preview.x + 22, preview.cy());
      EXPECT_TRUE(j_.wait_change(std::string(fx.name) + "-preview", idle, preview, 100)) << "no preview";
    }
    const Box at = fx.control(card);
    const std::string unchanged = j_.shot(std::string(fx.name) + "-unchanged");
    if (fx.dy == 0) {
      j_.click(at.x, at.y);
    } else {
      j_.drag_between(at.x, at.y, at.x, at.y + fx.dy);
    }
    // The control (a knob or fader with its value text below, or a button and what it fills in)
    // is drawn anew.
    EXPECT_TRUE(j_.wait_change(std::string(fx.name) + "-changed", unchanged, {at.x - 40, at.y - 40, 80, 120}, 50));
    j_.click(card.x + card.w - 96, card.y + card.h - 40);  // Apply
    const codec::Audio after = save();
    expect_applied_to_selection(after, fx.name);
    before_ = after;
  }
  // The last studio effect was the rack: Ctrl+R renders it again over the selection.
  j_.key("ctrl+r");
  expect_applied_to_selection(save(), "repeat");
  EXPECT_EQ(j_.quit(), 0);
}

}  // namespace
