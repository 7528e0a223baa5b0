// rec_spool: recording spool files (headerless interleaved little-endian float32 frames in the
// cache folder, rate and channel count in the name), their reading back, conversion to float WAV
// (RIFF, or RF64 beyond 4 GiB) and the start-up rescue of spools whose owner died.
// Plain functions on the calling thread; no function throws for file-system errors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/codec.h"

namespace rec_spool {

// A not yet existing spool path: cache + "/rec-" + instance id + "-rate-channels-seq.raw".
std::string path_for(int rate, int channels);
// Reads up to frames frames into channels planar vectors (fewer for a short file). False, with
// out untouched, for bad arguments, an unreadable file or too little memory.
bool read(const std::string& path, int channels, int64_t frames, Channels* out);
// Writes the spool as a float WAV at wav through wav + ".orvl-tmp", synced before the rename.
bool to_wav(const std::string& spool, int rate, int channels, const std::string& wav);
// SNAP_REAL_HOME, else HOME, else ".".
std::string user_home();
// A free path home + "/recording-%Y-%m-%d-%H%M%S[-k].wav".
std::string new_wav_name();
// The WAV header to_wav writes for that many frames: 44 bytes (RIFF) or 80 (RF64) into out.
size_t wav_header(int rate, int channels, uint64_t frames, unsigned char out[80]);
// Converts the spools of dead owners into WAV files in the home folder and deletes them;
// returns the WAV paths written.
std::vector<std::string> rescue_orphans();

}  // namespace rec_spool
