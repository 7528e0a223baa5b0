// Effect units behind one interface: offline render, the live chain and its hand-over between the
// UI and the playback thread.
#include "effects/fxchain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <random>
#include <thread>

#include "effects/denoise.h"
#include "tests/effects/fxchain_alloc_guard.h"

namespace {

constexpr int kKinds[] = {0, 1, 2, 3};

// Every engine with its signal path reduced to a plain (delayed) pass.
fxchain::Params clean_params() {
  fxchain::Params p;
  p.eq = eq::Curve{};
  p.tube = tube::clean_params();
  p.lim = lim::clean_params();
  p.fxs = fxs::clean_params();
  return p;
}

Channels noise(int channels, size_t frames, float amp, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-amp, amp);
  Channels c(channels, std::vector<float>(frames));
  for (size_t i = 0; i < frames; ++i)
    for (auto& ch : c) ch[i] = dist(rng);
  return c;
}

std::vector<float> interleave(const Channels& c) {
  std::vector<float> v(2 * c[0].size());
  for (size_t i = 0; i < c[0].size(); ++i) v[2 * i] = c[0][i], v[2 * i + 1] = c[1][i];
  return v;
}

size_t first_peak(const std::vector<float>& x) {
  size_t at = 0;
  for (size_t i = 1; i < x.size(); ++i)
    if (std::fabs(x[i]) > std::fabs(x[at])) at = i;
  return at;
}

// Feeds a whole interleaved buffer through a live chain in blocks.
void play(fxchain::Live& live, std::vector<float>& v, int block) {
  const int frames = int(v.size() / 2);
  for (int at = 0; at < frames; at += block) live.process(v.data() + 2 * size_t(at), std::min(block, frames - at));
}

// A unit that doubles its input and tells what it was asked to do.
struct Probe : fxchain::Unit {
  explicit Probe(int latency_frames = 0) : lat(latency_frames) {}
  void set(const fxchain::Params& p) override { ++sets, preamp = p.eq.preamp; }
  void process(float* d, int n) override {
    ++processes;
    for (int i = 0; i < 2 * n; ++i) d[i] *= 2;
  }
  int latency() const override { return lat; }
  void reset() override { ++resets; }
  float take_gain_reduction_db() override { return gr; }
  int lat, sets = 0, processes = 0, resets = 0;
  float preamp = 0, gr = 0;
};

TEST(FxKinds, KeysUnitsAndStandardBlock) {
  const struct { int kind; const char* key; int latency48k; } kCases[] = {
      {0, "fx.eq", 0}, {1, "fx.tube", 54}, {2, "fx.limiter", 480 + 48 + 32}, {3, "fx.studio", 0},
      {-1, "", -1},    {4, "", -1},        {-100, "", -1}};
  for (const auto& c : kCases) {
    EXPECT_STREQ(fxchain::kind_key(c.kind), c.key) << c.kind;
    auto unit = fxchain::make(c.kind, 48000);
    EXPECT_EQ(unit != nullptr, c.latency48k >= 0) << c.kind;
    if (unit) {
      EXPECT_EQ(unit->latency(), c.latency48k) << c.kind;
    }
  }
  const fxchain::Params p;
  EXPECT_TRUE(eq::same(p.eq, eq::standard_curve()));
  EXPECT_TRUE(tube::same(p.tube, tube::standard_params()));
  EXPECT_TRUE(lim::same(p.lim, lim::standard_params()));
  EXPECT_TRUE(fxs::same(p.fxs, fxs::standard_params()));
}

TEST(FxRender, ImpulseComesBackAtItsFrameThroughEveryKindAndRate) {
  for (int rate : {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000}) {
    for (int kind : kKinds) {
      for (int channels : {1, 2}) {
        Channels c(channels, std::vector<float>(24000, 0.0f));
        for (auto& ch : c) ch[10000] = 0.5f;
        ASSERT_TRUE(fxchain::render(kind, clean_params(), c, rate));
        for (const auto& ch : c) {
          ASSERT_EQ(ch.size(), 24000u);
          EXPECT_EQ(first_peak(ch), 10000u) << "kind " << kind << " at " << rate << " Hz";
          EXPECT_NEAR(ch[10000], 0.5f, 0.05f) << "kind " << kind << " at " << rate << " Hz";
        }
      }
    }
  }
}

