// The FLAC, Ogg Vorbis and Opus writers over libFLAC, libvorbisenc with libogg, and libopusenc.
#include <FLAC/format.h>
#include <FLAC/stream_encoder.h>
#include <ogg/ogg.h>
#include <opusenc.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <new>
#include <vector>

#include "core/codec.h"
#include "core/codec_write_internal.h"

namespace codec {

float vorbis_base_quality(float quality) {
  if (quality < -1.0f) return -0.1f;
  if (quality > 10.0f) return 1.0f;
  return quality / 10.0f;
}

int opus_bitrate(int kbps) { return std::clamp(kbps, 6, 510) * 1000; }

// ---- FLAC ----

namespace {

struct FlacGuard {
  FLAC__StreamEncoder* encoder;
  ~FlacGuard() {
    if (encoder) FLAC__stream_encoder_delete(encoder);  // finishes it, closing its file
  }
};

}  // namespace

Status save_flac(const std::string& path, const Audio& audio, const ExportOptions& options,
                 std::string* error, const Progress& progress) {
  const unsigned bits = options.bits == 16 ? 16 : 24;
  const double scale = bits == 16 ? 32768.0 : 8388608.0;
  const int channels = static_cast<int>(audio.channels.size());
  const int64_t frames = static_cast<int64_t>(audio.channels[0].size());
  const unsigned rate = static_cast<unsigned>(audio.rate);
  std::vector<int32_t> buffer(static_cast<size_t>(kBlockFrames) * static_cast<size_t>(channels));

  // The encoder keeps to the streamable subset, which limits the rate; refuse before any file
  // is touched, as the lossy writers do.
  if (!FLAC__format_sample_rate_is_valid(rate) || !FLAC__format_sample_rate_is_subset(rate)) {
    *error = fail("err.rate_unsupported", "FLAC init");
    return failed;
  }
  FlacGuard flac{FLAC__stream_encoder_new()};
  if (!flac.encoder) {
    *error = fail("err.write", "FLAC new");
    return failed;
  }
  FLAC__stream_encoder_set_channels(flac.encoder, static_cast<unsigned>(channels));
  FLAC__stream_encoder_set_bits_per_sample(flac.encoder, bits);
  FLAC__stream_encoder_set_sample_rate(flac.encoder, rate);
  FLAC__stream_encoder_set_compression_level(
      flac.encoder, static_cast<unsigned>(std::clamp(options.flac_level, 0, 8)));
  FLAC__stream_encoder_set_total_samples_estimate(flac.encoder, static_cast<FLAC__uint64>(frames));

  FILE* file = std::fopen(path.c_str(), "w+b");
  if (!file) {
    *error = fail("err.write", "fopen");
    return failed;
  }
  // From here on the file belongs to the encoder, which closes it when finished or deleted.
  const FLAC__StreamEncoderInitStatus init =
      FLAC__stream_encoder_init_FILE(flac.encoder, file, nullptr, nullptr);
  if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    const bool rate_refused = init == FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_SAMPLE_RATE ||
                              init == FLAC__STREAM_ENCODER_INIT_STATUS_NOT_STREAMABLE;
    *error = fail(rate_refused ? "err.rate_unsupported" : "err.write", "FLAC init");
    return failed;
  }

  Dither dither;
  bool good = true;
  for (int64_t pos = 0; pos < frames; pos += kBlockFrames) {
    const int64_t n = std::min(frames - pos, kBlockFrames);
    quantize_block(audio.channels, pos, n, scale, options.dither, &dither, buffer.data());
    if (!FLAC__stream_encoder_process_interleaved(flac.encoder, buffer.data(),
                                                  static_cast<unsigned>(n))) {
      good = false;
      break;
    }
    if (!report_progress(progress, pos + n, frames)) {
      FLAC__stream_encoder_finish(flac.encoder);
      return cancelled;
    }
  }
  const bool finished = FLAC__stream_encoder_finish(flac.encoder);
  if (!good || !finished) {
    *error = fail("err.write", "FLAC process");
    return failed;
  }
  return ok;
}

