// The frame step on an injected clock: meters and peak holds, status expiry, the window title,
// the job box's grace time; and the scripted view walk of the real program.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "editor/platform.h"
#include "editor/ui_core.h"
#include "editor/ui_frame.h"
#include "settings/settings.h"
#include "toolkit/gfx_cairo.h"
#include "toolkit/gfx_canvas.h"
#include "tests/editor/x_session.h"
#include "tests/support/process_util.h"

namespace {

uint64_t g_now = 1000;
uint64_t fake_clock() { return g_now; }

class UiFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_clock_for_tests(&fake_clock);
    g_now = 1000;
    ui::init(&settings_);
  }
  void TearDown() override {
    ui::shutdown();
    platform::set_clock_for_tests(nullptr);
  }
  Settings settings_;
};

TEST(UiMeters, FallingBarAndPeakHold) {
  float level = -120, hold = -120;
  int64_t until = 0;
  // A peak of 0.5 (-6.02 dB) sets level and hold and arms the hold.
  EXPECT_TRUE(ui::meter_channel(0.5f, 0.016f, 1000, &level, &hold, &until));
  EXPECT_NEAR(level, -6.02, 0.01);
  EXPECT_NEAR(hold, -6.02, 0.01);
  EXPECT_EQ(until, 2500);
  // Silence: the bar falls 24 dB per second, at most 0.2 s per frame; the hold stays while armed.
  ui::meter_channel(0, 0.2f, 1200, &level, &hold, &until);
  EXPECT_NEAR(level, -6.02 - 4.8, 0.01);
  EXPECT_NEAR(hold, -6.02, 0.01);
  // The same peak again while the hold runs re-arms it.
  ui::meter_channel(0.5f, 0.1f, 2000, &level, &hold, &until);
  EXPECT_EQ(until, 3500);
  // A quieter peak after the hold expired: the hold drops to the falling level.
  ui::meter_channel(0.1f, 0.2f, 3600, &level, &hold, &until);
  EXPECT_NEAR(level, -6.02 - 4.8, 0.01);
  EXPECT_NEAR(hold, level, 1e-4);
  // Below -100 dB the frame is not kept active.
  level = hold = -120;
  EXPECT_FALSE(ui::meter_channel(0, 0.016f, 5000, &level, &hold, &until));
}

TEST_F(UiFrame, StatusLineExpiresOnTheClock) {
  ui::set_status("Saved", 4000);
  ui::take_dirty();
  g_now += 4000;
  ui::on_frame();
  EXPECT_EQ(ui::st().status_text, "Saved");
  g_now += 1;
  ui::on_frame();
  EXPECT_EQ(ui::st().status_text, "");
  EXPECT_TRUE(ui::take_dirty());
}

TEST_F(UiFrame, WindowTitleNamesTheShownDocument) {
  EXPECT_EQ(ui::window_title(), "Orvantel");
  ui::st().has_doc = true;
  EXPECT_EQ(ui::window_title(), "Untitled \xE2\x80\x94 Orvantel");
  ui::D()->name = "take 1.wav";
  ui::D()->dirty = true;
  EXPECT_EQ(ui::window_title(), "take 1.wav * \xE2\x80\x94 Orvantel");
  ui::st().has_doc = false;
}

// The job box shows nothing for the first 250 ms of a job, then dims the whole window.
TEST_F(UiFrame, JobBoxAfterItsGraceTime) {
  ASSERT_TRUE(gfx::init(nullptr));
  std::atomic<bool> release{false};
  ui::start_job("Working", [&](const Progress&) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }, [](bool, bool) {});
  ASSERT_TRUE(ui::job_running());
  gfx::Canvas* c = gfx::canvas_new(600, 400, 1.0);
  auto corner_alpha = [&] {
    gfx::canvas_begin(c);
    ui::draw_job(600, 400);
    gfx::canvas_end(c);
    return gfx::canvas_pixels(c)[0] >> 24;
  };
  g_now += 249;
  EXPECT_EQ(corner_alpha(), 0u);
  g_now += 1;
  EXPECT_NEAR(static_cast<double>(corner_alpha()), 0.35 * 255, 2);
  release = true;
  while (ui::job_running()) {
    ui::poll_job();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  gfx::canvas_free(c);
  gfx::shutdown();
}

// The scripted walk in the real program: one "==" line per step, then "== end", and the program
// ends by itself.
TEST(UiTestViews, ScriptRunsItsStepsAndQuits) {
  xtest::XServer x;
  if (!x.ok()) GTEST_SKIP() << "no Xvfb";
  testutil::TempDir dir;
  const std::string check = dir / "textcheck.txt";
  xtest::App app(x, dir, {}, {"ORVL_TEST_VIEWS=menu:0,,cmd:cmd.save,cmd:no.such.key", "ORVL_TEXTCHECK=" + check});
  EXPECT_EQ(app.wait(30), 0);
  const std::string text = testutil::read_text(check);
  EXPECT_NE(text.find("== menu:0\n== cmd:cmd.save\nDISABLED\tcmd.save\n== cmd:no.such.key\n== end\n"),
            std::string::npos)
      << text;
}

}  // namespace