TEST(FxRender, StandardSettingsStayStableAndAligned) {
  for (int kind : kKinds) {
    for (int rate : {8000, 48000, 96000}) {
      Channels c = noise(2, size_t(rate), 1.0f, 3);
      ASSERT_TRUE(fxchain::render(kind, fxchain::Params{}, c, rate));
      for (const auto& ch : c)
        for (float v : ch) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1.0f) << kind << " " << rate << " " << v;
    }
    // An impulse after silence: the strongest response stays where the impulse was.
    Channels c(2, std::vector<float>(24000, 0.0f));
    c[0][10000] = c[1][10000] = 0.5f;
    ASSERT_TRUE(fxchain::render(kind, fxchain::Params{}, c, 48000));
    EXPECT_EQ(first_peak(c[0]), 10000u) << kind;
  }
}

TEST(FxRender, ChannelLayouts) {
  for (int kind : kKinds) {
    // Mono is the mean of the processed pair: an effect that treats both sides alike returns
    // what it returns for a stereo pair of that channel.
    const Channels src = noise(2, 30000, 0.3f, 7);
    Channels mono{src[0]}, pair{src[0], src[0]};
    ASSERT_TRUE(fxchain::render(kind, fxchain::Params{}, mono, 44100));
    ASSERT_TRUE(fxchain::render(kind, fxchain::Params{}, pair, 44100));
    for (size_t i = 0; i < 30000; ++i) ASSERT_NEAR(mono[0][i], 0.5f * (pair[0][i] + pair[1][i]), 1e-6f) << kind << " " << i;
    // A third channel is returned untouched.
    Channels three = noise(3, 9000, 0.3f, 8);
    const std::vector<float> third = three[2];
    ASSERT_TRUE(fxchain::render(kind, fxchain::Params{}, three, 44100));
    EXPECT_EQ(three[2], third) << kind;
    // A one-frame render writes exactly that frame (the pre-roll is fed and dropped).
    Channels one{{0.5f}};
    ASSERT_TRUE(fxchain::render(kind, clean_params(), one, 48000));
    ASSERT_EQ(one[0].size(), 1u);
    EXPECT_NEAR(one[0][0], 0.5f, 0.05f) << kind;
  }
}

TEST(FxRender, NothingToDoAndRefusals) {
  Channels none, empty(2);
  EXPECT_TRUE(fxchain::render(0, fxchain::Params{}, none, 48000));
  EXPECT_TRUE(fxchain::render(0, fxchain::Params{}, empty, 48000));
  EXPECT_TRUE(fxchain::render(9, fxchain::Params{}, empty, 48000));  // nothing to do comes first
  const Channels src = noise(2, 5000, 0.3f, 9);
  for (int kind : {-1, 4}) {
    Channels c = src;
    EXPECT_FALSE(fxchain::render(kind, fxchain::Params{}, c, 48000)) << kind;
    EXPECT_EQ(c, src);
  }
  // Channels of unequal length are refused untouched.
  Channels uneven = {src[0], std::vector<float>(src[0].begin(), src[0].end() - 1)};
  const Channels before = uneven;
  int calls = 0;
  EXPECT_FALSE(fxchain::render(0, fxchain::Params{}, uneven, 48000, [&](double) { return ++calls, true; }));
  EXPECT_EQ(uneven, before);
  EXPECT_EQ(calls, 0);
}

