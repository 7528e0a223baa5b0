// The frame loop: wait for events, run the editor's frame step, repaint the cairo layers when
// asked, compose and present. Sleeps when nothing happens, paces itself while something animates.
#include <poll.h>

#include <cmath>
#include <string>

#include "core/logger.h"
#include "editor/app_sdl_internal.h"
#include "editor/platform.h"
#include "editor/ui_core.h"
#include "editor/ui_dialog.h"
#include "editor/ui_frame.h"
#include "toolkit/gfx_canvas.h"
#include "toolkit/gfx_cairo.h"

namespace shell {

namespace {

constexpr int kMaxExtraOverlayPasses = 64;
constexpr uint32_t kWaitActiveMs = 1, kWaitIdleMs = 30;
constexpr uint64_t kPeriodFocusedMs = 16, kPeriodUnfocusedMs = 33;

struct LoopState {
  uint32_t wait_ms = kWaitActiveMs;
  bool active = true;
  bool had_event = false;
  uint64_t last_present = 0;
  bool first_frame = true;
  std::string title;
  int x11_fd = -1;  // the X connection's socket; -1 off X11
};

// Paints one layer: its canvas at the renderer's output size, cleared, the painter, uploaded.
template <typename Painter>
bool repaint_layer(Layer& layer, bool opaque, Painter&& paint) {
  int ow = 0, oh = 0;
  SDL_GetRendererOutputSize(window().ren, &ow, &oh);
  layer_size(layer, ow, oh, opaque);
  if (!layer.canvas) return false;
  gfx::canvas_begin(layer.canvas);
  gfx::check_layer(true);
  const bool drew = paint();
  gfx::check_layer(false);
  gfx::canvas_end(layer.canvas);
  return drew;
}

// Up to ms for the first event. Under X11 the wait is one look at what SDL has queued (which
// also reads and flushes the connection), then a wait on the connection's socket: SDL's own timed
// wait reads the socket a dozen times per call, paid 33 times a second by an idle window. Data
// that is not a whole event ends the wait early, which only brings the next turn forward.
bool next_event(SDL_Event* e, uint32_t ms, int fd) {
  if (fd < 0) return SDL_WaitEventTimeout(e, static_cast<int>(ms)) != 0;
  if (SDL_PollEvent(e)) return true;
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(ms)) <= 0) return false;
  return SDL_PollEvent(e) != 0;
}

void wait_events(LoopState& s) {
  SDL_Event e;
  s.had_event = false;
  if (!next_event(&e, s.wait_ms, s.x11_fd)) return;
  s.had_event = true;
  handle(e);
  while (SDL_PollEvent(&e)) handle(e);
}

void pace(const LoopState& s, uint64_t now) {
  if (!s.active) return;
  const uint64_t period =
      (SDL_GetWindowFlags(window().win) & SDL_WINDOW_INPUT_FOCUS) ? kPeriodFocusedMs : kPeriodUnfocusedMs;
  if (now - s.last_present < period) SDL_Delay(static_cast<uint32_t>(period - (now - s.last_present)));
}

}  // namespace

void repaint_base(int lw, int lh) {
  Layer& base = compositor().base;
  repaint_layer(base, true, [&] {
    ui::draw_base(lw, lh);
    return true;
  });
  layer_upload(base);
  base.valid = true;
}

namespace {

void set_title() {
  static std::string last;
  std::string t = ui::window_title();
  if (t != last) {
    last = t;
    SDL_SetWindowTitle(window().win, last.c_str());
  }
}

void repaint(int lw, int lh, bool base) {
  if (base) repaint_base(lw, lh);
  Layer& over = compositor().over;
  auto overlay_pass = [&] {
    const bool drew = repaint_layer(over, false, [&] { return ui::draw_overlay(lw, lh); });
    if (drew) layer_upload(over);
    over.valid = drew;
  };
  overlay_pass();
  for (int i = 0; i < kMaxExtraOverlayPasses && ui::input_pending(); ++i) overlay_pass();
}

// One turn; false when the loop ends.
bool turn(LoopState& s) {
  Window& w = window();
  wait_events(s);
  if (loop().sig_quit.load()) loop().running = false;
  if (!loop().running) return false;
  uint64_t now = platform::ticks_ms();
  if (w.pos_check_due && now >= w.pos_check_due) position_fix(now);
  if (w.geom_save_due && now >= w.geom_save_due && w.pos_check_due == 0) geometry_save(true);
  if (w.gpu_lost && !renderer_reset()) return false;

  if (SDL_GetWindowFlags(w.win) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) {
    ui::on_frame();
    s.active = false;
    s.wait_ms = kWaitIdleMs;
    return loop().running;
  }
  pace(s, now);
  s.active = ui::on_frame();
  set_title();
  update_scale();
  const int lw = static_cast<int>(std::ceil(w.view[1])), lh = static_cast<int>(std::ceil(w.view[2]));
  const bool base = ui::take_dirty() || !compositor().base.valid;
  const bool repainted = ui::take_overlay_dirty() || base;
  if (perf_on()) loop().paint_t0 = SDL_GetPerformanceCounter();
  if (repainted) repaint(lw, lh, base);

  if (repainted || s.had_event || s.active) {
    const uint64_t t0 = perf_on() ? SDL_GetPerformanceCounter() : 0;
    compose();
    if (perf_on()) perf_note(repainted, t0);
    s.last_present = platform::ticks_ms();
    if (s.first_frame) {
      s.first_frame = false;
      logger::info("First frame after " + std::to_string(s.last_present - loop().start_tick) + " ms");
    }
  }
  if (!loop().running) return false;
  s.wait_ms = s.active ? kWaitActiveMs : kWaitIdleMs;
  return true;
}

}  // namespace

void frame_loop() {
  LoopState s;
  s.x11_fd = x11_connection_fd();
  while (loop().running && turn(s)) {
  }
}

}  // namespace shell
