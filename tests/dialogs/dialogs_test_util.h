// Shared pieces of the dialog tests: the editor fixture with the real dialogs installed, an image
// surface current and scripted overlay passes (overlay_passes.h) in a 1100 x 720 window.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dialogs/ui_dialogs_edit.h"
#include "editor/ui_core_cmd.h"
#include "editor/ui_dialog.h"
#include "tests/dialogs/overlay_passes.h"
#include "tests/editor/editor_test_util.h"
#include "tests/toolkit/toolkit_test_util.h"
#include "toolkit/ui_widgets.h"

namespace dlg_test {

constexpr int kW = 1100, kH = 720;

class DialogFixture : public editor_test::EditorFixture, protected OverlayPasses<kW, kH> {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    ui::install_dialogs();
    tk::reset_input();
    canvas_ = std::make_unique<tk::Canvas>(kW, kH);
  }
  void TearDown() override {
    ui::close_dialogs();
    tk::reset_input();
    canvas_.reset();
    EditorFixture::TearDown();
  }

  // Near the left end of a radio or check row, where its mark is.
  static void click_mark(const gfx::Rect& r) { click(r.x + 9, r.y + r.h / 2); }

  // The card a dialog asking for w x h gets in the test window.
  static ui::Card card(float w, float h) {
    ui::Card c;
    c.rect = {static_cast<float>((kW - static_cast<int>(w)) / 2),
              static_cast<float>((kH - static_cast<int>(h)) / 2), w, h};
    c.x = c.rect.x + 26;
    c.y = c.rect.y + 62;
    c.w = w - 52;
    return c;
  }
  static gfx::Rect button(float w, float h, const std::vector<std::string>& labels, int i) {
    return ui::button_rect(card(w, h), labels, i);
  }

  std::unique_ptr<tk::Canvas> canvas_;
};

// For suites that run the job thread under the thread sanitizer: the dialogs run without text
// measuring or drawing, since the font library's own start-up thread hands its caches over in a
// way the sanitizer cannot see. What they do to the document is the same.
class ThreadsFixture : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    gfx::shutdown();
  }
  void TearDown() override {
    gfx::init(nullptr);
    DialogFixture::TearDown();
  }
};

}  // namespace dlg_test
