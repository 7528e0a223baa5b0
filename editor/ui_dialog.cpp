// The dialog stack and the overlay pass.
#include "editor/ui_dialog.h"

#include <algorithm>
#include <new>
#include <vector>

#include "core/logger.h"
#include "editor/ui_core.h"
#include "editor/ui_frame.h"
#include "editor/ui_live.h"
#include "editor/ui_menu.h"
#include "editor/ui_services.h"
#include "settings/i18n.h"
#include "toolkit/ui_widgets.h"

namespace ui {

namespace {

std::vector<std::unique_ptr<Dialog>> g_dialogs;

// The widgets' hot, active and focused identities belong to the dialog that was on top.
void stack_changed() {
  reset_focus();
  redraw();
}

std::unique_ptr<Dialog> take(const Dialog* d) {
  auto it = std::find_if(g_dialogs.begin(), g_dialogs.end(), [&](const auto& p) { return p.get() == d; });
  if (it == g_dialogs.end()) return nullptr;
  std::unique_ptr<Dialog> owned = std::move(*it);
  g_dialogs.erase(it);
  return owned;
}

// Draws the top dialog; a dialog that asks to close (or runs out of memory) leaves the stack.
void draw_top(float w, float h) {
  Dialog* d = g_dialogs.back().get();
  bool keep = true;
  try {
    keep = d->draw(w, h);
  } catch (const std::bad_alloc&) {
    logger::error("Dialog: out of memory");
    // closing() still runs, so an effect dialog's live preview leaves playback with it.
    if (std::unique_ptr<Dialog> gone = take(d)) {
      try {
        gone->closing();
      } catch (...) {
      }
    }
    stack_changed();
    open_message(i18n::T("err.title"), i18n::T("err.memory"));
    return;
  }
  if (keep) return;
  if (std::unique_ptr<Dialog> gone = take(d)) gone->closing();
  stack_changed();
}

}  // namespace

void push_dialog(std::unique_ptr<Dialog> d) {
  if (!d) return;
  menu_close();
  g_dialogs.push_back(std::move(d));
  stack_changed();
}

bool dialog_open() { return !g_dialogs.empty(); }

Dialog* top_dialog() { return g_dialogs.empty() ? nullptr : g_dialogs.back().get(); }

bool dialog_on_stack(const Dialog* d) {
  return std::any_of(g_dialogs.begin(), g_dialogs.end(), [&](const auto& p) { return p.get() == d; });
}

void close_dialogs() {
  std::vector<std::unique_ptr<Dialog>> all = std::move(g_dialogs);
  g_dialogs.clear();
  for (auto& d : all) d->closing();
  all.clear();
  stack_changed();
}

bool dialogs_animating() {
  return std::any_of(g_dialogs.begin(), g_dialogs.end(), [](const auto& d) { return d->animating(); });
}

bool dialog_key(int code, int mods) { return !g_dialogs.empty() && g_dialogs.back()->key(code, mods); }

LiveView live_top() {
  LiveView v;
  if (!g_dialogs.empty() && g_dialogs.back()->overrides_live()) g_dialogs.back()->live(&v);
  return v;
}

bool draw_overlay(int w, int h) {
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  input_take_event();
  bool drew = false;
  if (!g_dialogs.empty()) {
    draw_top(fw, fh);
    drew = true;
  }
  if (draw_menus(fw, fh)) drew = true;
  if (w_popup_open()) {
    w_draw_popups(fw, fh);
    drew = true;
  }
  if (job_running()) {
    draw_job(fw, fh);
    drew = true;
  }
  input_frame_done();
  if (input_pending()) redraw();
  return drew;
}

}  // namespace ui
