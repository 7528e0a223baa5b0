// The notice of the last run's crash: send the report by mail or discard it. Escape discards;
// Enter does nothing, so a key still held from the crashed session cannot send by accident.
#include <memory>

#include "dialogs/ui_dialogs_info.h"
#include "editor/ui_core.h"
#include "settings/i18n.h"
#include "toolkit/ui_draw.h"

namespace ui {

namespace {

ReportAction g_send_report = nullptr, g_discard_report = nullptr;

}  // namespace

bool CrashNotice::draw(float w, float h) {
  const Card card = begin_card(w, h, 560, 250, i18n::T("crash.title"));
  gfx::text_wrapped({card.x, card.y, card.w, 60}, i18n::T("crash.text"), 14, C()->text, gfx::Align::left);
  const int b = buttons(card, {i18n::T("crash.send"), i18n::T("crash.discard")}, true);
  if (b == 0) {
    if (g_send_report) g_send_report();
  } else if (b == 1 || esc()) {
    if (g_discard_report) g_discard_report();
  } else {
    return true;
  }
  st().crash_report.clear();
  return false;
}

void open_crash_notice_dialog() { push_dialog(std::make_unique<CrashNotice>()); }

void set_crash_report_actions(ReportAction send, ReportAction discard) {
  g_send_report = send;
  g_discard_report = discard;
}

}  // namespace ui
