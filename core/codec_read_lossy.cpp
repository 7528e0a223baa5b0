// Ogg Vorbis (vorbisfile), Opus (opusfile) and MP3 (libmpg123) reading.
#include <mpg123.h>
#include <opus/opusfile.h>
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-variable"  // the header's unused callback sets
#include <vorbis/vorbisfile.h>
#pragma GCC diagnostic pop

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "core/codec.h"
#include "core/codec_internal_read.h"
#include "core/codec_sink.h"

namespace codec {

namespace {

constexpr int kVorbisFrames = 4096;
constexpr int kOpusBuffer = 23040;  // floats: 240 ms of stereo at 48 kHz
constexpr int kOpusRate = 48000;
constexpr int kHole = -3;  // OV_HOLE and OP_HOLE

struct VorbisCloser {
  void operator()(OggVorbis_File* vf) const { ov_clear(vf); }
};

int opus_read(void* stream, unsigned char* buffer, int bytes) {
  if (bytes <= 0) return 0;
  const size_t n = std::fread(buffer, 1, static_cast<size_t>(bytes), static_cast<FILE*>(stream));
  return n == 0 && std::ferror(static_cast<FILE*>(stream)) ? -1 : static_cast<int>(n);
}
int opus_seek(void* stream, opus_int64 offset, int origin) {
  return fseeko(static_cast<FILE*>(stream), static_cast<off_t>(offset), origin);
}
opus_int64 opus_tell(void* stream) { return ftello(static_cast<FILE*>(stream)); }
int opus_close(void* stream) { return std::fclose(static_cast<FILE*>(stream)); }

struct OpusCloser {
  void operator()(OggOpusFile* of) const { op_free(of); }
};

struct Mpg123Closer {
  void operator()(mpg123_handle* mh) const {
    mpg123_close(mh);
    mpg123_delete(mh);
  }
};

// Lets libmpg123 give 16-bit samples at any rate, with the channel counts in `channels`.
void allow_formats(mpg123_handle* mh, int channels) {
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  mpg123_format_none(mh);
  for (size_t i = 0; i < count; ++i) mpg123_format(mh, rates[i], channels, MPG123_ENC_SIGNED_16);
}

int64_t be32(const uint8_t* p) {
  return int64_t{p[0]} << 24 | int64_t{p[1]} << 16 | int64_t{p[2]} << 8 | p[3];
}

constexpr int64_t kLongestOggPage = 27 + 255 + 255 * 255;

// True when the file ends with a whole Ogg page that closes its stream. A cut file ends inside a
// page, or after a whole page that does not close it; the decoders pass over both in silence.
bool ogg_ends_closed(const std::string& path) {
  io::FileGuard f(std::fopen(path.c_str(), "rb"));
  if (!f || fseeko(f.get(), 0, SEEK_END) != 0) return false;
  const int64_t size = ftello(f.get());
  const int64_t start = size > kLongestOggPage ? size - kLongestOggPage : 0;
  std::vector<uint8_t> tail(static_cast<size_t>(size > start ? size - start : 0));
  if (tail.empty() || fseeko(f.get(), start, SEEK_SET) != 0 ||
      std::fread(tail.data(), 1, tail.size(), f.get()) != tail.size())
    return false;
  const size_t n = tail.size();
  for (size_t p = n >= 27 ? n - 27 + 1 : 0; p-- > 0;) {
    if (std::memcmp(&tail[p], "OggS", 4) != 0 || tail[p + 4] != 0) continue;
    const size_t segments = tail[p + 26];
    if (p + 27 + segments > n) continue;
    size_t length = 27 + segments;
    for (size_t i = 0; i < segments; ++i) length += tail[p + 27 + i];
    if (p + length == n) return (tail[p + 5] & 0x04) != 0;  // end-of-stream flag
  }
  return false;
}

// The frame count that the file's first MPEG frame names when it is a Xing, Info or VBRI frame;
// 0 without one, when the decoder's length is only an estimate from the file size.
int64_t mp3_counted_frames(const std::string& path) {
  io::FileGuard f(std::fopen(path.c_str(), "rb"));
  if (!f) return 0;
  uint8_t head[4096];
  const int64_t skip = id3_length(head, std::fread(head, 1, 10, f.get()));
  if (fseeko(f.get(), skip, SEEK_SET) != 0) return 0;
  const size_t n = std::fread(head, 1, sizeof head, f.get());
  const int64_t at = mp3_frame_offset(head, n);
  if (at < 0) return 0;
  const size_t p = static_cast<size_t>(at);
  const bool mpeg1 = ((head[p + 1] >> 3) & 3) == 3;
  const bool mono = (head[p + 3] >> 6) == 3;
  const size_t xing = p + 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
  if (xing + 12 <= n && (std::memcmp(&head[xing], "Xing", 4) == 0 || std::memcmp(&head[xing], "Info", 4) == 0))
    return (head[xing + 7] & 0x01) ? be32(&head[xing + 8]) : 0;  // the flags' frame-count bit
  const size_t vbri = p + 4 + 32;
  if (vbri + 18 <= n && std::memcmp(&head[vbri], "VBRI", 4) == 0) return be32(&head[vbri + 14]);
  return 0;
}

}  // namespace

Status load_vorbis(const std::string& path, Audio* audio, SourceInfo* info, std::string* error,
                   const Progress& progress) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *error = fail("err.read", "fopen");
    return failed;
  }
  OggVorbis_File vf;
  if (ov_open_callbacks(f, &vf, nullptr, 0, OV_CALLBACKS_DEFAULT) != 0) {
    std::fclose(f);
    *error = fail("err.decode", "vorbisfile");
    return failed;
  }
  std::unique_ptr<OggVorbis_File, VorbisCloser> open(&vf);  // ov_clear closes the file
  // vorbisfile 1.3.7 starts a chained file in its second link when the first link's audio fits
  // in one page, dropping the first link; reading from byte 0 takes every link.
  if (ov_streams(&vf) > 1) ov_raw_seek(&vf, 0);
  const vorbis_info* first = ov_info(&vf, -1);
  if (!first || first->channels <= 0) {
    *error = fail("err.format", "vorbis_info");
    return failed;
  }
  const int channels = first->channels;
  info->format = Format::vorbis;
  info->channels = channels;
  const int64_t expected = ov_pcm_total(&vf, -1);
  Sink sink;
  sink.audio = audio;
  sink.begin(channels, static_cast<int>(first->rate), true,
             bounded_frames(expected, file_bytes(path) * kReserveFramesPerByte), 0);
  std::vector<float> block;
  int64_t done = 0;
  for (;;) {
    float** pcm = nullptr;
    int stream = -1;
    const long n = ov_read_float(&vf, &pcm, kVorbisFrames, &stream);
    if (n == kHole) {
      info->damaged = true;  // pages are missing here
      continue;
    }
    if (n < 0) {
      *error = fail("err.decode", "ov_read_float");
      return failed;
    }
    if (n == 0) break;
    const vorbis_info* vi = ov_info(&vf, stream);
    if (!vi) vi = first;
    if (vi->channels != channels) continue;  // a chained stream of another shape is left out
    block.resize(static_cast<size_t>(n) * channels);
    for (long i = 0; i < n; ++i)
      for (int c = 0; c < channels; ++c) block[i * channels + c] = pcm[c][i];
    sink.push(block.data(), n);
    done += n;
    if (!report_progress(progress, done, expected)) return cancelled;
  }
  if (!ogg_ends_closed(path)) info->damaged = true;
  return finish_read(done, error);
}

