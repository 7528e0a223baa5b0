// The compositor against real renderers: the GL renderer on a private X server and SDL's software
// renderer, pixels read back after composing the base layer, live primitives and the overlay.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "editor/app_sdl_internal.h"
#include "editor/ui_live.h"
#include "settings/theme.h"
#include "toolkit/gfx_cairo.h"
#include "toolkit/gfx_canvas.h"
#include "tests/support/process_util.h"
#include "tests/support/x_session.h"

namespace {

constexpr int kW = 200, kH = 100;

struct Rgb {
  int r, g, b;
};

Rgb pixel(int x, int y) {
  uint32_t p = 0;
  SDL_Rect r{x, y, 1, 1};
  SDL_RenderReadPixels(shell::window().ren, &r, SDL_PIXELFORMAT_ARGB8888, &p, 4);
  return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
}

void expect_near(Rgb got, Rgb want, int tol, const char* what) {
  EXPECT_NEAR(got.r, want.r, tol) << what;
  EXPECT_NEAR(got.g, want.g, tol) << what;
  EXPECT_NEAR(got.b, want.b, tol) << what;
}

template <typename Paint>
void paint_layer(shell::Layer& layer, bool opaque, Paint&& paint) {
  shell::layer_size(layer, kW, kH, opaque);
  ASSERT_NE(layer.canvas, nullptr);
  gfx::canvas_begin(layer.canvas);
  paint();
  gfx::canvas_end(layer.canvas);
  shell::layer_upload(layer);
  layer.valid = true;
}

// An SDL window and renderer (software when asked) set up as the shell's own.
bool open_renderer(bool software) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
  shell::Window& w = shell::window();
  w.win = SDL_CreateWindow("compose", 0, 0, kW, kH, SDL_WINDOW_SHOWN);
  if (!w.win) return false;
  w.ren = SDL_CreateRenderer(w.win, -1, software ? SDL_RENDERER_SOFTWARE : SDL_RENDERER_ACCELERATED);
  if (!w.ren) return false;
  w.premul = shell::premul_mode(w.ren);
  w.k = 1.0;
  w.scale = 1.0;
  return gfx::init(nullptr);
}

void close_renderer() {
  shell::clear_cache();
  shell::layer_free(shell::compositor().base);
  shell::layer_free(shell::compositor().over);
  gfx::shutdown();
  SDL_DestroyRenderer(shell::window().ren);
  SDL_DestroyWindow(shell::window().win);
  SDL_Quit();
}

// Base blue; live: an opaque green fill, a vertical line; overlay: half-transparent red on the
// left half. Returns after drawing (not presented) so pixels can be read.
void compose_scene() {
  paint_layer(shell::compositor().base, true, [] { gfx::fill_rect({0, 0, kW, kH}, 0xff0000ff); });
  paint_layer(shell::compositor().over, false, [] { gfx::fill_rect({0, 0, 100, kH}, 0x80ff0000); });
  SDL_SetRenderDrawColor(shell::window().ren, 0, 0, 0, 255);
  SDL_RenderClear(shell::window().ren);
  SDL_RenderCopy(shell::window().ren, shell::compositor().base.texture, nullptr, nullptr);
  ui::LiveView v;
  v.fills.push_back({{150, 0, 50, 50}, 0xff00ff00});
  v.lines.push_back({120, 10, 120, 90, 0xffffffff, 0.2f});
  shell::draw_live(v, true);
  SDL_RenderCopy(shell::window().ren, shell::compositor().over.texture, nullptr, nullptr);
}

// A lane of the grey colour column form, 10 columns from y 0 to 100, dimmed or not, over black.
Rgb lane_pixel(bool dim) {
  SDL_SetRenderDrawColor(shell::window().ren, 0, 0, 0, 255);
  SDL_RenderClear(shell::window().ren);
  ui::LiveView v;
  v.clip = {0, 0, kW, kH};
  ui::WaveLane lane;
  lane.rect = {0, 0, 10, 100};
  lane.color = 0xff808080;
  lane.dim = dim;
  lane.top.assign(10, 0.0f);
  lane.bottom.assign(10, 100.0f);
  lane.rms_top.assign(10, 50.0f);
  lane.rms_bottom.assign(10, 50.0f);  // no RMS band
  v.lanes.push_back(lane);
  shell::draw_live(v, true);
  return pixel(5, 10);
}

