// What every effect unit keeps, checked for each in one table: the output stream does not depend on
// how it is cut into blocks, the latency does not depend on the parameters, reset gives the same
// output again, and a non-finite sample leaves finite output behind it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effects/denoise.h"
#include "effects/fxchain.h"
#include "tests/effects/rack_signals.h"

namespace {

using racktest::Frames;
using MakeUnit = std::function<std::unique_ptr<fxchain::Unit>()>;

constexpr int kRate = 44100;
constexpr int kFrames = 3 * fxchain::kMaxBlock + 1234;

// Odd block lengths, from one frame up to the longest a unit takes.
constexpr int kSplits[] = {1, 3, 64, 441, 442, 1000, fxchain::kMaxBlock, 17, 2048, 777};

// A unit of kind with params in force, settled as a render starts it.
MakeUnit kind_unit(int kind, fxchain::Params params) {
  return [kind, params] {
    auto unit = fxchain::make(kind, float(kRate));
    unit->set(params);
    unit->reset();
    unit->settle();
    return unit;
  };
}

MakeUnit denoise_unit(dn::Params params) {
  return [params] {
    auto unit = std::make_unique<dn::Unit>(float(kRate));
    const Frames quiet = racktest::noise(kRate / 2, 0.02f, 99);
    Channels mono(1, std::vector<float>(quiet.size() / 2));
    for (size_t i = 0; i < mono[0].size(); ++i) mono[0][i] = quiet[2 * i];
    unit->set_dn(params, dn::make_profile(mono, kRate, false));
    return std::unique_ptr<fxchain::Unit>(std::move(unit));
  };
}

struct Variant {
  MakeUnit make;
  // The studio rack's chorus, flanger and phaser sweeps run on through a reset, so that a bypass
  // does not restart them: with one of them on, reset gives other output.
  bool reset_repeats = true;
};

struct Row {
  std::string name;
  std::vector<Variant> variants;  // one unit per preset
};

std::vector<Row> rows() {
  std::vector<Row> out;
  Row eq{"eq", {}}, tube{"tube", {}}, lim{"limiter", {}}, fxs{"studio", {}}, den{"denoise", {}};
  int count = 0;
  const eq::Preset* eqp = eq::presets(&count);
  for (int i = 0; i < count; ++i) {
    fxchain::Params p;
    p.eq = eqp[i].curve;
    eq.variants.push_back({kind_unit(fxchain::Kind::eq, p)});
  }
  for (int unit : {0, 1})
    for (size_t i = 0; i < tube::unit_presets(unit).size(); ++i) {
      fxchain::Params p;
      tube::apply_unit_preset(unit, int(i), &p.tube);
      tube.variants.push_back({kind_unit(fxchain::Kind::tube, p)});
    }
  for (const lim::Preset& preset : lim::presets()) {
    fxchain::Params p;
    p.lim = preset.params;
    lim.variants.push_back({kind_unit(fxchain::Kind::limiter, p)});
  }
  for (const fxs::Preset& preset : fxs::presets()) {
    fxchain::Params p;
    p.fxs = preset.params;
    const fxs::Module* m = preset.params.module;
    const bool sweeps =
        m[fxs::ModuleId::chorus].on || m[fxs::ModuleId::flanger].on || m[fxs::ModuleId::phaser].on;
    fxs.variants.push_back({kind_unit(fxchain::Kind::studio, p), !sweeps});
  }
  for (const dn::Params& p :
       {dn::Params{}, dn::Params{30, 2, 0, 20, false}, dn::Params{12, 9, 8, 400, true}})
    den.variants.push_back({denoise_unit(p)});
  out = {eq, tube, lim, fxs, den};
  return out;
}

// A loud passage that drives every compressor, limiter and clipper, then a quiet one.
Frames programme() {
  Frames v = racktest::noise(kFrames, 0.2f, 7);
  const Frames tone = racktest::sine(kFrames, 220, kRate, 0.9f);
  for (size_t i = 0; i < v.size() / 2; ++i) v[i] += tone[i];
  return v;
}

Frames run(fxchain::Unit& unit, Frames v, bool odd_splits) {
  const int frames = int(v.size() / 2);
  for (int at = 0, k = 0; at < frames; ++k) {
    const int n =
        std::min(odd_splits ? kSplits[k % std::size(kSplits)] : fxchain::kMaxBlock, frames - at);
    unit.process(v.data() + 2 * size_t(at), n);
    at += n;
  }
  return v;
}

bool same_bits(const Frames& a, const Frames& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(FxUnitContract, EveryUnitKeepsItAcrossItsPresets) {
  const Frames in = programme();
  Frames spoiled = in;
  spoiled[2 * 1000 + 1] = std::numeric_limits<float>::quiet_NaN();
  for (const Row& row : rows()) {
    ASSERT_FALSE(row.variants.empty()) << row.name;
    const int latency = row.variants[0].make()->latency();
    for (size_t v = 0; v < row.variants.size(); ++v) {
      const std::string what = row.name + " preset " + std::to_string(v);
      const Variant& variant = row.variants[v];
      auto unit = variant.make();
      EXPECT_EQ(unit->latency(), latency) << what;

      const Frames whole = run(*unit, in, false);
      ASSERT_TRUE(racktest::all_finite(whole)) << what;
      EXPECT_TRUE(same_bits(run(*variant.make(), in, true), whole)) << what << ": block splits";

      unit->reset();
      EXPECT_EQ(same_bits(run(*unit, in, false), whole), variant.reset_repeats)
          << what << ": after reset";

      // One NaN in the first block: the output stays finite and the unit comes back to life.
      unit->reset();
      const Frames after = run(*unit, spoiled, false);
      EXPECT_TRUE(racktest::all_finite(after)) << what << ": after a NaN";
      EXPECT_GT(racktest::peak(after, after.size() - 2 * 1000), 0.0f)
          << what << ": silent after a NaN";
      EXPECT_EQ(unit->latency(), latency) << what;
    }
  }
}

}  // namespace