Status load_opus(const std::string& path, Audio* audio, SourceInfo* info, std::string* error,
                 const Progress& progress) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *error = fail("err.read", "fopen");
    return failed;
  }
  const OpusFileCallbacks callbacks{opus_read, opus_seek, opus_tell, opus_close};
  int code = 0;
  std::unique_ptr<OggOpusFile, OpusCloser> of(op_open_callbacks(f, &callbacks, nullptr, 0, &code));
  if (!of) {
    std::fclose(f);
    *error = fail("err.decode", "opusfile " + std::to_string(code));
    return failed;
  }
  const int channels = op_channel_count(of.get(), -1);
  info->format = Format::opus;
  info->channels = channels;
  const bool mono = channels == 1;
  const int64_t expected = op_pcm_total(of.get(), -1);
  Sink sink;
  sink.audio = audio;
  sink.begin(mono ? 1 : 2, kOpusRate, true,
             bounded_frames(expected, file_bytes(path) * kReserveFramesPerByte), 0);
  // Every link is read through the stereo downmix, so that a chain whose links differ in channel
  // count keeps one shape; a mono result is the mean of the pair, which for a mono link is exactly
  // its own samples.
  std::vector<float> buffer(kOpusBuffer, 0.0f);
  int64_t done = 0;
  for (;;) {
    const int n = op_read_float_stereo(of.get(), buffer.data(), kOpusBuffer);
    if (n == kHole) {
      info->damaged = true;  // pages are missing here
      continue;
    }
    if (n < 0) {
      *error = fail("err.decode", "op_read " + std::to_string(n));
      return failed;
    }
    if (n == 0) break;
    if (mono)
      for (int i = 0; i < n; ++i) buffer[i] = (buffer[2 * i] + buffer[2 * i + 1]) * 0.5f;
    sink.push(buffer.data(), n);
    done += n;
    if (!report_progress(progress, done, expected)) return cancelled;
  }
  if (!ogg_ends_closed(path)) info->damaged = true;
  return finish_read(done, error);
}