// ---- Ogg Vorbis ----

namespace {

constexpr int kVorbisBlockFrames = 4096;
constexpr int kVorbisSerial = 0x5A51584B;

// The libvorbis and libogg state of one save, cleared in the library's order on every way out.
struct VorbisState {
  vorbis_info info;
  vorbis_comment comment;
  vorbis_dsp_state dsp;
  vorbis_block block;
  ogg_stream_state stream;
  bool started = false;  // comment, dsp, block and stream were initialised
  VorbisState() { vorbis_info_init(&info); }
  VorbisState(const VorbisState&) = delete;
  VorbisState& operator=(const VorbisState&) = delete;
  ~VorbisState() {
    if (started) {
      ogg_stream_clear(&stream);
      vorbis_block_clear(&block);
      vorbis_dsp_clear(&dsp);
      vorbis_comment_clear(&comment);
    }
    vorbis_info_clear(&info);
  }
};

struct PageWriter {
  FILE* file;
  bool complete = true;  // every write so far was complete
  void write(const ogg_page& page) {
    if (!complete) return;
    const size_t h = static_cast<size_t>(page.header_len), b = static_cast<size_t>(page.body_len);
    complete = std::fwrite(page.header, 1, h, file) == h && std::fwrite(page.body, 1, b, file) == b;
  }
};

}  // namespace

Status save_vorbis(const std::string& path, const Audio& audio, const ExportOptions& options,
                   std::string* error, const Progress& progress) {
  const int channels = static_cast<int>(audio.channels.size());
  const int64_t frames = static_cast<int64_t>(audio.channels[0].size());

  VorbisState v;
  if (vorbis_encode_init_vbr(&v.info, channels, audio.rate, vorbis_base_quality(options.quality)) != 0) {
    *error = fail("err.rate_unsupported", "vorbis_encode_init_vbr");
    return failed;
  }
  io::FileGuard file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    *error = fail("err.write", "fopen");
    return failed;
  }
  vorbis_comment_init(&v.comment);
  vorbis_analysis_init(&v.dsp, &v.info);
  vorbis_block_init(&v.dsp, &v.block);
  ogg_stream_init(&v.stream, kVorbisSerial);
  v.started = true;

  ogg_packet identification, comment_packet, codebooks;
  vorbis_analysis_headerout(&v.dsp, &v.comment, &identification, &comment_packet, &codebooks);
  ogg_stream_packetin(&v.stream, &identification);
  ogg_stream_packetin(&v.stream, &comment_packet);
  ogg_stream_packetin(&v.stream, &codebooks);

  PageWriter pages{file.get()};
  ogg_page page;
  // All header pages go out first, so the first audio packet begins a page of its own.
  while (ogg_stream_flush(&v.stream, &page) != 0) pages.write(page);

  bool cancel = false;
  int64_t pos = 0;
  bool end_seen = false;
  while (pages.complete) {
    const int64_t n = std::min<int64_t>(frames - pos, kVorbisBlockFrames);
    const bool end_step = n < 1;
    if (!end_step) {
      float** buffer = vorbis_analysis_buffer(&v.dsp, static_cast<int>(n));
      for (int c = 0; c < channels; ++c)
        std::copy_n(audio.channels[static_cast<size_t>(c)].data() + pos, n, buffer[c]);
      vorbis_analysis_wrote(&v.dsp, static_cast<int>(n));
      pos += n;
    } else {
      vorbis_analysis_wrote(&v.dsp, 0);  // ends the stream
    }
    while (vorbis_analysis_blockout(&v.dsp, &v.block) == 1) {
      vorbis_analysis(&v.block, nullptr);
      vorbis_bitrate_addblock(&v.block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&v.dsp, &packet)) {
        ogg_stream_packetin(&v.stream, &packet);
        while (ogg_stream_pageout(&v.stream, &page) != 0) {
          pages.write(page);
          if (ogg_page_eos(&page)) end_seen = true;
        }
      }
    }
    if (end_step && !end_seen)
      while (ogg_stream_flush(&v.stream, &page) != 0) pages.write(page);
    if (!report_progress(progress, pos, std::max<int64_t>(frames, 1))) {
      cancel = true;
      break;
    }
    if (end_step || end_seen) break;
  }

  return close_encoded(file.release(), cancel, pages.complete, "fwrite", error);
}

