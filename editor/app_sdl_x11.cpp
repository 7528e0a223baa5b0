// X11 guards, reached through libX11 loaded at run time: protocol errors never end the program, a
// lost connection ends it cleanly, and the window's true position as the X server sees it.
#include <dlfcn.h>
#include <unistd.h>

#include "core/logger.h"
#include "editor/app_sdl_internal.h"
#include "editor/ui_core.h"
#include "sound/audio_pulse.h"

// Last: the window-system header brings the X11 macros (Status, None, Bool ...).
#include <SDL_syswm.h>

namespace shell {

namespace {

constexpr int kLoggedErrors = 10;

// The few Xlib types the handlers see, as the protocol defines them.
struct XErrorEventView {
  int type;
  void* display;
  unsigned long resourceid;
  unsigned long serial;
  unsigned char error_code;
  unsigned char request_code;
  unsigned char minor_code;
};
using XErrorHandler = int (*)(void*, XErrorEventView*);
using XIOErrorHandler = int (*)(void*);
using XSetErrorHandlerFn = XErrorHandler (*)(XErrorHandler);
using XSetIOErrorHandlerFn = XIOErrorHandler (*)(XIOErrorHandler);
using XDefaultRootWindowFn = unsigned long (*)(void*);
using XTranslateCoordinatesFn = int (*)(void*, unsigned long, unsigned long, int, int, int*, int*, unsigned long*);
using XConnectionNumberFn = int (*)(void*);

void* x11_library() {
  static void* lib = dlopen("libX11.so.6", RTLD_LAZY);
  return lib;
}

int on_x_error(void*, XErrorEventView* e) {
  static int n = 0;
  if (!e) return 0;
  if (++n <= kLoggedErrors)
    logger::warn("X11 error " + std::to_string(e->error_code) + " (request " + std::to_string(e->request_code) +
                 ") ignored");
  return 0;
}

// The X library ends the process after this handler returns, from inside a call on the UI
// thread. Ending here instead, after the job is joined and the sound threads stopped, leaves no
// joinable thread for the exit-time destructors and no crash report for a plain disconnect.
int on_x_io_error(void*) {
  logger::warn("X connection lost - shutting down");
  ui::shutdown();
  audio::shutdown();
  logger::shutdown();
  _exit(1);
}

bool x11_window(SDL_SysWMinfo* info) {
  if (!window().win) return false;
  SDL_VERSION(&info->version);
  return SDL_GetWindowWMInfo(window().win, info) && info->subsystem == SDL_SYSWM_X11;
}

}  // namespace

bool x11_window_id(unsigned long* id) {
  SDL_SysWMinfo info;
  if (!x11_window(&info)) return false;
  *id = static_cast<unsigned long>(info.info.x11.window);
  return true;
}

void install_x11_error_guard() {
  void* lib = x11_library();
  if (!lib) return;
  if (auto set = reinterpret_cast<XSetErrorHandlerFn>(dlsym(lib, "XSetErrorHandler"))) set(&on_x_error);
  if (auto set = reinterpret_cast<XSetIOErrorHandlerFn>(dlsym(lib, "XSetIOErrorHandler"))) set(&on_x_io_error);
}

bool x11_true_pos(int* x, int* y) {
  SDL_SysWMinfo info;
  if (!x11_window(&info)) return false;
  static void* lib = dlopen("libX11.so.6", RTLD_LAZY);
  if (!lib) return false;
  static auto translate = reinterpret_cast<XTranslateCoordinatesFn>(dlsym(lib, "XTranslateCoordinates"));
  static auto root = reinterpret_cast<XDefaultRootWindowFn>(dlsym(lib, "XDefaultRootWindow"));
  if (!translate || !root) return false;
  void* display = info.info.x11.display;
  unsigned long child = 0;
  return translate(display, info.info.x11.window, root(display), 0, 0, x, y, &child) != 0;
}

int x11_connection_fd() {
  SDL_SysWMinfo info;
  void* lib = x11_library();
  if (!lib || !x11_window(&info)) return -1;
  auto number = reinterpret_cast<XConnectionNumberFn>(dlsym(lib, "XConnectionNumber"));
  return number ? number(info.info.x11.display) : -1;
}

}  // namespace shell
