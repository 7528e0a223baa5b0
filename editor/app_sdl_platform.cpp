// The clock, the quit request and the address opener of the window shell.
#include <SDL.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <thread>

#include "core/logger.h"
#include "editor/app_sdl_internal.h"
#include "editor/platform.h"

extern char** environ;

namespace platform {

namespace {

std::atomic<bool> g_xdg_only{false};
uint64_t (*g_test_clock)() = nullptr;

using OpenUrlFn = int (*)(const char*);

// SDL versions before 2.0.14 have no opener; it is looked up at run time, once.
OpenUrlFn sdl_open_url() {
  static const OpenUrlFn fn = [] {
    void* lib = SDL_LoadObject("libSDL2-2.0.so.0");
    return lib ? reinterpret_cast<OpenUrlFn>(SDL_LoadFunction(lib, "SDL_OpenURL")) : nullptr;
  }();
  return fn;
}

bool starts_with_nocase(const std::string& s, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i)
    if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// xdg-open from an argument vector, never through a shell. A detached thread reaps it, so the
// caller never waits for the opener and no zombie stays behind.
bool spawn_xdg_open(const std::string& uri) {
  const char* argv[] = {"xdg-open", uri.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
    return false;
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // Without a thread the child is reaped by nobody until exit; opening still worked.
  }
  return true;
}

}  // namespace

uint64_t widen_ticks(uint32_t now, uint32_t* last, uint64_t* high) {
  if (now < *last) *high += uint64_t{1} << 32;
  *last = now;
  return *high | now;
}

uint64_t ticks_ms() {
  if (g_test_clock) return g_test_clock();
  static uint32_t last = 0;
  static uint64_t high = 0;
  return widen_ticks(SDL_GetTicks(), &last, &high);
}

void quit() { shell::loop().running = false; }

bool uri_allowed(const std::string& uri) {
  if (uri.empty() || uri[0] == '-') return false;
  for (char c : uri)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return starts_with_nocase(uri, "http://") || starts_with_nocase(uri, "https://") ||
         starts_with_nocase(uri, "mailto:") || starts_with_nocase(uri, "file://");
}

void use_xdg_open_for_tests(bool on) { g_xdg_only = on; }
void set_clock_for_tests(uint64_t (*clock)()) { g_test_clock = clock; }

void open_uri(const std::string& uri) {
  const char* no_browser = std::getenv("ORVL_NO_BROWSER");
  if (no_browser && no_browser[0] == '1') {
    logger::info("Test run: not opened: " + uri);
    return;
  }
  if (!uri_allowed(uri)) {
    logger::warn("Cannot open address: " + uri);
    return;
  }
  const OpenUrlFn opener = g_xdg_only ? nullptr : sdl_open_url();
  if (opener) {
    if (opener(uri.c_str()) != 0) logger::warn("Cannot open address: " + uri);
    return;
  }
  if (!spawn_xdg_open(uri)) logger::warn("Cannot open address: " + uri);
}

}  // namespace platform
