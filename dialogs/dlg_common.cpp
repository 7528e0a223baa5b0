// The helpers of dlg_internal.h.
#include <cstdio>

#include "dialogs/dlg_internal.h"
#include "editor/ui_services.h"
#include "settings/i18n.h"

namespace ui::dlg {

std::string format(const char* pattern, double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, pattern, value);
  return buf;
}

bool job_succeeded(bool ok, bool cancelled) {
  if (cancelled)
    set_status(i18n::T("status.cancelled"), 4000);
  else if (!ok)
    open_message(i18n::T("err.title"), i18n::T("err.process"));
  return ok && !cancelled;
}

}  // namespace ui::dlg