TEST(FxRender, ProgressAndCancel) {
  // Limiter at 48 kHz: 560 frames of pre-roll; 10000 frames take three blocks of 4096.
  const Channels src = noise(2, 10000, 0.5f, 10);
  Channels done = src;
  std::vector<double> seen;
  ASSERT_TRUE(fxchain::render(2, fxchain::Params{}, done, 48000, [&](double f) { return seen.push_back(f), true; }));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_DOUBLE_EQ(seen[0], (4096 - 560) / 10000.0);
  EXPECT_LT(seen[0], seen[1]);
  EXPECT_EQ(seen[2], 1.0);

  // Cancelled at the first call: one block written, the rest as it came.
  Channels c = src;
  int calls = 0;
  EXPECT_FALSE(fxchain::render(2, fxchain::Params{}, c, 48000, [&](double) { return ++calls, false; }));
  EXPECT_EQ(calls, 1);
  for (size_t i = 0; i < 10000; ++i) ASSERT_EQ(c[0][i], i < 4096 - 560 ? done[0][i] : src[0][i]) << i;
  // Cancelled only at the last call: false, yet every frame is written.
  c = src;
  EXPECT_FALSE(fxchain::render(2, fxchain::Params{}, c, 48000, [](double f) { return f < 1.0; }));
  EXPECT_EQ(c, done);
}

TEST(FxRender, PreRollLongerThanABlock) {
  // The shared driver with a plain delay of 10000 frames, longer than two blocks of 4096.
  const int kDelay = 10000;
  for (int lanes : {1, 2}) {
    const Channels src = noise(lanes, 7000, 0.5f, 11);
    Channels c = src;
    std::vector<float> line(size_t(kDelay) * lanes, 0.0f);
    size_t pos = 0;
    auto delay = [&](float* d, int n) {
      for (int i = 0; i < n * lanes; ++i) {
        std::swap(d[i], line[pos]);
        pos = (pos + 1) % line.size();
      }
    };
    std::vector<double> seen;
    ASSERT_TRUE(fxchain::render_aligned(c, lanes, 4096, kDelay, delay, [&](double f) { return seen.push_back(f), true; }));
    EXPECT_EQ(c, src);
    ASSERT_EQ(seen.size(), 5u);  // 17000 frames fed
    EXPECT_EQ(seen[0], 0.0);
    EXPECT_EQ(seen[1], 0.0);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1], seen[i]);
    EXPECT_EQ(seen.back(), 1.0);
  }
}

TEST(LiveChain, StartsEmptyAndHandsOverTheLastParameters) {
  auto probe = std::make_unique<Probe>();
  Probe* p = probe.get();
  fxchain::Live live(fxchain::Kind::external, std::move(probe));
  EXPECT_EQ(live.kind, fxchain::Kind::external);
  EXPECT_EQ(live.channel_mask.load(), 3);
  EXPECT_FALSE(live.bypass.load());
  float in[2] = {9, 9}, out[2] = {9, 9};
  live.take_levels(in, out);
  EXPECT_EQ(in[0] + in[1] + out[0] + out[1], 0.0f);

  std::vector<float> block(64, 0.25f);
  live.process(block.data(), 32);
  EXPECT_EQ(p->sets, 0);  // the standard block waits for a set
  fxchain::Params a, b;
  a.eq.preamp = -3;
  b.eq.preamp = -7;
  live.set(a);
  live.set(b);
  live.process(block.data(), 32);
  EXPECT_EQ(p->sets, 1);
  EXPECT_EQ(p->preamp, -7);
  live.process(block.data(), 32);
  EXPECT_EQ(p->sets, 1);
  live.process(block.data(), 0);
  live.process(nullptr, 32);
  EXPECT_EQ(p->processes, 3);

  // No unit: blocks pass untouched and nothing is measured.
  fxchain::Live none(7, 48000.0f);
  EXPECT_EQ(none.unit, nullptr);
  std::vector<float> x(64, 0.5f);
  none.process(x.data(), 32);
  EXPECT_EQ(x, std::vector<float>(64, 0.5f));
  none.take_levels(in, out);
  EXPECT_EQ(in[0] + in[1] + out[0] + out[1], 0.0f);
}

