// Sound engine costs on a real sound server: CPU per second of playback without and with each
// live effect insert (the server of PULSE_SERVER, a null sink of its own), and the longest time
// the UI thread waits in play and stop while the server is stalled (a private server that is
// stopped, or whose sink is suspended).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>

#include "core/doc.h"
#include "effects/fxchain.h"
#include "sound/audio_engine.h"
#include "tests/sound/audio_test_util.h"

namespace {

using Clock = std::chrono::steady_clock;

double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

void fill_music(doc::Document& d, int64_t frames) {
  codec::Audio a;
  a.channels.assign(2, std::vector<float>(static_cast<size_t>(frames)));
  for (int64_t i = 0; i < frames; ++i) {
    const float t = static_cast<float>(i) / 48000.0f;
    a.channels[0][i] = 0.3f * std::sin(6.2831853f * 220.0f * t) + 0.1f * std::sin(6.2831853f * 3100.0f * t);
    a.channels[1][i] = 0.3f * std::sin(6.2831853f * 330.0f * t);
  }
  d.adopt(std::move(a), "", {});
}

// Argument: the insert's kind, -2 for none. One iteration is one second of looped playback.
void BM_PlaybackCpu(benchmark::State& state) {
  if (!audio_test::shared_server()) {
    state.SkipWithError("no sound server (PULSE_SERVER)");
    return;
  }
  const int kind = static_cast<int>(state.range(0));
  audio_test::NullSink sink;
  doc::Document d;
  fill_music(d, 48000 * 4);
  if (kind >= 0) {
    auto live = std::make_shared<fxchain::Live>(kind, 48000.0f);
    live->set(fxchain::Params());  // every effect at its standard settings
    audio::set_insert(std::move(live));
  }
  audio::set_output(sink.name);
  audio::play(&d, 0, -1, true, -1);
  audio_test::sleep_ms(300);  // the stream is open and the buffer full
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double c0 = cpu_seconds();
    const auto t0 = Clock::now();
    audio_test::sleep_ms(1000);
    const double w = std::chrono::duration<double>(Clock::now() - t0).count();
    const double c = cpu_seconds() - c0;
    state.SetIterationTime(c);
    cpu += c;
    wall += w;
  }
  audio::stop();
  audio::set_insert(nullptr);
  fxchain::collect_garbage();
  state.counters["cpu_ms_per_s"] = 1000.0 * cpu / wall;
  state.SetLabel(kind < 0 ? "no insert" : fxchain::kind_key(kind));
}
BENCHMARK(BM_PlaybackCpu)->Arg(-2)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Argument: 0 the server process is stopped, 1 its sink is suspended. Each iteration stalls a
// running playback and times stop, then play and stop of a new run on the stalled server.
void BM_StalledWait(benchmark::State& state) {
  const bool suspend = state.range(0) == 1;
  audio_test::PrivateServer server;
  if (!server.ok()) {
    state.SkipWithError("no private sound server");
    return;
  }
  server.use();
  doc::Document d;
  fill_music(d, 48000 * 4);
  double longest = 0;
  for (auto _ : state) {
    audio::play(&d, 0, -1, true, -1);
    audio_test::wait_for([] { return audio::g_play.current->written.load() > 9600; }, 3000);
    if (suspend)
      server.pactl("suspend-sink priv_sink 1");
    else
      server.pause();
    audio_test::sleep_ms(300);
    double worst = 0;
    auto t0 = Clock::now();
    audio::stop();
    worst = std::max(worst, std::chrono::duration<double>(Clock::now() - t0).count());
    t0 = Clock::now();
    audio::play(&d, 0, -1, true, -1);
    worst = std::max(worst, std::chrono::duration<double>(Clock::now() - t0).count());
    audio_test::sleep_ms(100);
    t0 = Clock::now();
    audio::stop();
    worst = std::max(worst, std::chrono::duration<double>(Clock::now() - t0).count());
    state.SetIterationTime(worst);
    longest = std::max(longest, worst);
    if (suspend)
      server.pactl("suspend-sink priv_sink 0");
    else
      server.resume();
    audio_test::sleep_ms(500);  // the detached runs end
  }
  state.counters["longest_wait_ms"] = 1000.0 * longest;
  state.SetLabel(suspend ? "suspended sink" : "stopped server");
}
BENCHMARK(BM_StalledWait)->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  audio::shutdown();
  return 0;
}
