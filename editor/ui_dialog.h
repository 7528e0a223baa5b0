// ui_dialog: the modal dialog stack. Only the top dialog is drawn and fed input; the overlay pass
// hands it one queued input event, draws it, the open menus, the popup and the job box.
// Threads: UI thread only; the stack never touches another thread.
// Units: logical units.
// Failure: a dialog whose drawing runs out of memory is closed and the memory message shown;
// dialogs report their own errors by pushing message dialogs.
#pragma once

#include <memory>

namespace ui {

struct LiveView;

class Dialog {
 public:
  virtual ~Dialog() = default;
  // Draws over the whole logical window and runs its widgets; false asks to close.
  virtual bool draw(float w, float h) = 0;
  // Per-frame live primitives (effect meters).
  virtual void live(LiveView*) {}
  virtual bool overrides_live() const { return false; }
  // True asks the shell for continuous frames.
  virtual bool animating() const { return false; }
  // May take a key before it is queued for the widgets; true = consumed.
  virtual bool key(int /*code*/, int /*mods*/) { return false; }
  // Runs once when the dialog leaves the stack.
  virtual void closing() {}
};

void push_dialog(std::unique_ptr<Dialog> d);
bool dialog_open();
// The top dialog, null when the stack is empty.
Dialog* top_dialog();
// Whether d is still on the stack (dialogs are found by identity).
bool dialog_on_stack(const Dialog* d);
// closing() of every dialog, bottom to top, then all destroyed.
void close_dialogs();
// Whether any dialog on the stack animates.
bool dialogs_animating();
// Offers a key to the top dialog; true when it took it.
bool dialog_key(int code, int mods);
LiveView live_top();
// One overlay pass; true when anything was drawn.
bool draw_overlay(int w, int h);

}  // namespace ui
