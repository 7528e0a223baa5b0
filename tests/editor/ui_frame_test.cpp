// The frame step on an injected clock: meters and peak holds, status expiry, the window title,
// the job box's grace time; and the scripted view walk of the real program.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "editor/platform.h"
#include "editor/ui_core.h"
#include "editor/ui_core_internal.h"
#include "editor/ui_frame.h"
#include "settings/settings.h"
#include "sound/audio_pulse.h"
#include "toolkit/gfx_cairo.h"
#include "toolkit/gfx_canvas.h"
#include "tests/support/x_session.h"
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
  EXPECT_EQ(ui::window_title(), "\u2068take 1.wav\u2069 * \xE2\x80\x94 Orvantel");
  ui::st().has_doc = false;
}

// The job box shows nothing for the first 250 ms of a job, then dims the whole window.
TEST_F(UiFrame, JobBoxAfterItsGraceTime) {
  ASSERT_TRUE(gfx::init(nullptr));
  std::atomic<bool> release{false};
  std::atomic<double> reach{0.0};
  ui::start_job("Working", [&](const Progress& progress) {
    while (!release) {
      progress(reach.load());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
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
  // A job's frames repaint the overlay only, and only when the box moved: the base layer stays
  // cached (the first frame step repaints once for the toolbar and device states it has not
  // seen yet), and a box that looks the same is not drawn again.
  // The sound engine may publish its device list or an error at any moment, which rightly
  // repaints the base layer; the base is checked only over frames during which both stood still.
  auto engine_news = [] { return std::to_string(audio::devices_version()) + audio::last_error(); };
  ui::on_frame();
  ui::take_dirty();
  ui::take_overlay_dirty();
  const std::string engine = engine_news();
  EXPECT_FALSE(ui::on_frame());
  if (engine_news() == engine) {
    EXPECT_FALSE(ui::take_dirty());
  }
  EXPECT_FALSE(ui::take_overlay_dirty());
  reach = 0.5;
  const auto until = xtest::deadline(xtest::kPatience);
  while (ui::job_progress() != 0.5 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(ui::job_progress(), 0.5) << "the job never reported";
  EXPECT_TRUE(ui::on_frame());
  if (engine_news() == engine) {
    EXPECT_FALSE(ui::take_dirty());
  }
  EXPECT_TRUE(ui::take_overlay_dirty());
  release = true;
  while (ui::job_running()) {
    ui::poll_job();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(ui::take_dirty()) << "the finished job repaints the base";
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
  EXPECT_EQ(app.wait(), 0);
  const std::string text = testutil::read_text(check);
  EXPECT_NE(text.find("== menu:0\n== cmd:cmd.save\nDISABLED\tcmd.save\n== cmd:no.such.key\n== end\n"),
            std::string::npos)
      << text;
}

}  // namespace

#include "editor/ui_live.h"
#include "tests/editor/editor_test_util.h"

namespace {

TEST_F(UiFrame, TooltipShowsAfterItsDelay) {
  ui::Interaction& ia = ui::interaction();
  ia.tip = "Play";
  ia.tip_since = static_cast<int64_t>(g_now);
  ia.tip_shown = false;
  g_now += 499;
  ui::on_frame();
  EXPECT_FALSE(ia.tip_shown);
  g_now += 1;
  EXPECT_TRUE(ui::on_frame()) << "the frame that shows the tip is active";
  EXPECT_TRUE(ia.tip_shown);
  ia.tip.clear();
  ia.tip_shown = false;
}

// Every step of the scripted walk in the frame step: six frames and 150 ms between steps, the
// section lines, the commands run, and the quit at the end. The script is read once per process,
// so the walk runs in a fresh test process (the Child test, skipped unless the parent runs it).
TEST(UiTestViewStepsChild, Walk) {
  const char* check = std::getenv("ORVL_TEXTCHECK");
  if (!std::getenv("ORVL_TEST_VIEWS") || !check) GTEST_SKIP() << "run by UiTestViewSteps";
  platform::set_clock_for_tests(&fake_clock);
  Settings settings;
  ui::init(&settings);
  ui::layout(1360, 840);
  editor_test::show_audio(editor_test::ramp(2, 48000));
  int frames = 0;
  while (ui::on_frame() && frames < 200) {
    g_now += 30;
    ++frames;
  }
  const std::string text = testutil::read_text(check);
  EXPECT_EQ(text,
            "== selall\n== mark\n== cmd:cmd.play_sel\n== menu:3\n== context\n== lang\n== load\n== cmd:cmd.redo\n"
            "DISABLED\tcmd.redo\n== end\n")
      << text;
  const doc::Document& d = *ui::D();
  EXPECT_EQ(d.selection.start, 0);
  EXPECT_EQ(d.selection.end, 48000);
  EXPECT_EQ(d.markers.size(), 1u);
  EXPECT_GE(frames, 8 * 6) << "each step waits six frames and 150 ms";
  platform::set_clock_for_tests(nullptr);
  ui::shutdown();
}

TEST(UiTestViewSteps, EachStepRunsOnItsFrame) {
  testutil::TempDir dir;
  const testutil::Result r = testutil::run_program(
      {"/proc/self/exe", "--gtest_filter=UiTestViewStepsChild.Walk"},
      {"ORVL_TEST_VIEWS=selall,mark,cmd:cmd.play_sel,menu:3,context,lang,load,cmd:cmd.redo",
       "ORVL_TEXTCHECK=" + (dir / "check.txt"), "XDG_CACHE_HOME=" + (dir / "cache"),
       "XDG_CONFIG_HOME=" + (dir / "config")});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

}  // namespace
