// app_sdl_internal: the window shell's shared state and stages, split over the app_sdl files
// (start-up and shut-down, X11 guards, event translation and frame loop, compositor, platform
// services). Visible to the tests of the shell, to nobody else.
// Threads: UI thread only, except g_sig_quit, which the signal handler sets.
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

extern Settings* g_settings;
extern SDL_Window* g_win;
extern SDL_Renderer* g_ren;
extern SDL_BlendMode g_premul;
extern SDL_Cursor* g_cursors[5];
extern int g_cursor_current;
extern std::atomic<bool> g_sig_quit;
extern bool g_running;
extern int g_pos_want_x, g_pos_want_y, g_pos_req_x, g_pos_req_y;
extern uint64_t g_pos_check_due;
extern int g_pos_tries;
extern uint64_t g_geom_save_due;
extern bool g_gpu_lost;
extern uint64_t g_start_tick;
extern Layer g_base, g_over;
extern float g_view[3];  // UI scale, logical width, logical height
extern double g_scale;   // device pixels per window coordinate
extern double g_k;       // device pixels per logical unit
extern uint64_t g_paint_t0;

constexpr int kNoWantedPos = -100000;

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
