// The layout record.
#include "editor/ui_layout.h"

namespace ui {

Layout& L() {
  static Layout layout;
  return layout;
}

}  // namespace ui
