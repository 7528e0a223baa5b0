// The window's life: SDL and the window up, the renderer with its blend mode, the signal and X11
// guards, the saved geometry with its position fix, the frame loop, and everything taken down
// again in order.
#include "editor/app_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/logger.h"
#include "editor/app_sdl_internal.h"
#include "editor/platform.h"
#include "editor/ui_core.h"
#include "editor/ui_session.h"
#include "settings/settings.h"
#include "toolkit/gfx_canvas.h"
#include "toolkit/gfx_cairo.h"
#include "toolkit/ui_draw.h"

namespace shell {

namespace {

constexpr int kMinW = 900, kMinH = 560;
constexpr int kMaxPosTries = 5;
constexpr uint64_t kFirstPosCheckMs = 400, kNextPosCheckMs = 300;
constexpr int kIconSize = 64;

GraphicsReport g_graphics_report = nullptr;
Settings* g_settings = nullptr;
// Constant-initialised, so complete before main: a signal at any time finds the flag.
constinit Window g_window;
constinit Loop g_loop;
constinit Compositor g_compositor;
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler's flag must be lock-free");

void on_signal(int) { g_loop.sig_quit.store(true); }

std::string version_text(const SDL_version& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

void prepare_signals_and_hints() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  std::signal(SIGTERM, on_signal);
  std::signal(SIGINT, on_signal);
  setenv("SDL_VIDEO_X11_WMCLASS", "orvantel", 0);
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // SDL's X11 driver converts the text of a key lookup made without the input method (every key
  // release among them) from Latin-1 to UTF-8. Xlib hands out that text in the charset of the
  // locale its keyboard was loaded in, which is UTF-8 on a current desktop, and converting it
  // a second time overruns SDL's buffer. Xlib is told to give Latin-1 there, as SDL expects;
  // typed text still arrives as UTF-8.
  setenv("_XKB_CHARSET", "ISO8859-1", 1);
}

bool init_video() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  const char* display = std::getenv("DISPLAY");
  if (!driver && display && *display) {
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      logger::warn(std::string("X11 not reachable (") + SDL_GetError() + "), trying the SDL default");
      unsetenv("SDL_VIDEODRIVER");
      SDL_Quit();
    }
  } else {
    SDL_Init(SDL_INIT_VIDEO);
  }
  if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_Init(SDL_INIT_VIDEO) != 0) {
    logger::error(std::string("SDL_Init: ") + SDL_GetError());
    return false;
  }
  return true;
}

Geometry window_geometry() {
  Bounds d0{0, 0, 1600, 900, true};
  SDL_Rect r;
  if (SDL_GetDisplayUsableBounds(0, &r) == 0) d0 = {r.x, r.y, r.w, r.h, true};
  std::vector<Bounds> displays;
  for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
    if (SDL_GetDisplayUsableBounds(i, &r) == 0)
      displays.push_back({r.x, r.y, r.w, r.h, true});
    else
      displays.push_back({0, 0, 0, 0, false});
  }
  return initial_geometry(d0, displays, *g_settings);
}

// Straight alpha for SDL's icon surface: cairo's pixels are premultiplied.
void set_window_icon() {
  gfx::Canvas* c = gfx::canvas_new(kIconSize, kIconSize, 1.0);
  if (!c) return;
  gfx::canvas_begin(c);
  ui::paint_logo(kIconSize);
  gfx::canvas_end(c);
  unpremultiply(gfx::canvas_pixels(c), kIconSize, kIconSize, gfx::canvas_stride(c));
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(gfx::canvas_pixels(c), kIconSize, kIconSize, 32,
                                                      gfx::canvas_stride(c), SDL_PIXELFORMAT_ARGB8888);
  if (s) {
    SDL_SetWindowIcon(window().win, s);
    SDL_FreeSurface(s);
  }
  gfx::canvas_free(c);
}

// The file chooser makes its dialogs children of this window; an inherited value would name
// another program's window, so it is removed when this window has no X11 id.
void publish_parent_window() {
  unsigned long id = 0;
  if (x11_window_id(&id)) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "x11:%lx", id);
    setenv("ORVL_PARENT_WINDOW", buf, 1);
  } else {
    unsetenv("ORVL_PARENT_WINDOW");
  }
}

void make_cursors() {
  const SDL_SystemCursor ids[5] = {SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_HAND, SDL_SYSTEM_CURSOR_IBEAM,
                                   SDL_SYSTEM_CURSOR_SIZEWE, SDL_SYSTEM_CURSOR_SIZEALL};
  for (int i = 0; i < 5; ++i) window().cursors[i] = SDL_CreateSystemCursor(ids[i]);
}

void window_position(int* x, int* y) {
  if (!x11_true_pos(x, y)) SDL_GetWindowPosition(window().win, x, y);
}

