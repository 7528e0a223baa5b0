// wav_header: the bytes of a WAV or RF64 file in front of its samples (RIFF or RF64 with "ds64",
// the 16-byte format chunk, the "cue " and "LIST"/"adtl" chunks of the markers, the data chunk
// header), laid out once for the codec's writer and the recording spool's conversion. Pure
// functions, any thread; sizes in bytes, 64-bit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/codec.h"

namespace codec {

// Plain RIFF or RF64: RF64 when the sample bytes pass 0xFFFF0000 or the whole RIFF size
// ("WAVE", format, marker chunks, data chunk and pad byte) would not fit in 32 bits.
bool wav_needs_rf64(uint64_t data_bytes, uint64_t marker_chunk_bytes);

// The RIFF size field (file size - 8) of a header of header_bytes and data_bytes samples, pad
// byte included.
uint64_t wav_riff_size(uint64_t header_bytes, uint64_t data_bytes);

// Which container a header takes and the sample count its "ds64" carries.
struct WavForm {
  enum class Rf64 { by_size, always, never };
  Rf64 rf64 = Rf64::by_size;  // by_size: wav_needs_rf64
  uint64_t sample_count = 0;
};

struct WavHeader {
  std::string bytes;
  bool rf64 = false;
  uint64_t marker_chunk_bytes = 0;  // "cue " plus "LIST"
};
// The header with the sizes of data_bytes samples already filled in; markers beyond 32 bits are
// left out.
WavHeader wav_header(int channels, int rate, int bits, bool is_float,
                     const std::vector<Marker>& markers, uint64_t data_bytes);
WavHeader wav_header(int channels, int rate, int bits, bool is_float,
                     const std::vector<Marker>& markers, uint64_t data_bytes, const WavForm& form);

}  // namespace codec
