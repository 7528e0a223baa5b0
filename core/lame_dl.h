// lame: run-time loader of the MP3 encoder library (libmp3lame), which is never linked.
// Loaded once per process on the first call from any thread; the handle is never closed.
// ORVL_NO_LAME beginning with "1" keeps it unloaded.
#pragma once

#include <string>

namespace lame {

struct lame_global_flags;
using lame_t = lame_global_flags*;

// The library's functions, in slot order; each pointer has the library's own signature.
struct Api {
  lame_t (*lame_init)();
  int (*lame_set_num_channels)(lame_t, int);
  int (*lame_set_in_samplerate)(lame_t, int);
  int (*lame_set_brate)(lame_t, int);
  int (*lame_set_mode)(lame_t, int);
  int (*lame_set_quality)(lame_t, int);
  int (*lame_set_VBR)(lame_t, int);
  int (*lame_set_VBR_q)(lame_t, int);
  int (*lame_init_params)(lame_t);
  int (*lame_encode_buffer_ieee_float)(lame_t, const float*, const float*, int, unsigned char*, int);
  int (*lame_encode_flush)(lame_t, unsigned char*, int);
  size_t (*lame_get_lametag_frame)(lame_t, unsigned char*, size_t);  // optional: may be null
  int (*lame_close)(lame_t);
  const char* (*get_lame_version)();
};

// The table when every required symbol was found, else null.
const Api* api();
// get_lame_version() of the loaded library, or "".
std::string version();

}  // namespace lame