void free_layers_and_cursors() {
  clear_cache();
  layer_free(compositor().base);
  layer_free(compositor().over);
  for (SDL_Cursor*& c : window().cursors) {
    if (c) SDL_FreeCursor(c);
    c = nullptr;
  }
}

// Start-up up to the shown window; false (after logging) when the graphical environment is missing.
bool start_window() {
  Window& w = window();
  if (!init_video()) return false;
  const Geometry g = window_geometry();
  w.pos_want_x = g.want_x;
  w.pos_want_y = g.want_y;
  w.win = SDL_CreateWindow("Orvantel", g.x, g.y, g.w, g.h,
                           SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!w.win) {
    logger::error(std::string("SDL_CreateWindow: ") + SDL_GetError());
    SDL_Quit();
    return false;
  }
  SDL_SetWindowMinimumSize(w.win, kMinW, kMinH);
  w.ren = create_renderer();
  if (!w.ren) {
    SDL_DestroyWindow(w.win);
    w.win = nullptr;
    SDL_Quit();
    return false;
  }
  // Before the font library starts its loader thread: setenv may move the environment under a
  // getenv running there.
  publish_parent_window();
  if (!gfx::init(nullptr)) {
    logger::error("Cairo/Pango not available");
    SDL_DestroyRenderer(w.ren);
    SDL_DestroyWindow(w.win);
    w.ren = nullptr;
    w.win = nullptr;
    SDL_Quit();
    return false;
  }
  make_cursors();
  set_window_icon();
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  SDL_StartTextInput();
  SDL_ShowWindow(w.win);
  // Mapping the window rewrites its X11 size hints without the minimum, so window managers would
  // let it shrink below what the layout needs: set it again on the shown window.
  SDL_SetWindowMinimumSize(w.win, kMinW, kMinH);
  unsigned long x11_id = 0;
  if (x11_window_id(&x11_id)) install_x11_error_guard();
  w.pos_req_x = g.x;
  w.pos_req_y = g.y;
  if (w.pos_want_x > kNoWantedPos) w.pos_check_due = platform::ticks_ms() + kFirstPosCheckMs;
  if (g_settings->win_max) SDL_MaximizeWindow(w.win);
  return true;
}

void shut_down() {
  Window& w = window();
  geometry_save(false);
  ui::persist();
  ui::shutdown();
  free_layers_and_cursors();
  gfx::shutdown();
  SDL_DestroyRenderer(w.ren);
  SDL_DestroyWindow(w.win);
  w.ren = nullptr;
  w.win = nullptr;
  SDL_Quit();
}

}  // namespace

Window& window() { return g_window; }
Loop& loop() { return g_loop; }
Compositor& compositor() { return g_compositor; }

Geometry initial_geometry(const Bounds& d0, const std::vector<Bounds>& displays, const Settings& s) {
  Geometry g;
  g.w = std::min(std::max(static_cast<int>(d0.w * 0.72), 960), d0.w - 20);
  g.h = std::min(std::max(static_cast<int>(d0.h * 0.78), 600), d0.h - 80);
  g.x = d0.x + (d0.w - g.w) / 2;
  g.y = d0.y + (d0.h - g.h) / 2;
  if (s.win_w <= 799 || s.win_h <= 499) return g;
  for (const Bounds& b : displays) {
    if (!b.ok) continue;
    const int cw = std::min(s.win_w, b.w);
    const int mid = s.win_x + cw / 2;
    if (b.x <= mid && mid < b.x + b.w && s.win_y + 10 >= b.y && s.win_y < b.y + b.h) {
      g.w = cw;
      g.h = std::min(s.win_h, b.h);
      if (s.win_x != -1) {
        g.x = g.want_x = s.win_x;
        g.y = g.want_y = s.win_y;
      }
      return g;
    }
  }
  g.w = std::min(s.win_w, d0.w);
  g.h = std::min(s.win_h, d0.h);
  return g;
}

SDL_Renderer* create_renderer() {
  std::string names;
  for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
    SDL_RendererInfo ri;
    if (SDL_GetRenderDriverInfo(i, &ri) == 0 && ri.name) names += (names.empty() ? "" : ", ") + std::string(ri.name);
  }
  logger::info("Renderers available: " + names);
  SDL_Renderer* r = SDL_CreateRenderer(window().win, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!r) r = SDL_CreateRenderer(window().win, -1, SDL_RENDERER_SOFTWARE);
  if (!r) {
    logger::error(std::string("SDL_CreateRenderer: ") + SDL_GetError());
    return nullptr;
  }
  SDL_RendererInfo info;
  std::memset(&info, 0, sizeof info);
  SDL_GetRendererInfo(r, &info);
  const char* video = SDL_GetCurrentVideoDriver();
  logger::info(std::string("Video: ") + (video ? video : "?") + ", Renderer " + (info.name ? info.name : "?") +
               ((info.flags & SDL_RENDERER_ACCELERATED) ? " (accelerated)" : " (software!)"));
  window().premul = premul_mode(r);
  window().ren = r;
  const std::vector<std::string> lines = graphics_lines(info);
  for (const std::string& l : lines) logger::info(l);
  if (g_graphics_report) g_graphics_report(lines);
  return r;
}

