// FLAC reading, native or in Ogg, through libFLAC's stream decoder; samples are scaled by
// 2^(bits - 1) of each frame.
#include <FLAC/stream_decoder.h>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "core/codec.h"
#include "core/codec_internal_read.h"
#include "core/codec_sink.h"

namespace codec {

namespace {

struct FlacRead {
  const Progress* progress = nullptr;
  Sink sink;
  bool have_info = false;
  int channels = 0;
  int rate = 0;
  int bits = 0;
  int64_t total = 0;  // from STREAMINFO; 0 when unknown
  int64_t done = 0;
  std::vector<float> block;
  bool cancelled = false;
  bool out_of_memory = false;
  bool damaged = false;  // the decoder lost sync or met a broken frame
};

void on_metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* user) {
  FlacRead* r = static_cast<FlacRead*>(user);
  if (m->type != FLAC__METADATA_TYPE_STREAMINFO || r->have_info) return;
  const FLAC__StreamMetadata_StreamInfo& si = m->data.stream_info;
  r->have_info = true;
  r->channels = static_cast<int>(si.channels);
  r->rate = static_cast<int>(si.sample_rate);
  r->bits = static_cast<int>(si.bits_per_sample);
  r->total = static_cast<int64_t>(si.total_samples);
}

FLAC__StreamDecoderWriteStatus on_frame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                        const FLAC__int32* const buffer[], void* user) {
  FlacRead* r = static_cast<FlacRead*>(user);
  const FLAC__FrameHeader& h = frame->header;
  // A frame that disagrees with the stream's channel count ends the readable part.
  if (!r->have_info || static_cast<int>(h.channels) != r->channels)
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  try {
    const size_t n = h.blocksize, c = h.channels;
    const float scale = std::ldexp(1.0f, 1 - static_cast<int>(h.bits_per_sample));
    r->block.resize(n * c);
    for (size_t ch = 0; ch < c; ++ch)
      for (size_t i = 0; i < n; ++i)
        r->block[i * c + ch] = static_cast<float>(buffer[ch][i]) * scale;
    r->sink.push(r->block.data(), static_cast<int64_t>(n));
    r->done += static_cast<int64_t>(n);
  } catch (const std::bad_alloc&) {
    r->out_of_memory = true;  // must not unwind through the C library
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  if (!report_progress(*r->progress, r->done, r->total)) {
    r->cancelled = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// Damaged frames are skipped by the decoder, which then looks for the next one; the load says so.
void on_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* user) {
  static_cast<FlacRead*>(user)->damaged = true;
}

struct DecoderDeleter {
  void operator()(FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete(d); }
};

}  // namespace

Status load_flac(const std::string& path, Audio* audio, SourceInfo* info, std::string* error,
                 const Progress& progress) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *error = fail("err.decode", "libFLAC");
    return failed;
  }
  // A leading ID3v2 tag is skipped here: libFLAC would skip one itself but not its footer.
  uint8_t head[10] = {};
  const int64_t start = id3_length(head, std::fread(head, 1, sizeof head, f));
  char magic[4] = {};
  const bool ogg = fseeko(f, start, SEEK_SET) == 0 && std::fread(magic, 1, 4, f) == 4 &&
                   std::memcmp(magic, "OggS", 4) == 0;
  fseeko(f, start, SEEK_SET);
  std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder(FLAC__stream_decoder_new());
  if (!decoder) {
    std::fclose(f);
    throw std::bad_alloc();
  }
  FlacRead r;
  r.progress = &progress;
  r.sink.audio = audio;
  // From here on the decoder owns the file and closes it when deleted.
  const FLAC__StreamDecoderInitStatus init =
      ogg ? FLAC__stream_decoder_init_ogg_FILE(decoder.get(), f, on_frame, on_metadata, on_error, &r)
          : FLAC__stream_decoder_init_FILE(decoder.get(), f, on_frame, on_metadata, on_error, &r);
  if (init != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
      !FLAC__stream_decoder_process_until_end_of_metadata(decoder.get()) || !r.have_info) {
    if (init == FLAC__STREAM_DECODER_INIT_STATUS_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
    *error = fail("err.decode", "libFLAC");
    return failed;
  }
  info->format = Format::flac;
  info->bits = r.bits;
  info->channels = r.channels;
  r.sink.begin(r.channels, r.rate, false, bounded_frames(r.total, file_bytes(path) * kReserveFramesPerByte), 0);
  info->frames_announced = r.total;
  while (FLAC__stream_decoder_get_state(decoder.get()) != FLAC__STREAM_DECODER_END_OF_STREAM)
    if (!FLAC__stream_decoder_process_single(decoder.get())) {
      r.damaged = true;  // unless cancelled or out of memory, which return below
      break;
    }
  if (r.out_of_memory) throw std::bad_alloc();
  if (r.cancelled) return cancelled;
  info->damaged = r.damaged;
  return finish_read(r.done, error);
}

}  // namespace codec
