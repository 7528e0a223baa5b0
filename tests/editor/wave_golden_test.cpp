// Golden pictures of the whole window, composed as the shell does (base layer, then the live
// primitives) through SDL's software renderer on a private X server, written into the build
// folder: the welcome page and a stereo document with markers and a selection, in the dark and
// the light theme. The pixels are checked where they must follow the file.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "editor/app_sdl_internal.h"
#include "editor/ui_frame.h"
#include "editor/ui_live.h"
#include "editor/ui_wave.h"
#include "settings/theme.h"
#include "tests/editor/editor_fonts.h"
#include "tests/editor/editor_test_util.h"
#include "tests/support/x_session.h"
#include "toolkit/gfx_canvas.h"

namespace {

using editor_test::EditorFixture;

constexpr int kW = 1360, kH = 840;

class WaveGolden : public EditorFixture {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    if (!x_.ok()) GTEST_SKIP() << "no Xvfb";
  }
  // In a child process each (fonts, the graphics stack and its driver's memory stay there).
  template <typename Body>
  void in_window(Body&& body) {
    EXPECT_TRUE(testutil::in_child([&] {
      open_window();
      body();
      close_window();
    }));
  }
  void open_window() {
    ::setenv("DISPLAY", x_.display().c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    editor_test::pin_fonts();
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    shell::Window& w = shell::window();
    w.win = SDL_CreateWindow("golden", 0, 0, kW, kH, SDL_WINDOW_HIDDEN);
    ASSERT_NE(w.win, nullptr);
    w.ren = SDL_CreateRenderer(w.win, -1, SDL_RENDERER_SOFTWARE);
    ASSERT_NE(w.ren, nullptr);
    w.premul = shell::premul_mode(w.ren);
    w.k = w.scale = 1.0;
    ui::st().pixel_scale = 1;
    ui::layout(kW, kH);
  }
  void close_window() {
    shell::Window& w = shell::window();
    if (w.ren) {
      shell::clear_cache();
      shell::layer_free(shell::compositor().base);
      SDL_DestroyRenderer(w.ren);
      SDL_DestroyWindow(w.win);
      w.ren = nullptr;
      SDL_Quit();
    }
  }

  // Composes one frame and keeps its pixels (ARGB).
  void compose() {
    const shell::Window& w = shell::window();
    shell::repaint_base(kW, kH);
    SDL_SetRenderDrawColor(w.ren, 0, 0, 0, 255);
    SDL_RenderClear(w.ren);
    SDL_RenderCopy(w.ren, shell::compositor().base.texture, nullptr, nullptr);
    shell::draw_live(ui::live_view(), true);
    pixels_.assign(static_cast<size_t>(kW) * kH, 0);
    ASSERT_EQ(SDL_RenderReadPixels(w.ren, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels_.data(),
                                   kW * 4),
              0);
  }
  void save(const std::string& name) {
    for (uint32_t& p : pixels_) p |= 0xff000000u;
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels_.data()), CAIRO_FORMAT_ARGB32, kW, kH, kW * 4);
    EXPECT_EQ(cairo_surface_write_to_png(s, (editor_test::build_dir() + "/" + name).c_str()),
              CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
  }
  uint32_t at(float x, float y) const {
    return pixels_[static_cast<size_t>(static_cast<int>(y)) * kW +
                   static_cast<size_t>(static_cast<int>(x))];
  }
  // Pixels of a lane column that are far brighter than the lane's well.
  int lit_in_column(const gfx::Rect& lane, float x) const {
    int n = 0;
    for (float y = lane.y + 3; y < lane.y + lane.h - 3; ++y) {
      const uint32_t p = at(x, y);
      n += ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff) > 300;
    }
    return n;
  }

  xtest::XServer x_{"1400x900x24"};
  std::vector<uint32_t> pixels_;
};

// A stereo file, loud in its first half (a 440 Hz tone, the right channel softer) and silent in
// its second, with three markers and a selection on both channels.
void stereo_document() {
  const int64_t n = 48000 * 8;
  Channels ch(2, std::vector<float>(static_cast<size_t>(n), 0.0f));
  for (int64_t i = 0; i < n / 2; ++i) {
    const float s =
        static_cast<float>(std::sin(2 * 3.14159265 * 440 * static_cast<double>(i) / 48000));
    ch[0][static_cast<size_t>(i)] = 0.85f * s;
    ch[1][static_cast<size_t>(i)] = 0.45f * s;
  }
  editor_test::show_audio(std::move(ch), 48000, "/music/session take.wav");
  ui::D()->markers = {{48000, "Intro"}, {48000 * 3, "Verse"}, {48000 * 6, ""}};
  ui::D()->selection = {48000 * 2, 48000 * 5, 3};
  ui::D()->note_change(0, 0, false, true);
}

TEST_F(WaveGolden, WelcomePageInBothThemes) {
  settings_.recent = {"/home/user/Music/first take.wav", "/home/user/Podcasts/episode 12.flac",
                      "loose.mp3"};
  in_window([&] {
    for (bool dark : {true, false}) {
      theme::set_dark(dark);
      compose();
      save(dark ? "golden-welcome-dark.png" : "golden-welcome-light.png");
      const gfx::Rect b = ui::L().welcome_open;
      ASSERT_GT(b.w, 100);
      EXPECT_EQ(ui::L().recent.size(), 3u);
      const uint32_t face = at(b.x + b.w - 8, b.y + b.h / 2);
      EXPECT_GT((face >> 16) & 0xff, 150u) << "the open button wears the accent";
    }
  });
}

TEST_F(WaveGolden, StereoDocumentWithMarkersAndSelection) {
  in_window([&] {
    stereo_document();
    for (bool dark : {true, false}) {
      theme::set_dark(dark);
      compose();
      save(dark ? "golden-document-dark.png" : "golden-document-light.png");
      const ui::Layout& l = ui::L();
      ASSERT_EQ(l.lanes.size(), 2u);
      for (const gfx::Rect& lane : l.lanes) {
        // Loud first half, silent second: many lit pixels at a quarter, none but the centre at
        // seven eighths (away from the markers and the selection).
        EXPECT_GT(lit_in_column(lane, l.wave.x + l.wave.w * 0.2f), lane.h * 0.3f);
        EXPECT_LT(lit_in_column(lane, l.wave.x + l.wave.w * 0.9f), 4);
      }
      EXPECT_GT(lit_in_column(l.lanes[0], l.wave.x + l.wave.w * 0.2f),
                lit_in_column(l.lanes[1], l.wave.x + l.wave.w * 0.2f));
    }
  });
}

}  // namespace
