// app_sdl_internal: the window shell's shared state and stages, split over the app_sdl files
// (start-up and shut-down, X11 guards, event translation and frame loop, compositor, platform
// services), kept in three records: the window, the frame loop and the compositor. Visible to the
// tests of the shell, to nobody else.
// Threads: UI thread only, except Loop::sig_quit, which the signal handler sets.
// Units: window coordinates, device pixels (renderer output) and logical units (window
// coordinates divided by the UI scale), as each name says; ticks in ms of platform::ticks_ms.
// Failure: stages that can fail return false or null after logging.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct Settings;
namespace gfx {
struct Canvas;
}
namespace ui {
struct LiveView;
}

namespace shell {

// One cairo picture of the window and its texture (device pixels).
struct Layer {
  gfx::Canvas* canvas = nullptr;
  SDL_Texture* texture = nullptr;
  int w = 0, h = 0;
  bool valid = false;
};

constexpr int kNoWantedPos = -100000;

// The window and its renderer: the SDL handles, the blend mode the renderer composes with, the
// cursors, the position fix and the geometry save that follow moves, and the scales of the last
// resize. UI thread only; set up by run_gui, handles null again after shut-down.
struct Window {
  SDL_Window* win = nullptr;
  SDL_Renderer* ren = nullptr;
  SDL_BlendMode premul = SDL_BLENDMODE_BLEND;
  SDL_Cursor* cursors[5] = {};
  int cursor_current = -1;
  int pos_want_x = kNoWantedPos, pos_want_y = kNoWantedPos, pos_req_x = 0, pos_req_y = 0;
  uint64_t pos_check_due = 0;
  int pos_tries = 0;
  uint64_t geom_save_due = 0;
  bool gpu_lost = false;
  float view[3] = {1, 0, 0};  // UI scale, logical width, logical height
  double scale = 1.0;         // device pixels per window coordinate
  double k = 1.0;             // device pixels per logical unit
};

// The frame loop's run state. UI thread, except sig_quit, which the signal handler sets: the
// record is constant-initialised, so the flag is there before any signal can arrive, and the
// handler stores to it directly (a lock-free atomic, no initialisation at signal time).
struct Loop {
  std::atomic<bool> sig_quit{false};
  bool running = true;
  uint64_t start_tick = 0;  // ticks at run_gui, for the first frame's log line
  uint64_t paint_t0 = 0;    // performance counter at the frame's cairo repaint (ORVL_PERF)
};

// The compositor's cached pictures: the base and the overlay layer. UI thread only. (The
// textures of live primitives are cached inside app_sdl_compose.cpp.)
struct Compositor {
  Layer base, over;
};

// The one record of each: static storage, valid for the whole run.
Window& window();
Loop& loop();
Compositor& compositor();

// ---- start-up, renderer, shut-down (app_sdl.cpp) ----
struct Bounds {
  int x = 0, y = 0, w = 0, h = 0;
  bool ok = true;  // false: this display's usable area could not be read
};
struct Geometry {
  int x = 0, y = 0, w = 0, h = 0;
  int want_x = kNoWantedPos, want_y = kNoWantedPos;
};
// Where the window opens: display 0's usable area (preset 1600 x 900 when unreadable) gives the
// default; a saved size that lies on one of displays is kept.
Geometry initial_geometry(const Bounds& display0, const std::vector<Bounds>& displays, const Settings& s);
SDL_Renderer* create_renderer();
// The premultiplied-alpha blend mode, or straight alpha when the renderer refuses it.
SDL_BlendMode premul_mode(SDL_Renderer* r);
std::vector<std::string> graphics_lines(const SDL_RendererInfo& info);
void position_fix(uint64_t now);
// Window geometry into the settings; written to the file when save is set.
void geometry_save(bool save);
// False when no new renderer could be made.
bool renderer_reset();

// ---- X11 (app_sdl_x11.cpp) ----
// The window's X11 id; false when it is not an X11 window.
bool x11_window_id(unsigned long* id);
void install_x11_error_guard();
bool x11_true_pos(int* x, int* y);
// The socket of the window's X connection; -1 when it is not an X11 window.
int x11_connection_fd();

// ---- events and frame loop (app_sdl_events.cpp, app_sdl_loop.cpp) ----
int key_code(SDL_Keycode key);
int key_mods(uint16_t kmod);
int mouse_button(uint8_t button);
// Whole wheel steps, turned back for devices that report flipped (natural) scrolling.
void wheel_steps(const SDL_MouseWheelEvent& w, float* dx, float* dy);
// Whether a key passes, given whether the press is an automatic repeat.
bool key_passes(int code, bool repeat);
void handle(const SDL_Event& e);
void update_scale();
void frame_loop();
// Paints the base layer of a window of lw x lh logical pixels at the renderer's output size and
// uploads it.
void repaint_base(int lw, int lh);

// ---- compositor (app_sdl_compose.cpp) ----
void layer_size(Layer& layer, int w, int h, bool opaque);
void layer_free(Layer& layer);
// Uploads a layer's pixels (un-premultiplied when the renderer blends straight alpha).
void layer_upload(Layer& layer);
void clear_cache();
size_t cache_size();
std::string cache_key(const char* name, int integer, float w, float h, unsigned value);
void compose();
// The overlay layer and the top dialog's primitives above it, when the overlay holds something.
void draw_overlay_layer();
void draw_live(const ui::LiveView& v, bool lanes);
void draw_fills_lines(const ui::LiveView& v);
void draw_columns_texts(const ui::LiveView& v);
void copy_part(SDL_Texture* t, float sx, float sy, float w, float h, float x, float y);
void paint_wave_tex(uint32_t colour, bool rms, float h);
// Premultiplied ARGB to straight ARGB, in place.
void unpremultiply(uint32_t* pixels, int w, int h, int stride_bytes);
bool perf_on();
void perf_note(bool repainted, uint64_t t0);

}  // namespace shell