TEST(LiveChain, MetersAreMaximaTakenAndCleared) {
  fxchain::Live live(fxchain::Kind::external, std::make_unique<Probe>());
  std::vector<float> v = {0.1f, -0.2f, -0.3f, 0.05f, NAN, 0.0f};
  live.process(v.data(), 3);
  std::vector<float> w = {0.01f, 0.02f};
  live.process(w.data(), 1);
  float in[2], out[2];
  live.take_levels(in, out);
  EXPECT_FLOAT_EQ(in[0], 0.3f);
  EXPECT_FLOAT_EQ(in[1], 0.2f);
  EXPECT_FLOAT_EQ(out[0], 0.6f);
  EXPECT_FLOAT_EQ(out[1], 0.4f);
  live.take_levels(in, out);
  EXPECT_EQ(in[0] + in[1] + out[0] + out[1], 0.0f);

  // A unit made elsewhere reports its gain reduction to the chain as the racks do.
  auto reducing = std::make_unique<Probe>();
  reducing->gr = 4.5f;
  fxchain::Live reduced(fxchain::Kind::external, std::move(reducing));
  reduced.process(w.data(), 1);
  EXPECT_EQ(reduced.gain_reduction_db(), 4.5f);
  EXPECT_EQ(reduced.gain_reduction_db(), 0.0f);

  // Gain reduction from the limiter only, taken and cleared.
  for (int kind : kKinds) {
    fxchain::Live l(kind, 48000.0f);
    fxchain::Params p;
    p.tube.comp_on = true;
    l.set(p);
    std::vector<float> loud = interleave(noise(2, 9600, 1.0f, 12));
    for (float& s : loud) s *= 4;
    play(l, loud, 512);
    const float gr = l.gain_reduction_db();
    if (kind == fxchain::Kind::limiter) {
      EXPECT_GT(gr, 1.0f);
    } else if (kind != fxchain::Kind::tube) {
      EXPECT_EQ(gr, 0.0f) << kind;
    }
    EXPECT_EQ(l.gain_reduction_db(), 0.0f) << kind;
  }
}

// Preview must sound like Apply: one selected channel comes out as render gives it for that
// channel alone, and the other one lags by the same latency, as it came in.
TEST(LiveChain, OneSelectedChannelSoundsLikeItsRender) {
  const Channels src = noise(2, 24000, 0.8f, 13);
  for (int kind : kKinds) {
    for (int mask : {1, 2}) {
      const int sel = mask == 1 ? 0 : 1;
      fxchain::Live live(kind, 48000.0f);
      const int lat = live.unit->latency();
      fxchain::Params p;
      live.set(p);
      Channels padded = src;
      for (auto& ch : padded) ch.resize(ch.size() + lat, 0.0f);
      std::vector<float> v = interleave(padded);
      live.channel_mask = mask;
      play(live, v, 1500);
      Channels alone{src[sel]};
      ASSERT_TRUE(fxchain::render(kind, p, alone, 48000));
      // The render starts from a settled rack, the live one fades in from its constructor's
      // settings: the studio rack is compared once that fade is over.
      const size_t from = kind == fxchain::Kind::studio ? 20000 : 0;
      double err = 0;
      for (size_t i = 0; i < src[0].size(); ++i) {
        ASSERT_EQ(v[2 * (i + lat) + (1 - sel)], src[1 - sel][i]) << kind << " mask " << mask << " " << i;
        if (i >= from) err = std::max(err, double(std::fabs(v[2 * (i + lat) + sel] - alone[0][i])));
      }
      EXPECT_LT(err, 1e-5) << kind << " mask " << mask;
    }
  }
}

