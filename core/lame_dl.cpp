#include "core/lame_dl.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

namespace lame {
namespace {

Api g_api{};
bool g_ok = false;
std::once_flag g_once;

template <typename F>
bool find(void* handle, const char* symbol, F& slot) {
  slot = reinterpret_cast<F>(::dlsym(handle, symbol));
  return slot != nullptr;
}

void load() {
  const char* off = std::getenv("ORVL_NO_LAME");
  if (off && off[0] == '1') return;
  void* handle = ::dlopen("libmp3lame.so.0", RTLD_NOW);
  if (!handle) handle = ::dlopen("libmp3lame.so", RTLD_NOW);
  if (!handle) return;
  Api& a = g_api;
  const bool required = find(handle, "lame_init", a.lame_init) &&
                        find(handle, "lame_set_num_channels", a.lame_set_num_channels) &&
                        find(handle, "lame_set_in_samplerate", a.lame_set_in_samplerate) &&
                        find(handle, "lame_set_brate", a.lame_set_brate) &&
                        find(handle, "lame_set_mode", a.lame_set_mode) &&
                        find(handle, "lame_set_quality", a.lame_set_quality) &&
                        find(handle, "lame_set_VBR", a.lame_set_VBR) &&
                        find(handle, "lame_set_VBR_q", a.lame_set_VBR_q) &&
                        find(handle, "lame_init_params", a.lame_init_params) &&
                        find(handle, "lame_encode_buffer_ieee_float", a.lame_encode_buffer_ieee_float) &&
                        find(handle, "lame_encode_flush", a.lame_encode_flush) &&
                        find(handle, "lame_close", a.lame_close);
  g_ok = required && find(handle, "get_lame_version", a.get_lame_version);
  find(handle, "lame_get_lametag_frame", a.lame_get_lametag_frame);
  // The handle is never closed: the table stays valid for the life of the process.
}

}  // namespace

const Api* api() {
  std::call_once(g_once, load);
  return g_ok ? &g_api : nullptr;
}

std::string version() {
  std::call_once(g_once, load);
  return g_ok && g_api.get_lame_version ? std::string(g_api.get_lame_version()) : std::string();
}

}  // namespace lame
