#include "sound/rec_spool.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>

#include "core/file_guard.h"
#include "core/instance.h"
#include "core/logger.h"
#include "core/own_files.h"
#include "core/paths.h"
#include "core/safe_save.h"
#include "core/wav_header.h"

namespace fs = std::filesystem;

namespace rec_spool {
namespace {

static_assert(std::endian::native == std::endian::little, "spool files are little-endian floats");

constexpr size_t kCopyBuffer = 1048576;

bool exists(const std::string& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  // A query that fails for another reason (no permission, say) gives no type: the name is taken
  // as free, and opening it reports the real problem instead of a search that never ends.
  return st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

}  // namespace

size_t wav_header(int rate, int channels, uint64_t frames, unsigned char h[80]) {
  const uint64_t data = frames * static_cast<uint64_t>(channels) * 4;
  // The spool keeps its own bound: RIFF while the largest header still fits in 32 bits.
  codec::WavForm form;
  form.rf64 =
      data + 80 <= 0xFFFFFFFFull ? codec::WavForm::Rf64::never : codec::WavForm::Rf64::always;
  form.sample_count = frames;
  const codec::WavHeader header = codec::wav_header(channels, rate, 32, true, {}, data, form);
  std::memcpy(h, header.bytes.data(), header.bytes.size());
  return header.bytes.size();
}

namespace {

// A spool of ours, never read through a link: a regular file of this user or nothing.
FILE* open_spool(const std::string& path) {
  const int fd = own_files::open_file(path, O_RDONLY);
  FILE* f = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
  if (fd >= 0 && !f) ::close(fd);
  return f;
}

}  // namespace

std::string path_for(int rate, int channels) {
  static int seq = 0;
  const std::string base = paths::cache_dir() + "/rec-" + instance::id() + "-" + std::to_string(rate) +
                           "-" + std::to_string(channels) + "-";
  for (;;) {
    const std::string path = base + std::to_string(++seq) + ".raw";
    if (!exists(path)) return path;
  }
}

bool read(const std::string& path, int channels, int64_t frames, Channels* out) {
  if (channels <= 0 || frames < 0) return false;
  io::FileGuard f(open_spool(path));
  if (!f) return false;
  constexpr int64_t kPiece = 65536;
  Channels got;
  int64_t done = 0;
  try {
    got.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames), 0.0f));
    std::vector<float> buffer(static_cast<size_t>(channels) * kPiece);
    while (done < frames) {
      const int64_t want = std::min(frames - done, kPiece);
      const size_t n = std::fread(buffer.data(), static_cast<size_t>(channels) * 4,
                                  static_cast<size_t>(want), f.get());
      for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) got[c][static_cast<size_t>(done) + i] = buffer[i * channels + c];
      done += static_cast<int64_t>(n);
      if (static_cast<int64_t>(n) < want) break;
    }
  } catch (const std::bad_alloc&) {
    return false;  // out stays as it was
  }
  if (done < frames)
    for (auto& ch : got) ch.resize(static_cast<size_t>(done));
  out->swap(got);
  return true;
}

bool to_wav(const std::string& spool, int rate, int channels, const std::string& wav) {
  if (channels <= 0 || rate <= 0) return false;
  io::FileGuard in(open_spool(spool));
  struct stat st {};
  if (!in || ::fstat(::fileno(in.get()), &st) != 0) return false;
  const uint64_t frames = static_cast<uint64_t>(st.st_size) / (static_cast<uint64_t>(channels) * 4);
  uint64_t remaining = frames * static_cast<uint64_t>(channels) * 4;
  // Written like any saved file: the user's umask, and the old file kept until the new one is whole.
  safe_save::Target target;
  std::string error;
  if (!safe_save::prepare(wav, &target, &error)) return false;
  const int fd = own_files::open_file(target.tmp, O_WRONLY);
  io::FileGuard out(fd >= 0 ? ::fdopen(fd, "wb") : nullptr);
  if (!out) {
    if (fd >= 0) ::close(fd);
    safe_save::discard(target);
    return false;
  }
  unsigned char header[80];
  const size_t header_size = wav_header(rate, channels, frames, header);
  bool ok = std::fwrite(header, 1, header_size, out.get()) == header_size;
  std::vector<unsigned char> buffer(kCopyBuffer);
  while (ok && remaining > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(remaining, kCopyBuffer));
    const size_t got = std::fread(buffer.data(), 1, want, in.get());
    ok = got == want && std::fwrite(buffer.data(), 1, got, out.get()) == got;
    remaining -= got;
  }
  std::fclose(in.release());
  // The spool is deleted right after a successful conversion: commit syncs the WAV first.
  ok = std::fclose(out.release()) == 0 && ok;
  if (!ok) {
    safe_save::discard(target);
    return false;
  }
  return safe_save::commit(target, &error);
}

std::string user_home() {
  for (const char* name : {"SNAP_REAL_HOME", "HOME"}) {
    const char* v = std::getenv(name);
    if (v && *v) return v;
  }
  return ".";
}

std::string new_wav_name() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "recording-%Y-%m-%d-%H%M%S", &local);
  const std::string base = user_home() + "/" + stamp;
  std::string candidate = base + ".wav";
  for (int k = 2; exists(candidate); ++k) candidate = base + "-" + std::to_string(k) + ".wav";
  return candidate;
}

std::vector<std::string> rescue_orphans() {
  std::vector<std::string> rescued;
  const std::string folder = paths::cache_dir();
  const int dir = own_files::open_folder(folder);
  if (dir < 0) return rescued;
  for (const std::string& name : own_files::names(dir)) {
    char id[64] = {};
    int rate = 0, channels = 0, seq = 0, pid = 0;
    if (std::sscanf(name.c_str(), "rec-%63[^-]-%d-%d-%d.raw", id, &rate, &channels, &seq) == 4 &&
        std::strchr(id, '_')) {
      if (instance::alive(id)) continue;
    } else if (std::sscanf(name.c_str(), "rec-%d-%d-%d.raw", &pid, &rate, &channels) == 3) {
      if (pid == ::getpid() || (pid > 0 && ::kill(pid, 0) == 0)) continue;
    } else {
      continue;
    }
    if (rate < 8000 || (channels != 1 && channels != 2)) continue;
    const std::string spool = folder + "/" + name;
    // Only a recording of this user is rescued: a link or someone else's file may hold anything.
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      logger::warn("Recording spool left, not a file of this user: " + spool);
      continue;
    }
    // Less than one whole frame holds nothing worth a WAV file.
    const bool holds_frame = static_cast<uint64_t>(st.st_size) >= static_cast<uint64_t>(channels) * 4;
    const std::string wav = holds_frame ? new_wav_name() : std::string();
    if (holds_frame && to_wav(spool, rate, channels, wav)) {
      logger::info("Recording rescued after a crash: " + wav);
      rescued.push_back(wav);
      own_files::remove_at(dir, name);
    } else {
      logger::warn("Recording remainder not recoverable: " + spool);
      if (!holds_frame) own_files::remove_at(dir, name);
    }
  }
  ::close(dir);
  return rescued;
}

}  // namespace rec_spool