TEST(LiveChain, NoiseReducerPreviewOfOneChannelIgnoresTheOther) {
  Channels src = noise(2, 30000, 0.05f, 14);
  for (size_t i = 0; i < src[0].size(); ++i) {
    src[0][i] = static_cast<float>(
        src[0][i] + 0.3f * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / 48000.0));
    src[1][i] *= 10;  // loud noise beside it must not open the gate on the left
  }
  const auto profile = dn::make_profile(Channels{noise(1, 9600, 0.05f, 14)[0]}, 48000, false);
  const dn::Params params{24, 6, 3, 120, false};
  auto unit = std::make_unique<dn::Unit>(48000.0f);
  unit->set_dn(params, profile);
  fxchain::Live live(fxchain::Kind::denoise, std::move(unit));
  live.channel_mask = 1;
  Channels padded = src;
  for (auto& ch : padded) ch.resize(ch.size() + 2048, 0.0f);
  std::vector<float> v = interleave(padded);
  play(live, v, 1024);
  Channels alone{src[0]};
  ASSERT_TRUE(dn::render(alone, 48000, params, profile));
  for (size_t i = 0; i < src[0].size(); ++i) {
    ASSERT_EQ(v[2 * (i + 2048)], alone[0][i]) << i;
    ASSERT_EQ(v[2 * (i + 2048) + 1], src[1][i]) << i;
  }
}

TEST(LiveChain, MaskZeroAndBypassPassTheBlockAsItCame) {
  for (int mask : {0, 3}) {
    auto probe = std::make_unique<Probe>();
    Probe* p = probe.get();
    fxchain::Live live(fxchain::Kind::external, std::move(probe));
    live.channel_mask = mask;
    live.bypass = mask == 3;
    std::vector<float> v = {0.1f, -0.2f, 0.3f, 0.4f};
    const std::vector<float> before = v;
    live.process(v.data(), 2);
    EXPECT_EQ(v, before);
    float in[2], out[2];
    live.take_levels(in, out);
    EXPECT_EQ(in[0], out[0]);
    EXPECT_EQ(in[1], out[1]);
    // Mask 0 runs the unit on; bypass does not touch it.
    EXPECT_EQ(p->processes, mask == 0 ? 1 : 0);
  }
}

TEST(LiveChain, EndOfBypassDoesNotReplayOldAudio) {
  // The limiter with both channels off is a plain delay: what it held when the bypass began
  // must not come out when the bypass ends.
  fxchain::Live live(fxchain::Kind::limiter, 48000.0f);
  fxchain::Params p;
  p.lim = lim::clean_params();
  live.set(p);
  std::vector<float> loud(2 * 256, 0.5f), quiet(2 * 2048, 0.0f);
  live.process(loud.data(), 256);
  live.bypass = true;
  live.process(quiet.data(), 2048);
  live.bypass = false;
  live.process(quiet.data(), 2048);
  for (float v : quiet) ASSERT_EQ(v, 0.0f);

  auto probe = std::make_unique<Probe>();
  Probe* pr = probe.get();
  fxchain::Live counted(fxchain::Kind::external, std::move(probe));
  counted.process(loud.data(), 16);
  counted.bypass = true;
  counted.process(loud.data(), 16);
  counted.process(loud.data(), 16);
  EXPECT_EQ(pr->resets, 0);
  counted.bypass = false;
  counted.process(loud.data(), 16);
  counted.process(loud.data(), 16);
  EXPECT_EQ(pr->resets, 1);
  EXPECT_EQ(pr->processes, 3);
}

// Every path of the live chain, blocks longer than its scratch included, neither allocates nor
// frees; the chain itself is freed only where collect_garbage runs.
TEST(LiveChain, PlaybackSideNeverAllocatesOrFrees) {
  std::vector<float> v = interleave(noise(2, 3000, 0.9f, 15));
  for (int kind : {0, 1, 2, 3, -1}) {
    std::shared_ptr<fxchain::Live> live =
        kind >= 0 ? std::make_shared<fxchain::Live>(kind, 96000.0f)
                  : std::make_shared<fxchain::Live>(kind, std::make_unique<dn::Unit>(96000.0f));
    std::weak_ptr<fxchain::Live> watch_live = live;
    std::shared_ptr<fxchain::Live> playback_ref = live;
    fxchain::Params p;
    p.tube.comp_on = true;
    rt_guard::Watch watch;
    for (int mask : {3, 1, 2, 0, 3}) {
      live->channel_mask = mask;
      live->bypass = mask == 0;
      live->process(v.data(), 3000);  // longer than the 1024-frame scratch
      live->set(p);
      live->process(v.data(), 17);
    }
    live.reset();  // the dialog let go first: the playback side holds the last reference
    fxchain::retire(std::move(playback_ref));
    EXPECT_EQ(watch.events(), 0) << kind;
    EXPECT_FALSE(watch_live.expired());
    EXPECT_EQ(fxchain::collect_garbage(), 1);
    EXPECT_TRUE(watch_live.expired());
  }
}

