// Shared pieces of the effect dialog tests: the editor fixture with the effect dialogs installed
// and an image surface current, scripted overlay passes (overlay_passes.h) in a 1280 x 800
// window, and sound-server helpers.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/doc.h"
#include "dialogs/fx_dialog.h"
#include "dialogs/ui_fx.h"
#include "editor/ui_core_cmd.h"
#include "editor/ui_dialog.h"
#include "editor/ui_live.h"
#include "sound/audio_pulse.h"
#include "tests/dialogs/overlay_passes.h"
#include "tests/editor/editor_test_util.h"
#include "tests/toolkit/toolkit_test_util.h"
#include "toolkit/ui_widgets.h"

namespace fx_test {

constexpr int kW = 1280, kH = 800;

// The card of a dialog asking for w x h in the test window (the frame keeps 10 px around).
inline gfx::Rect card(float w, float h) {
  const float cw = std::min(static_cast<float>(kW) - 20, w), ch = std::min(static_cast<float>(kH) - 20, h);
  return {std::round(0.5f * (static_cast<float>(kW) - cw)), std::round(0.5f * (static_cast<float>(kH) - ch)), cw, ch};
}

class FxFixture : public editor_test::EditorFixture, protected dlg_test::OverlayPasses<kW, kH> {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    ui::install_fx_dialogs();
    tk::reset_input();
    canvas_ = std::make_unique<tk::Canvas>(kW, kH);
  }
  void TearDown() override {
    ui::close_dialogs();
    audio::stop();
    audio::set_insert(nullptr);
    audio::set_output("");
    tk::reset_input();
    canvas_.reset();
    EditorFixture::TearDown();
  }

  // Picks row of the drop-down id as the popup list would, then runs a pass.
  static void pick(const char* id, int row) {
    ui::Popup* p = ui::popup();
    p->picked = true;
    p->picked_owner = ui::id_of(id, 0);
    p->value = row;
    pass();
  }
  static gfx::Rect apply_button(const gfx::Rect& c) { return {c.x + c.w - 26 - 140, c.y + c.h - 60, 140, 40}; }
  static gfx::Rect cancel_button(const gfx::Rect& c) { return {c.x + c.w - 26 - 290, c.y + c.h - 60, 140, 40}; }
  static gfx::Rect preview_button(const gfx::Rect& c) { return {c.x + 26, c.y + c.h - 60, 44, 40}; }

  std::unique_ptr<tk::Canvas> canvas_;
};

// Card sizes of the four kinds and the noise dialog.
inline gfx::Rect card_of(int kind) {
  static const float sizes[5][2] = {{960, 600}, {1080, 590}, {1080, 560}, {1160, 680}, {820, 590}};
  const int i = kind < 0 ? 4 : kind;
  return card(sizes[i][0], sizes[i][1]);
}

}  // namespace fx_test
