// The toolkit's link to the program that runs it.
#include "toolkit/ui_host.h"

namespace ui {

Host& host() {
  static Host h;
  return h;
}

void request_redraw() {
  if (host().redraw) host().redraw();
}

}  // namespace ui