TEST(LiveChain, RetireListTakesEachChainOnce) {
  auto a = std::make_shared<fxchain::Live>(0, 48000.0f);
  auto b = std::make_shared<fxchain::Live>(2, 48000.0f);
  std::weak_ptr<fxchain::Live> wa = a, wb = b;
  fxchain::retire(a);
  fxchain::retire(a);  // already waiting: not queued twice
  fxchain::retire(b);
  fxchain::retire(nullptr);
  EXPECT_EQ(fxchain::collect_garbage(), 2);
  EXPECT_FALSE(wa.expired());  // still held here
  fxchain::retire(a);          // and can wait again after a collection
  a.reset();
  b.reset();
  EXPECT_TRUE(wb.expired());
  EXPECT_EQ(fxchain::collect_garbage(), 1);
  EXPECT_TRUE(wa.expired());
  EXPECT_EQ(fxchain::collect_garbage(), 0);
}

// The UI thread edits, switches and meters while the playback thread runs blocks; the playback
// side never allocates or frees, and the last reference it drops is freed on the UI side.
TEST(LiveThreads, HandOverWhilePlaying) {
  for (int kind : {2, 1, -1}) {
    dn::Unit* dn_unit = nullptr;
    std::shared_ptr<fxchain::Live> live;
    if (kind >= 0) {
      live = std::make_shared<fxchain::Live>(kind, 48000.0f);
    } else {
      auto u = std::make_unique<dn::Unit>(48000.0f);
      dn_unit = u.get();
      live = std::make_shared<fxchain::Live>(kind, std::move(u));
    }
    std::weak_ptr<fxchain::Live> gone = live;
    std::shared_ptr<fxchain::Live> slot = live;  // the playback engine's insert
    std::mutex slot_mu;
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0}, rt_events{0};
    std::thread playback([&] {
      std::vector<float> x = interleave(noise(2, 1024, 0.9f, 16));
      while (!stop.load()) {
        std::shared_ptr<fxchain::Live> ref;
        {
          std::lock_guard<std::mutex> lock(slot_mu);
          ref = slot;
        }
        rt_guard::Watch watch;
        if (ref) ref->process(x.data(), 1024);
        fxchain::retire(std::move(ref));
        rt_events += watch.events();
        ++blocks;
      }
    });
    const Channels noise_part = noise(2, 4800, 0.05f, 17);
    const auto profile = dn::make_profile(noise_part, 48000, false);
    float in[2], out[2];
    for (int i = 0; i < 150 || blocks.load() < 40; ++i) {
      fxchain::Params p;
      p.lim.knob[lim::Knob::gain] = float(i % 10) / 10;
      p.tube.comp_on = i % 2;
      live->set(p);
      if (dn_unit) dn_unit->set_dn(dn::Params{float(i % 30), 6, 3, 120, i % 7 == 0}, i % 3 ? profile : nullptr);
      live->bypass = i % 5 == 0;
      live->channel_mask = 1 + i % 3;
      live->take_levels(in, out);
      live->gain_reduction_db();
      fxchain::collect_garbage();
    }
    // The dialog closes: the insert is removed and the dialog's reference dropped, so the
    // playback thread may hold the last one.
    {
      std::lock_guard<std::mutex> lock(slot_mu);
      slot.reset();
    }
    live.reset();
    for (const long seen = blocks.load(); blocks.load() < seen + 3;) std::this_thread::yield();
    stop = true;
    playback.join();
    EXPECT_EQ(rt_events.load(), 0) << kind;
    fxchain::collect_garbage();
    EXPECT_TRUE(gone.expired()) << kind;
  }
}

}  // namespace
