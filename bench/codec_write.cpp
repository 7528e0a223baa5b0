// Encode throughput of codec::save per format against the command-line encoder over the same
// library (flac -5, oggenc -q 6, opusenc --bitrate 192, lame -V 2 -q 2) on the same 16-bit
// input, as a ratio, and the writer's peak memory for a short and a ten times longer input
// (flat when no whole-file buffer is kept).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "core/codec.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 60.0;

std::string g_dir;

// Music-like stereo test signal on the 16-bit grid, so every encoder sees the same samples.
codec::Audio make_audio(double seconds) {
  codec::Audio a;
  a.rate = kRate;
  const size_t frames = static_cast<size_t>(seconds * kRate);
  uint32_t noise = 1;
  double pink = 0;
  for (int c = 0; c < 2; ++c) {
    std::vector<float> ch(frames);
    for (size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double note = 110.0 * std::pow(2.0, static_cast<int>(t * 2) % 12 / 12.0);
      double x = 0;
      for (int h = 1; h <= 6; ++h) x += std::sin(2 * std::numbers::pi * note * h * t + c) / h;
      x *= 0.25 * (0.6 + 0.4 * std::sin(2 * std::numbers::pi * 0.7 * t));
      noise = noise * 1664525u + 1013904223u;
      pink = 0.98 * pink + 0.02 * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0);
      x += 0.3 * pink;
      ch[i] = static_cast<float>(std::nearbyint(std::clamp(x, -1.0, 1.0) * 32767.0) / 32768.0);
    }
    a.channels.push_back(std::move(ch));
  }
  return a;
}

const codec::Audio& input() {
  static const codec::Audio a = make_audio(kSeconds);
  return a;
}

codec::ExportOptions options(codec::Format f) {
  codec::ExportOptions o;
  o.format = f;
  o.bits = 16;
  o.flac_level = 5;
  o.quality = 6.0f;
  o.kbps = 192;
  o.mp3_vbr = true;
  return o;
}

struct Spawned {
  bool ok = false;
};

Spawned spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  Spawned r;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid) {
      r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  return r;
}

std::vector<std::string> tool_command(codec::Format f, const std::string& in, const std::string& out) {
  switch (f) {
    case codec::Format::flac: return {"flac", "-5", "-s", "-f", "-o", out, in};
    case codec::Format::vorbis: return {"oggenc", "-Q", "-q", "6", "-o", out, in};
    case codec::Format::opus: return {"opusenc", "--quiet", "--bitrate", "192", in, out};
    default: return {"lame", "--silent", "-V", "2", "-q", "2", in, out};
  }
}

const char* ext(codec::Format f) { return codec::info(f)->ext; }

void BM_ours(benchmark::State& state, codec::Format f) {
  if (f == codec::Format::mp3 && !codec::mp3_encoder_available()) {
    state.SkipWithError("LAME is not installed");
    return;
  }
  const std::string out = g_dir + "/ours." + ext(f);
  for (auto _ : state) {
    std::string error;
    if (codec::save(out, input(), options(f), &error) != codec::ok) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.counters["x_realtime"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_tool(benchmark::State& state, codec::Format f) {
  const std::string in = g_dir + "/input.wav", out = g_dir + "/tool." + ext(f);
  for (auto _ : state) {
    if (!spawn(tool_command(f, in, out)).ok) {
      state.SkipWithError("the command-line encoder failed or is missing");
      break;
    }
  }
  state.counters["x_realtime"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Keeps every run's time (the median when repetitions are asked for) for the ratios printed
// after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string& name = r.run_name.function_name;
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name == "median") seconds[name] = r.GetAdjustedRealTime();
      } else {
        seconds.emplace(name, r.GetAdjustedRealTime());  // the median, reported later, wins
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  return -1;
}

// Peak resident memory the save adds above what the process held before it, in kB.
long save_peak_kb(const codec::Audio& a, codec::Format f) {
  malloc_trim(0);  // freed memory would otherwise serve the save without raising the peak
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";  // resets the high-water mark to the current resident size
  }
  const long before = status_kb("VmRSS");
  std::string error;
  if (codec::save(g_dir + "/peak." + std::string(ext(f)), a, options(f), &error) != codec::ok) return -1;
  return status_kb("VmHWM") - before;
}

const codec::Format kFormats[] = {codec::Format::flac, codec::Format::vorbis, codec::Format::opus,
                                  codec::Format::mp3};

}  // namespace

int main(int argc, char** argv) {
  const testutil::TempDir tmp;
  g_dir = tmp.path();
  codec::ExportOptions wav;
  wav.format = codec::Format::wav;
  wav.bits = 16;
  wav.dither = false;  // the samples sit on the 16-bit grid already
  std::string error;
  if (codec::save(g_dir + "/input.wav", input(), wav, &error) != codec::ok) {
    std::fprintf(stderr, "input: %s\n", error.c_str());
    return 1;
  }
  for (codec::Format f : kFormats) {
    const std::string n = ext(f);
    benchmark::RegisterBenchmark(("ours/" + n).c_str(), BM_ours, f)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(("tool/" + n).c_str(), BM_tool, f)->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n%.0f s of 44.1 kHz stereo; time of codec::save / time of the command-line encoder:\n", kSeconds);
  for (codec::Format f : kFormats) {
    const std::string n = ext(f);
    const auto ours = reporter.seconds.find("ours/" + n), tool = reporter.seconds.find("tool/" + n);
    if (ours != reporter.seconds.end() && tool != reporter.seconds.end())
      std::printf("  %-5s %.3f\n", n.c_str(), ours->second / tool->second);
  }

  std::printf("\nPeak memory added by codec::save (kB), input of 30 s and 300 s:\n");
  const codec::Audio short_input = make_audio(30), long_input = make_audio(300);
  for (codec::Format f : {codec::Format::wav, codec::Format::aiff, codec::Format::flac,
                          codec::Format::vorbis, codec::Format::opus, codec::Format::mp3}) {
    if (f == codec::Format::mp3 && !codec::mp3_encoder_available()) continue;
    std::printf("  %-5s %8ld %8ld\n", ext(f), save_peak_kb(short_input, f), save_peak_kb(long_input, f));
  }
  // A spawned child inherits this process's peak in its own figure; GNU time reports the peak
  // of its child, which starts small.
  std::printf("\nPeak resident size of the command-line encoders (kB), 60 s input:\n");
  for (codec::Format f : kFormats) {
    const std::string report = g_dir + "/rss";
    std::vector<std::string> command = {"/usr/bin/time", "-f", "%M", "-o", report};
    for (const std::string& a : tool_command(f, g_dir + "/input.wav", g_dir + "/tool." + ext(f)))
      command.push_back(a);
    long kb = -1;
    if (spawn(command).ok) std::ifstream(report) >> kb;
    std::printf("  %-5s %8ld\n", ext(f), kb);
  }
  return 0;
}
