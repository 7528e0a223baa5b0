// Noise profiles: from the selection (kept with the tab) and the automatic estimate.
#include <algorithm>

#include "core/doc.h"
#include "dialogs/fx_dialog.h"
#include "dialogs/ui_fx.h"
#include "editor/ui_core.h"
#include "editor/ui_core_text.h"

namespace ui {

namespace {

int all_channels() { return D()->channels.size() == 1 ? 1 : 3; }

}  // namespace

std::shared_ptr<const dn::Profile> profile_from_selection() {
  const doc::Document* d = D();
  const int64_t rate = d->rate;
  const int64_t len = d->selection.end - d->selection.start;
  if (len <= 0 || len < rate / 10) return nullptr;
  const int64_t measured = std::min(len, 60 * rate);
  const Channels part = d->copy(d->selection.start, measured, all_channels());
  return dn::make_profile(part, d->rate, false);
}

std::shared_ptr<const dn::Profile> estimate_profile(int64_t start, int64_t end, int mask) {
  const doc::Document* d = D();
  const int64_t most = 300 * static_cast<int64_t>(d->rate);
  if (end - start > most) {
    start += (end - start - most) / 2;
    end = start + most;
  }
  const Channels part = d->copy(start, end - start, mask);
  return dn::make_profile(part, d->rate, true);
}

void take_selection_noise_profile() {
  if (!st().has_doc) return;
  std::shared_ptr<const dn::Profile> p = profile_from_selection();
  if (!p) return;
  const doc::Document* d = D();
  Tab& tab = active_tab();
  tab.noise_profile = p;
  tab.profile_start = d->selection.start;
  tab.profile_end = d->selection.end;
  const int64_t measured = std::min(d->selection.end - d->selection.start, 60 * static_cast<int64_t>(d->rate));
  set_status(fmt("status.noise_profile", time_text(measured, d->rate, true)), 8000);
}

}  // namespace ui