Status load_mp3(const std::string& path, Audio* audio, SourceInfo* info, std::string* error,
                const Progress& progress) {
  static std::once_flag init;
  std::call_once(init, [] { mpg123_init(); });
  int code = MPG123_OK;
  std::unique_ptr<mpg123_handle, Mpg123Closer> mh(mpg123_new(nullptr, &code));
  if (!mh) {
    if (code == MPG123_OUT_OF_MEM) throw std::bad_alloc();
    *error = fail("err.decode", "libmpg123");
    return failed;
  }
  mpg123_param(mh.get(), MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
  allow_formats(mh.get(), MPG123_MONO | MPG123_STEREO);
  long rate = 0;
  int channels = 0, encoding = 0;
  // Before the scan the length comes from the Xing or VBRI frame count, after it from the frames
  // that are there.
  const int64_t counted = mp3_counted_frames(path);
  if (mpg123_open(mh.get(), path.c_str()) != MPG123_OK) {
    *error = fail("err.decode", "libmpg123");
    return failed;
  }
  const off_t announced = mpg123_length(mh.get());
  if (mpg123_scan(mh.get()) != MPG123_OK ||
      mpg123_getformat(mh.get(), &rate, &channels, &encoding) != MPG123_OK || channels < 1 ||
      channels > 2 || encoding != MPG123_ENC_SIGNED_16) {
    *error = fail("err.decode", "libmpg123");
    return failed;
  }
  // Keep the first frame's channel count for the whole file; libmpg123 converts later frames.
  allow_formats(mh.get(), channels == 1 ? MPG123_MONO : MPG123_STEREO);
  info->format = Format::mp3;
  info->channels = channels;
  const off_t length = mpg123_length(mh.get());
  const int64_t expected = length > 0 ? static_cast<int64_t>(length) : 0;
  if (counted > 0) info->frames_announced = announced > 0 ? static_cast<int64_t>(announced) : 0;
  // Fewer MPEG frames than counted: the end is missing, even where the decoder, lacking the last
  // frame to trim its padding from, gives as many samples as announced.
  if (counted > 0 && mpg123_framelength(mh.get()) < counted) info->damaged = true;
  Sink sink;
  sink.audio = audio;
  sink.begin(channels, static_cast<int>(rate), false,
             bounded_frames(expected, file_bytes(path) * kReserveFramesPerByte), 0);
  const size_t samples = static_cast<size_t>(channels) * kBlockFrames;
  std::vector<int16_t> pcm(samples);
  std::vector<float> block(samples);
  int64_t done = 0;
  for (;;) {
    size_t bytes = 0;
    const int r = mpg123_read(mh.get(), pcm.data(), samples * sizeof(int16_t), &bytes);
    const size_t frames = bytes / (sizeof(int16_t) * static_cast<size_t>(channels));
    if (frames > 0) {
      for (size_t i = 0; i < frames * channels; ++i) block[i] = pcm[i] * (1.0f / 32768.0f);
      sink.push(block.data(), static_cast<int64_t>(frames));
      done += static_cast<int64_t>(frames);
      if (!report_progress(progress, done, expected)) return cancelled;
    }
    if (r == MPG123_NEW_FORMAT) continue;
    if (r != MPG123_OK && r != MPG123_DONE) info->damaged = true;
    if (r != MPG123_OK || frames == 0) break;  // the end, or nothing more that decodes
  }
  return finish_read(done, error);
}

}  // namespace codec
