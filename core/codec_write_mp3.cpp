// The MP3 writer: LAME through the run-time loaded function table, never linked. Float samples go
// to the encoder unchanged as separate left and right arrays.
#include <algorithm>
#include <vector>

#include "core/codec.h"
#include "core/codec_write_internal.h"
#include "core/lame_dl.h"

namespace codec {
namespace {

constexpr int kMp3BlockFrames = 8192;
constexpr int kOutputBytes = 17440;  // 1.25 x 8192 + 7200, LAME's bound for one block
constexpr int kTagBytes = 2880;

// Releases the encoder handle when the writer leaves by an exception.
struct LameGuard {
  const lame::Api* api;
  lame::lame_t handle;
  ~LameGuard() {
    if (handle) api->lame_close(handle);
  }
  void close() {
    api->lame_close(handle);
    handle = nullptr;
  }
};

bool write_all(FILE* file, const unsigned char* data, size_t length) {
  return std::fwrite(data, 1, length, file) == length;
}

}  // namespace

Mp3Rate mp3_rate(int kbps, bool vbr) {
  if (!vbr) return {0, std::clamp(kbps, 32, 320)};
  struct Step {
    int from;
    int level;
  };
  static constexpr Step kLevels[] = {{245, 0}, {225, 1}, {190, 2}, {175, 3}, {165, 4},
                                     {130, 5}, {115, 6}, {100, 7}, {85, 8}};
  for (const Step& step : kLevels)
    if (kbps >= step.from) return {4, step.level};
  return {4, 9};
}

Status save_mp3(const std::string& path, const Audio& audio, const ExportOptions& options,
                std::string* error, const Progress& progress) {
  const lame::Api* api = lame::api();
  if (!api) {
    *error = fail("err.no_lame", "libmp3lame.so.0");
    return failed;
  }
  const int channels = static_cast<int>(audio.channels.size());
  const int64_t frames = static_cast<int64_t>(audio.channels[0].size());
  std::vector<unsigned char> output(kOutputBytes, 0);
  std::vector<unsigned char> tag(kTagBytes, 0);

  LameGuard lame{api, api->lame_init()};
  if (!lame.handle) {
    *error = fail("err.write", "lame_init");
    return failed;
  }
  api->lame_set_num_channels(lame.handle, channels);
  api->lame_set_in_samplerate(lame.handle, audio.rate);
  api->lame_set_mode(lame.handle, channels == 1 ? 3 : 1);
  api->lame_set_quality(lame.handle, 2);
  const Mp3Rate rate = mp3_rate(options.kbps, options.mp3_vbr);
  api->lame_set_VBR(lame.handle, rate.vbr_mode);
  if (rate.vbr_mode == 0)
    api->lame_set_brate(lame.handle, rate.value);
  else
    api->lame_set_VBR_q(lame.handle, rate.value);
  if (api->lame_init_params(lame.handle) < 0) {
    *error = fail("err.rate_unsupported", "lame_init_params");
    return failed;
  }

  io::FileGuard file(std::fopen(path.c_str(), "w+b"));
  if (!file) {
    *error = fail("err.write", "fopen");
    return failed;
  }

  const float* left = audio.channels[0].data();
  const float* right = channels == 2 ? audio.channels[1].data() : left;
  bool good = true;
  bool cancel = false;
  for (int64_t off = 0; off < frames && good && !cancel; off += kMp3BlockFrames) {
    const int n = static_cast<int>(std::min<int64_t>(frames - off, kMp3BlockFrames));
    const int r = api->lame_encode_buffer_ieee_float(lame.handle, left + off, right + off, n,
                                                     output.data(), kOutputBytes);
    good = r >= 0 && write_all(file.get(), output.data(), static_cast<size_t>(r));
    if (good) cancel = !report_progress(progress, off + n, frames);
  }
  if (good && !cancel) {
    const int r = api->lame_encode_flush(lame.handle, output.data(), kOutputBytes);
    good = r >= 0 && write_all(file.get(), output.data(), static_cast<size_t>(r));
  }
  if (good && !cancel && api->lame_get_lametag_frame) {
    // The tag frame carries the final frame count and seek table; it replaces the placeholder
    // frame LAME wrote first.
    const size_t len = api->lame_get_lametag_frame(lame.handle, tag.data(), kTagBytes);
    if (len >= 1 && len <= static_cast<size_t>(kTagBytes) && fseeko(file.get(), 0, SEEK_SET) == 0)
      good = write_all(file.get(), tag.data(), len);
  }
  lame.close();
  return close_encoded(file.release(), cancel, good, "lame_encode", error);
}

}  // namespace codec