void check_scene() {
  compose_scene();
  expect_near(pixel(50, 50), {128, 0, 127}, 3, "translucent overlay over the base");
  expect_near(pixel(175, 25), {0, 255, 0}, 0, "live fill");
  expect_near(pixel(175, 75), {0, 0, 255}, 0, "base");
  // A vertical line thinner than a pixel still covers one device pixel (centred on x = 120).
  const Rgb l = pixel(119, 50), r = pixel(120, 50);
  EXPECT_TRUE((l.r == 255 && l.g == 255) || (r.r == 255 && r.g == 255)) << "vertical line";
  const Rgb full = lane_pixel(false), dimmed = lane_pixel(true);
  ASSERT_GT(full.r, 100);
  const double want = full.r * 90.0 / 255.0;
  EXPECT_NEAR(dimmed.r, want, 4) << "a dimmed lane is darker, not just thinner";
  EXPECT_NEAR(dimmed.g, full.g * 90.0 / 255.0, 4);
}

// Below the layout's minimum the live view hands out fills with negative sides and lines that
// end above their start; the GL renderer would draw those mirrored, over the areas beside them.
void check_nothing_from_empty_live() {
  SDL_SetRenderDrawColor(shell::window().ren, 0, 0, 0, 255);
  SDL_RenderClear(shell::window().ren);
  ui::LiveView v;
  v.fills.push_back({{100, 50, -40, 20}, 0xff00ff00});
  v.fills.push_back({{100, 50, 40, -20}, 0xff00ff00});
  v.lines.push_back({150, 80, 150, 20, 0xffffffff, 2});
  shell::draw_live(v, true);
  for (const auto& at : {std::pair{80, 60}, std::pair{120, 40}, std::pair{150, 50}})
    expect_near(pixel(at.first, at.second), {0, 0, 0}, 0, "a fill or line without length");
}

TEST(ShellCompose, GlRendererComposesLayersAndDims) {
  xtest::XServer x("640x480x24");
  if (!x.ok()) GTEST_SKIP() << "no Xvfb";
  EXPECT_TRUE(testutil::in_child([&] {
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_TRUE(open_renderer(false)) << SDL_GetError();
    SDL_RendererInfo info;
    SDL_GetRendererInfo(shell::window().ren, &info);
    ASSERT_STREQ(info.name, "opengl");
    EXPECT_NE(shell::window().premul, SDL_BLENDMODE_BLEND);
    check_scene();
    check_nothing_from_empty_live();
    close_renderer();
  }));
}

// The software renderer has no custom blend modes: textures are un-premultiplied before upload,
// so translucent pixels are not darkened.
TEST(ShellCompose, SoftwareRendererFallsBackToStraightAlpha) {
  EXPECT_TRUE(testutil::in_child([&] {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_TRUE(open_renderer(true)) << SDL_GetError();
    EXPECT_EQ(shell::window().premul, SDL_BLENDMODE_BLEND);
    check_scene();
    close_renderer();
  }));
}

TEST(ShellCompose, UnpremultiplyRestoresStraightColour) {
  uint32_t px[4] = {0x80400000u, 0xff102030u, 0x00000000u, 0x01010101u};
  shell::unpremultiply(px, 4, 1, 16);
  EXPECT_EQ(px[0], 0x80800000u);
  EXPECT_EQ(px[1], 0xff102030u);
  EXPECT_EQ(px[2], 0u);
  EXPECT_EQ(px[3], 0x01ffffffu);
}

TEST(ShellCompose, CacheKeysHoldWhatThePixelsDependOn) {
  theme::set_dark(true);
  shell::window().k = 1.2;
  EXPECT_EQ(shell::cache_key("wave", 0, 1.0f, 180.0f, 4283417591u), "wave-0-1.0x180.0-1-1.2000-4283417591");
  theme::set_dark(false);
  shell::window().k = 1.0;
  EXPECT_EQ(shell::cache_key("g-en-A", 1, 15.0f, 18.0f, 130u), "g-en-A-1-15.0x18.0-0-1.0000-130");
  EXPECT_NE(shell::cache_key("col", 1, 18, 100, 0), shell::cache_key("col", 2, 18, 100, 0));
  theme::set_dark(true);
}

}  // namespace
