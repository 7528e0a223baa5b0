// Decode throughput and peak memory of codec::load per format, on a stereo file (10 minutes unless
// --seconds=N is given), against the command-line decoders on the same libraries: sox, or ffmpeg
// where sox has no reader for the format. Counters: MB/s of decoded float audio, "vs_tool" (the
// tool's best time over ours: above 1 means faster than the tool), and "peak_MB" (the peak resident
// growth of one load in a fresh child process) next to "decoded_MB" (the result's size).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/codec.h"

namespace {

struct Kind {
  const char* name;
  const char* file;
  const char* make;  // from src.wav, in the scratch folder
  const char* tool;  // decodes FILE to 32-bit float and throws it away
};

const Kind kKinds[] = {
    {"wav_s16", "s16.wav", "cp src.wav s16.wav", "sox FILE -t f32 /dev/null"},
    {"wav_f32", "f32.wav", "sox src.wav -e floating-point -b 32 f32.wav", "sox FILE -t f32 /dev/null"},
    {"w64_f32", "f32.w64", "ffmpeg -v error -y -i src.wav -c:a pcm_f32le f32.w64", "ffmpeg -v error -i FILE -f f32le -y /dev/null"},
    {"aiff_s16", "s16.aiff", "sox src.wav s16.aiff", "sox FILE -t f32 /dev/null"},
    {"flac", "s16.flac", "flac -s -f src.wav -o s16.flac", "sox FILE -t f32 /dev/null"},
    {"vorbis", "q6.ogg", "oggenc -Q -q 6 src.wav -o q6.ogg", "sox FILE -t f32 /dev/null"},
    {"opus", "s.opus", "opusenc --quiet --bitrate 160 src.wav s.opus",
     "ffmpeg -v error -c:a libopus -i FILE -f f32le -y /dev/null"},
    {"mp3", "s.mp3", "lame --quiet -V 2 src.wav s.mp3", "ffmpeg -v error -i FILE -f f32le -y /dev/null"},
};

std::string g_dir;

std::string path_of(const Kind& k) { return g_dir + "/" + k.file; }

double seconds_of(const std::string& command) {
  const auto t0 = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

// Peak resident growth in MB of one load, measured in a child so earlier runs do not hide it.
double peak_mb(const std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    malloc_trim(0);  // freed memory of earlier loads must not be counted as resident
    const long before = status_kb("VmRSS:");
    codec::Audio audio;
    codec::SourceInfo info;
    std::string error;
    codec::load(path, &audio, &info, &error);
    const double grown = static_cast<double>(status_kb("VmHWM:") - before) / 1024.0;
    (void)!write(fds[1], &grown, sizeof grown);
    _exit(0);
  }
  close(fds[1]);
  double grown = -1;
  if (read(fds[0], &grown, sizeof grown) != sizeof grown) grown = -1;
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return grown;
}

void bm_load(benchmark::State& state, const Kind* k) {
  const std::string path = path_of(*k);
  std::string tool = k->tool;
  tool.replace(tool.find("FILE"), 4, "'" + path + "'");
  // Best of three for the tool and for ours, so that a busy machine disturbs the ratio less.
  double tool_seconds = -1;
  for (int i = 0; i < 3; ++i) {
    const double t = seconds_of(tool + " 2>/dev/null");
    if (t > 0 && (tool_seconds < 0 || t < tool_seconds)) tool_seconds = t;
  }
  double ours = 1e30;
  size_t bytes = 0;
  for (auto _ : state) {
    codec::Audio audio;
    codec::SourceInfo info;
    std::string error;
    const auto t0 = std::chrono::steady_clock::now();
    if (codec::load(path, &audio, &info, &error) != codec::ok) {
      state.SkipWithError(error.c_str());
      return;
    }
    ours = std::min(ours, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    bytes = audio.channels.size() * audio.channels[0].size() * sizeof(float);
    benchmark::DoNotOptimize(audio.channels[0].data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["tool_s"] = tool_seconds;
  state.counters["ours_s"] = ours;
  state.counters["vs_tool"] = tool_seconds > 0 ? tool_seconds / ours : 0;
  state.counters["decoded_MB"] = static_cast<double>(bytes) / 1048576.0;
  state.counters["peak_MB"] = peak_mb(path);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 600;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--seconds=", 0) == 0) seconds = std::atoi(a.c_str() + 10);
    else args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());

  std::string pattern = (std::filesystem::temp_directory_path() / "orvl-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  g_dir = pattern;
  const std::string in = "cd '" + g_dir + "' && ";
  std::fprintf(stderr, "making %d s test files in %s\n", seconds, g_dir.c_str());
  // Pink noise on the left and a tone on the right: neither silence nor anything a codec finds trivial.
  if (std::system((in + "sox -n -b 16 -r 44100 -c 2 src.wav synth " + std::to_string(seconds) +
                   " pinknoise sine 440 vol 0.3").c_str()) != 0)
    return 1;
  for (const Kind& k : kKinds) {
    if (std::system((in + k.make + " 2>/dev/null").c_str()) != 0) {
      std::fprintf(stderr, "skipping %s: could not make %s\n", k.name, k.file);
      continue;
    }
    benchmark::RegisterBenchmark(k.name, bm_load, &k)->Unit(benchmark::kMillisecond)->Iterations(3);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
  return 0;
}
