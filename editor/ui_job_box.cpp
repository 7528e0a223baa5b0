// The job box: while a background job runs (after a short grace time) the window is dimmed and a
// card shows the job's title, its progress and a cancel button.
#include <algorithm>
#include <cstdio>

#include "editor/platform.h"
#include "editor/ui_core.h"
#include "editor/ui_frame.h"
#include "settings/i18n.h"
#include "settings/theme.h"
#include "toolkit/gfx_cairo.h"
#include "toolkit/ui_draw.h"
#include "toolkit/ui_widgets.h"

namespace ui {

namespace {
constexpr int64_t kGraceMs = 250;
constexpr float kCardW = 440, kCardH = 150;
constexpr float kBarW = 392;

bool box_shown() {
  return job_running() && static_cast<int64_t>(platform::ticks_ms()) - job_started_ms() >= kGraceMs;
}

float progress() { return std::clamp(static_cast<float>(job_progress()), 0.0f, 1.0f); }

// What the box showed when last asked: its bar's drawn width and its percentage in one number,
// -1 while hidden, -2 before the first question.
int64_t g_box_look = -2;
}  // namespace

bool job_box_moved() {
  const float p = progress();
  const auto bar = static_cast<int64_t>(std::max(10.0f, p * kBarW));
  const int64_t now = box_shown() ? bar * 1000 + static_cast<int64_t>(p * 100) : -1;
  if (now == g_box_look) return false;
  g_box_look = now;
  return true;
}

void draw_job(float w, float h) {
  if (!box_shown()) return;
  const theme::Colors* c = theme::colors();
  gfx::fill_rect({0, 0, w, h}, theme::with_alpha(0xff000000, 0.35f));
  const float x = (w - kCardW) / 2, y = (h - kCardH) / 2;
  card({x, y, kCardW, kCardH});
  gfx::text({x + 24, y + 18, 392, 26}, job_title(), 15, c->text_strong, gfx::Align::left, true, true);
  const float p = progress();
  gfx::fill_round_rect({x + 24, y + 60, kBarW, 10}, 5, c->track);
  gfx::fill_round_rect({x + 24, y + 60, std::max(10.0f, p * kBarW), 10}, 5, c->accent);
  char pct[16];
  std::snprintf(pct, sizeof pct, "%d %%", static_cast<int>(p * 100));
  gfx::text({x + 24, y + 74, 392, 18}, pct, 12, c->text_dim, gfx::Align::right, false, true);
  const bool clicked = w_button("#job.cancel", {x + 276, y + 102, 140, 34}, i18n::T("cancel"), false, true);
  if (clicked || in()->key == Key::escape) cancel_job();
}

}  // namespace ui
