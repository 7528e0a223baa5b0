// Scripted overlay passes through the real dialog stack in a test window of W x H: a pass with
// what the input record holds, a key, a click and the dialog on top. Shared by the dialog and
// effect dialog fixtures, whose windows differ in size.
// Threads: the test thread, as the frame loop is. Units: window pixels of the W x H window.
// Failure: top<T>() is null when the dialog on top is not a T.
#pragma once

#include "editor/ui_dialog.h"
#include "tests/toolkit/toolkit_test_util.h"
#include "toolkit/gfx_cairo.h"

namespace dlg_test {

template <int W, int H>
struct OverlayPasses {
  // One overlay pass with what the record holds.
  static void pass() { ui::draw_overlay(W, H); }
  static void key(int code) {
    tk::key(code);
    pass();
  }
  static void click(float x, float y) {
    tk::press(x, y);
    pass();
    tk::release(x, y);
    pass();
    tk::move(-1, -1);
  }
  static void click(const gfx::Rect& r) { click(r.x + r.w / 2, r.y + r.h / 2); }
  template <class T>
  static T* top() {
    return dynamic_cast<T*>(ui::top_dialog());
  }
};

}  // namespace dlg_test