// ---- Opus ----

namespace {

constexpr int kOpusSetBitrate = 4002;  // OPUS_SET_BITRATE_REQUEST
constexpr int kOpusSetFrameDuration = 4040;  // OPUS_SET_EXPERT_FRAME_DURATION_REQUEST
constexpr int kOpusFrame20Ms = 5004;         // OPUS_FRAMESIZE_20_MS

int opus_write(void* user, const unsigned char* data, opus_int32 length) {
  const size_t n = static_cast<size_t>(length);
  return std::fwrite(data, 1, n, static_cast<FILE*>(user)) == n ? 0 : 1;
}

int opus_close(void*) { return 0; }  // the writer closes the file itself

struct OpusGuard {
  OggOpusComments* comments = nullptr;
  OggOpusEnc* encoder = nullptr;
  ~OpusGuard() {
    if (encoder) ope_encoder_destroy(encoder);
    if (comments) ope_comments_destroy(comments);
  }
};

}  // namespace

Status save_opus(const std::string& path, const Audio& audio, const ExportOptions& options,
                 std::string* error, const Progress& progress) {
  const int channels = static_cast<int>(audio.channels.size());
  const int64_t frames = static_cast<int64_t>(audio.channels[0].size());
  std::vector<float> buffer(static_cast<size_t>(kBlockFrames) * static_cast<size_t>(channels));

  io::FileGuard file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    *error = fail("err.write", "fopen");
    return failed;
  }
  OpusGuard opus;
  opus.comments = ope_comments_create();
  if (!opus.comments) throw std::bad_alloc();
  const OpusEncCallbacks callbacks = {opus_write, opus_close};
  int code = 0;
  opus.encoder = ope_encoder_create_callbacks(&callbacks, file.get(), opus.comments, audio.rate,
                                              channels, 0, &code);
  if (!opus.encoder) {
    // With one or two channels and mapping family 0 only the rate can be a bad argument.
    *error = fail(code == OPE_BAD_ARG ? "err.rate_unsupported" : "err.write",
                  "ope_encoder_create " + std::to_string(code));
    return failed;
  }
  ope_encoder_ctl(opus.encoder, kOpusSetBitrate, static_cast<opus_int32>(opus_bitrate(options.kbps)));
  // libopusenc 0.2.1 records the frame duration only when it is set through this call, and its
  // drain reads the record: without it the end of every file depends on uninitialised memory.
  // 20 ms is the library's own default, so the stream is unchanged.
  ope_encoder_ctl(opus.encoder, kOpusSetFrameDuration, static_cast<opus_int32>(kOpusFrame20Ms));

  bool good = true;
  bool cancel = false;
  for (int64_t pos = 0; pos < frames; pos += kBlockFrames) {
    const int64_t n = std::min(frames - pos, kBlockFrames);
    interleave_block(audio.channels, pos, n, buffer.data());
    if (ope_encoder_write_float(opus.encoder, buffer.data(), static_cast<int>(n)) != 0) {
      good = false;
      break;
    }
    if (!report_progress(progress, pos + n, frames)) {
      cancel = true;
      break;
    }
  }
  // libopusenc 0.2.1 sets up its stream only on the first write and, drained before one, fails
  // an assertion; an empty write makes the zero-frame file a valid empty stream.
  if (frames == 0 && ope_encoder_write_float(opus.encoder, buffer.data(), 0) != 0) good = false;
  if (good && !cancel && ope_encoder_drain(opus.encoder) != 0) good = false;
  ope_encoder_destroy(opus.encoder);
  opus.encoder = nullptr;
  ope_comments_destroy(opus.comments);
  opus.comments = nullptr;
  return close_encoded(file.release(), cancel, good, "ope_encoder_write", error);
}

}  // namespace codec
