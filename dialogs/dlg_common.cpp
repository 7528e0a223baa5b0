// The helpers of dlg_internal.h.
#include <cstdio>
#include <new>
#include <shared_mutex>

#include "dialogs/dlg_internal.h"
#include "editor/ui_services.h"
#include "settings/i18n.h"

namespace ui::dlg {

std::string format(const char* pattern, double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, pattern, value);
  return buf;
}

ops::Measurement measure_in_place(doc::Document& d, int64_t start, int64_t end, int mask) {
  // Nothing but this thread writes the samples; the lock keeps the rule that readers hold it.
  std::shared_lock lock(d.lock);
  try {
    return ops::measure(d.channels, start, end - start, mask, d.rate);
  } catch (const std::bad_alloc&) {
    return ops::Measurement{};
  }
}

bool job_succeeded(bool ok, bool cancelled) {
  if (cancelled)
    set_status(i18n::T("status.cancelled"), 4000);
  else if (!ok)
    open_message(i18n::T("err.title"), i18n::T("err.process"));
  return ok && !cancelled;
}

}  // namespace ui::dlg
