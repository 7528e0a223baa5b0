// The overlay with a dialog open: one repaint of the cairo layers at 1360x840 (base and the first
// overlay pass), and a frame that drains 64 queued key events through the extra overlay passes,
// as the shell runs them.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "bench/bench_session.h"
#include "editor/ui_core.h"
#include "editor/ui_dialog.h"
#include "editor/ui_frame.h"
#include "settings/settings.h"
#include "toolkit/gfx_cairo.h"
#include "toolkit/gfx_canvas.h"
#include "toolkit/ui_draw.h"
#include "toolkit/ui_widgets.h"

namespace {

constexpr int kW = 1360, kH = 840;

// A dialog of ordinary weight: dimmed window, a card, a title, a text field and two buttons.
class Sample : public ui::Dialog {
 public:
  bool draw(float w, float h) override {
    gfx::fill_rect({0, 0, w, h}, 0x59000000);
    const gfx::Rect card{(w - 520) / 2, (h - 300) / 2, 520, 300};
    ui::card(card);
    gfx::text({card.x + 24, card.y + 18, 472, 28}, "Rename marker", 17, 0xffffffff, gfx::Align::left, true, true);
    ui::w_text("#bench.name", {card.x + 24, card.y + 80, 472, 34}, &name_, 200, true);
    ui::w_button("#bench.ok", {card.x + 356, card.y + 240, 140, 34}, "OK", true, true);
    ui::w_button("#bench.cancel", {card.x + 200, card.y + 240, 140, 34}, "Cancel", false, true);
    return true;
  }

 private:
  std::string name_ = "Verse";
};

struct Setup {
  Settings settings;
  gfx::Canvas* base = nullptr;
  gfx::Canvas* over = nullptr;
  Setup() {
    gfx::init(nullptr);
    ui::init(&settings);
    ui::push_dialog(std::make_unique<Sample>());
    base = gfx::canvas_new(kW, kH, 1.0);
    over = gfx::canvas_new(kW, kH, 1.0);
  }
  ~Setup() { benchutil::end_editor(); }
};

Setup& setup() { return benchutil::once<Setup>(); }

void overlay_pass() {
  gfx::canvas_begin(setup().over);
  ui::draw_overlay(kW, kH);
  gfx::canvas_end(setup().over);
}

void BM_RepaintWithDialog(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    gfx::canvas_begin(s.base);
    ui::draw_base(kW, kH);
    gfx::canvas_end(s.base);
    overlay_pass();
  }
}
BENCHMARK(BM_RepaintWithDialog)->Unit(benchmark::kMillisecond);

void BM_SixtyFourQueuedKeys(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    for (int i = 0; i < 64; ++i) ui::in()->queue.push_back({'a' + i % 26, 0, ""});
    overlay_pass();
    for (int i = 0; i < 64 && ui::input_pending(); ++i) overlay_pass();
  }
}
BENCHMARK(BM_SixtyFourQueuedKeys)->Unit(benchmark::kMillisecond);

// A frame of a running background job: the job box is the only change, so only the overlay is
// repainted (set beside BM_RepaintWithDialog, which repaints the base layer too).
void BM_JobBoxFrame(benchmark::State& state) {
  setup();
  ui::close_dialogs();
  std::atomic<bool> release{false};
  ui::start_job("Loading", [&](const Progress&) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }, [](bool, bool) {});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (auto _ : state) {
    ui::on_frame();
    if (ui::take_dirty()) {
      gfx::canvas_begin(setup().base);
      ui::draw_base(kW, kH);
      gfx::canvas_end(setup().base);
    }
    if (ui::take_overlay_dirty()) overlay_pass();
  }
  release = true;
  while (ui::job_running()) ui::poll_job();
}
BENCHMARK(BM_JobBoxFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
