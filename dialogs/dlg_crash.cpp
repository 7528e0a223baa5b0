// The notice of the last run's crash: send the report by mail or discard it. Escape discards;
// Enter does nothing, so a key still held from the crashed session cannot send by accident.
#include <memory>

#include "crash/crash_handler.h"
#include "dialogs/ui_dialogs_info.h"
#include "editor/ui_core.h"
#include "settings/i18n.h"
#include "toolkit/ui_draw.h"

namespace ui {

bool CrashNotice::draw(float w, float h) {
  const Card card = begin_card(w, h, 560, 250, i18n::T("crash.title"));
  gfx::text_wrapped({card.x, card.y, card.w, 60}, i18n::T("crash.text"), 14, C()->text, gfx::Align::left);
  const int b = buttons(card, {i18n::T("crash.send"), i18n::T("crash.discard")}, true);
  if (b == 0) {
    crash_handler::send_report();
  } else if (b == 1 || esc()) {
    crash_handler::clear_report();
  } else {
    return true;
  }
  st().crash_report.clear();
  return false;
}

void open_crash_notice_dialog() { push_dialog(std::make_unique<CrashNotice>()); }

}  // namespace ui