SDL_BlendMode premul_mode(SDL_Renderer* r) {
  SDL_BlendMode mode = SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
                                                  SDL_BLENDOPERATION_ADD, SDL_BLENDFACTOR_ONE,
                                                  SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD);
  if (SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 1, 1)) {
    if (SDL_SetTextureBlendMode(t, mode) != 0) mode = SDL_BLENDMODE_BLEND;
    SDL_DestroyTexture(t);
  }
  return mode;
}

std::vector<std::string> graphics_lines(const SDL_RendererInfo& info) {
  std::vector<std::string> lines;
  SDL_version linked, built;
  SDL_GetVersion(&linked);
  SDL_VERSION(&built);
  const char* video = SDL_GetCurrentVideoDriver();
  const std::string name = info.name ? info.name : "?";
  lines.push_back("SDL " + version_text(linked) + " (built with " + version_text(built) + "), video " +
                  (video ? video : "?") + ", renderer " + name +
                  ((info.flags & SDL_RENDERER_ACCELERATED) ? " accelerated" : " software") + ", max texture " +
                  std::to_string(info.max_texture_width) + "x" + std::to_string(info.max_texture_height));
  if (name == "opengl" || name.rfind("opengles", 0) == 0) {
    using GetString = const unsigned char* (*)(unsigned);
    if (auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"))) {
      auto text = [&](unsigned e) {
        const unsigned char* s = get(e);
        return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
      };
      constexpr unsigned kVendor = 0x1F00, kRenderer = 0x1F01, kVersion = 0x1F02;
      lines.push_back("OpenGL: " + text(kRenderer) + " | " + text(kVersion) + " | " + text(kVendor));
    }
  }
  for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
    SDL_DisplayMode m;
    if (SDL_GetCurrentDisplayMode(i, &m) != 0) continue;
    float ddpi = 0;
    if (SDL_GetDisplayDPI(i, &ddpi, nullptr, nullptr) != 0) ddpi = 0;
    lines.push_back("Display " + std::to_string(i) + ": " + std::to_string(m.w) + "x" + std::to_string(m.h) +
                    " @ " + std::to_string(m.refresh_rate) + " Hz, " + std::to_string(static_cast<int>(ddpi)) +
                    " dpi");
  }
  return lines;
}

void position_fix(uint64_t now) {
  Window& w = window();
  w.pos_check_due = 0;
  int ax = 0, ay = 0;
  window_position(&ax, &ay);
  if ((SDL_GetWindowFlags(w.win) & SDL_WINDOW_MAXIMIZED) || w.pos_want_x <= kNoWantedPos ||
      w.pos_tries >= kMaxPosTries)
    return;
  if (std::abs(ax - w.pos_want_x) <= 2 && std::abs(ay - w.pos_want_y) <= 2) return;
  w.pos_req_x += w.pos_want_x - ax;
  w.pos_req_y += w.pos_want_y - ay;
  ++w.pos_tries;
  logger::info("Window at " + std::to_string(ax) + "," + std::to_string(ay) + ", want " +
               std::to_string(w.pos_want_x) + "," + std::to_string(w.pos_want_y) + " (try " +
               std::to_string(w.pos_tries) + ")");
  SDL_SetWindowPosition(w.win, w.pos_req_x, w.pos_req_y);
  w.pos_check_due = now + kNextPosCheckMs;
}

void geometry_save(bool save) {
  Window& w = window();
  w.geom_save_due = 0;
  const uint32_t flags = SDL_GetWindowFlags(w.win);
  g_settings->win_max = (flags & SDL_WINDOW_MAXIMIZED) != 0;
  if (!(flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED))) {
    window_position(&g_settings->win_x, &g_settings->win_y);
    SDL_GetWindowSize(w.win, &g_settings->win_w, &g_settings->win_h);
  }
  if (save) settings::save(*g_settings);
}

bool renderer_reset() {
  Window& w = window();
  w.gpu_lost = false;
  logger::warn("Graphics device reset - recreating the renderer");
  clear_cache();
  layer_free(compositor().base);
  layer_free(compositor().over);
  SDL_DestroyRenderer(w.ren);
  w.ren = create_renderer();
  if (!w.ren) return false;
  w.k = 0;
  update_scale();
  return true;
}

}  // namespace shell

int run_gui(Settings* settings) {
  using namespace shell;
  loop().start_tick = platform::ticks_ms();
  g_settings = settings;
  loop().running = true;
  prepare_signals_and_hints();
  if (!start_window()) return 1;
  update_scale();
  frame_loop();
  shut_down();
  return 0;
}

void set_graphics_report(GraphicsReport report) { shell::g_graphics_report = report; }
