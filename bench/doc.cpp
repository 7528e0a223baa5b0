// Editing a one-hour 48 kHz stereo document: cut, paste, overwrite, undo and redo of a 10-minute
// range (against one plain copy of that range), spill file I/O of a 10-minute step (against dd on
// the same disk), and the memory peak of replace_all. Needs about 6 GB of memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/doc.h"
#include "core/doc_steps.h"
#include "core/paths.h"

namespace {

constexpr int64_t kRate = 48000;
constexpr int64_t kHour = 3600 * kRate;
constexpr int64_t kRange = 600 * kRate;
constexpr int64_t kAt = 1200 * kRate;  // the range starts 20 minutes in
constexpr double kRangeBytes = 2.0 * kRange * 4;

Channels noise(int64_t frames, uint32_t seed) {
  Channels c(2, std::vector<float>(frames));
  for (auto& ch : c)
    for (auto& s : ch) {
      seed = seed * 1664525u + 1013904223u;
      s = static_cast<float>(static_cast<int32_t>(seed)) * (1.0f / 2147483648.0f);
    }
  return c;
}

std::unique_ptr<doc::Document> hour_document() {
  auto d = std::make_unique<doc::Document>();
  codec::Audio a;
  a.channels = noise(kHour, 1);
  d->adopt(std::move(a), "", {});
  return d;
}

template <class F>
double seconds(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Gives the channels exactly their length as capacity, as a freshly loaded document has.
void no_room(doc::Document& d) {
  for (auto& c : d.channels) c.shrink_to_fit();
}

void range_rate(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(static_cast<double>(state.iterations()) * kRangeBytes));
}

// The yardsticks: one copy of the range into memory already in use, and into fresh memory
// (whose first touch costs a page fault per page).
void BM_CopyOfRange(benchmark::State& state) {
  const bool fresh = state.range(0) != 0;
  const Channels src = noise(kRange, 2);
  Channels dst(2, std::vector<float>(kRange));
  for (auto _ : state) {
    state.SetIterationTime(seconds([&] {
      if (fresh) {
        Channels(src).swap(dst);
      } else {
        for (int c = 0; c < 2; ++c) std::memcpy(dst[c].data(), src[c].data(), kRange * 4);
      }
    }));
    benchmark::DoNotOptimize(dst[0].data());
  }
  range_rate(state);
}

void BM_Cut(benchmark::State& state) {
  auto d = hour_document();
  for (auto _ : state) {
    state.SetIterationTime(seconds([&] { d->replace(kAt, kRange, Channels(2), "cut", {}); }));
    d->undo();
  }
  range_rate(state);
}

void BM_UndoCut(benchmark::State& state) {
  auto d = hour_document();
  for (auto _ : state) {
    d->replace(kAt, kRange, Channels(2), "cut", {});
    state.SetIterationTime(seconds([&] { d->undo(); }));
  }
  range_rate(state);
}

void BM_RedoCut(benchmark::State& state) {
  auto d = hour_document();
  d->replace(kAt, kRange, Channels(2), "cut", {});
  for (auto _ : state) {
    d->undo();
    state.SetIterationTime(seconds([&] { d->redo(); }));
  }
  range_rate(state);
}

// Paste into channels that have room (as after any earlier cut) and into ones that have none.
void BM_Paste(benchmark::State& state) {
  const bool room = state.range(0) != 0;
  auto d = hour_document();
  const Channels clip = noise(kRange, 2);
  if (room) {
    d->replace(kAt, 0, Channels(clip), "paste", {});
    d->undo();
  }
  for (auto _ : state) {
    if (!room) no_room(*d);
    Channels audio = clip;
    state.SetIterationTime(seconds([&] { d->replace(kAt, 0, std::move(audio), "paste", {}); }));
    d->undo();
  }
  range_rate(state);
}

void BM_Overwrite(benchmark::State& state) {
  auto d = hour_document();
  const Channels block = noise(kRange, 2);
  for (auto _ : state) {
    state.SetIterationTime(seconds([&] { d->overwrite(kAt, block, 3, "gain", {}); }));
    d->undo();
  }
  range_rate(state);
}

void BM_UndoOverwrite(benchmark::State& state) {
  auto d = hour_document();
  const Channels block = noise(kRange, 2);
  for (auto _ : state) {
    d->overwrite(kAt, block, 3, "gain", {});
    state.SetIterationTime(seconds([&] { d->undo(); }));
  }
  range_rate(state);
}

void BM_RedoOverwrite(benchmark::State& state) {
  auto d = hour_document();
  d->overwrite(kAt, noise(kRange, 2), 3, "gain", {});
  for (auto _ : state) {
    d->undo();
    state.SetIterationTime(seconds([&] { d->redo(); }));
  }
  range_rate(state);
}

// /proc/self/io: bytes this process passed to write and read calls.
void io_counts(uint64_t* written, uint64_t* read) {
  std::ifstream in("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (in >> key >> value) {
    if (key == "wchar:") *written = value;
    if (key == "rchar:") *read = value;
  }
}

// Flushes a file to the disk and out of the page cache, so that reading it back hits the disk.
void evict(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

double dd(const std::string& args) {
  return seconds([&] { std::system(("dd " + args + " bs=4M status=none").c_str()); });
}

// Spill and read-back of a 10-minute overwrite step (removed and inserted, 460 MB of audio). An
// undo step holds only the removed half (the document holds the inserted one), so its file holds
// that half and written_per_audio_byte is about 0.5.
void BM_SpillStep(benchmark::State& state) {
  auto d = hour_document();
  d->overwrite(kAt, noise(kRange, 2), 3, "gain", {});
  doc::Step& step = d->undo_steps.back();
  const double audio = 2 * kRangeBytes;
  double spill_s = 0, unspill_s = 0, dd_write_s = 0, dd_read_s = 0, fresh_s = 0, written = 0,
         read = 0;
  const std::string copy = paths::cache_dir() + "/dd.raw";
  for (auto _ : state) {
    uint64_t w0 = 0, r0 = 0, w1 = 0, r1 = 0;
    io_counts(&w0, &r0);
    const double spill_now = seconds([&] { doc::StepAccess::spill(*d, step); });
    spill_s += spill_now;
    io_counts(&w1, &r1);
    written += static_cast<double>(w1 - w0);
    const uint64_t file_bytes = std::filesystem::file_size(step.spill_path);
    evict(step.spill_path);
    io_counts(&w0, &r0);
    const double unspill_now = seconds([&] { doc::StepAccess::unspill(*d, step); });
    unspill_s += unspill_now;
    io_counts(&w1, &r1);
    read += static_cast<double>(r1 - r0);
    const std::string count = std::to_string((file_bytes + (4 << 20) - 1) / (4 << 20));
    dd_write_s += dd("if=/dev/zero of=" + copy + " count=" + count);
    evict(copy);
    dd_read_s += dd("if=" + copy + " of=/dev/null");
    std::filesystem::remove(copy);
    // The read-back needs new memory for the audio; its first touch is timed on its own.
    fresh_s += seconds([&] {
      Channels fresh(4, std::vector<float>(kRange));
      benchmark::DoNotOptimize(fresh[3].data());
    });
    state.SetIterationTime(spill_now + unspill_now);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["written_per_audio_byte"] = written / n / audio;
  state.counters["read_per_audio_byte"] = read / n / audio;
  state.counters["spill_MBps"] = audio * n / spill_s / 1e6;
  state.counters["unspill_MBps"] = audio * n / unspill_s / 1e6;
  state.counters["spill_vs_dd_write"] = dd_write_s / spill_s;
  state.counters["unspill_vs_dd_read"] = dd_read_s / unspill_s;
  state.counters["unspill_vs_dd_read_into_fresh"] = (dd_read_s + fresh_s) / unspill_s;
}

uint64_t status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::strlen(key)));
  return 0;
}

// The memory peak of replace_all beyond what the document and its new content already hold.
void BM_ReplaceAllPeak(benchmark::State& state) {
  double extra = 0;
  for (auto _ : state) {
    auto d = hour_document();
    codec::Audio a;
    a.channels = noise(kHour, 2);
    { std::ofstream("/proc/self/clear_refs") << "5"; }  // restarts VmHWM from the current RSS
    const uint64_t before = status_kb("VmRSS:");
    state.SetIterationTime(seconds([&] { d->replace_all(std::move(a), "op", {}); }));
    extra += static_cast<double>(status_kb("VmHWM:") - before) * 1024;
  }
  state.counters["peak_extra_per_doc_byte"] = extra / static_cast<double>(state.iterations()) / (2.0 * kHour * 4);
}

}  // namespace

BENCHMARK(BM_CopyOfRange)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Cut)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UndoCut)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RedoCut)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Paste)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Overwrite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UndoOverwrite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RedoOverwrite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SpillStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReplaceAllPeak)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
  // Spill files go to a private cache folder on the disk the system's temporary files use.
  char folder[] = "/var/tmp/orvl-bench-doc-XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  ::setenv("XDG_CACHE_HOME", folder, 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(folder);
  return 0;
}
