// Every effect dialog drawn once per theme into the build folder, with its meters lit by a loud
// block through its chain, to be looked at.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/ops.h"
#include "settings/theme.h"
#include "tests/dialogs/fx_test_util.h"
#include "toolkit/ui_draw.h"

namespace {

using editor_test::show_audio;
using fx_test::FxFixture;
using fx_test::kH;
using fx_test::kW;

class FxGallery : public FxFixture {};

// The live layer's fills and glyph runs, painted as the compositor would.
void paint_live(const ui::LiveView& v) {
  for (const ui::Fill& f : v.fills) gfx::fill_rect(f.rect, f.color);
  for (const ui::TextRun& r : v.texts) {
    std::string text;
    for (const std::string& g : r.glyphs) text += g;
    gfx::text({r.x, r.y, 200, r.h}, text, r.size, r.color, gfx::Align::left, r.bold, true);
  }
}

TEST_F(FxGallery, EveryEffectDialogInBothThemes) {
  Channels music = ops::generate(ops::Wave::saw, 2, 48000, 96000, 220, -3);
  struct Shot {
    const char* name;
    int command;
  };
  const Shot shots[] = {{"eq", ui::cmd_fx_eq},       {"tube", ui::cmd_fx_tube}, {"limiter", ui::cmd_fx_limiter},
                        {"studio", ui::cmd_fx_studio}, {"denoise", ui::cmd_denoise}};
  for (bool dark : {true, false}) {
    theme::set_dark(dark);
    for (const Shot& s : shots) {
      show_audio(music);
      ui::D()->selection = {12000, 60000, 3};
      if (s.command == ui::cmd_fx_limiter) settings_.fx.lim.knob[lim::Knob::gain] = settings_.fx.lim.knob[7] = 0.8f;
      ui::run(s.command);
      ASSERT_NE(ui::top_dialog(), nullptr) << s.name;
      canvas_->clear();
      gfx::fill_rect({0, 0, kW, kH}, ui::C()->bg_top);
      pass();
      ui::LiveView v;
      if (auto* fx = top<ui::FxDialog>()) {
        std::vector<float> block(2048);
        for (int i = 0; i < 1024; ++i) block[2 * i] = block[2 * i + 1] = music[0][static_cast<size_t>(i)];
        fx->chain->process(block.data(), 1024);
        fx->live(&v);
        paint_live(v);
      }
      const std::string path = tk::build_dir() + "/fx-" + s.name + (dark ? "-dark" : "-light") + ".png";
      canvas_->save(path);
      EXPECT_GT(canvas_->inked(), kW * kH / 2) << path;
      ui::close_dialogs();
    }
  }
  theme::set_dark(true);
}

}  // namespace
