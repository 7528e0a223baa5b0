// Stand-ins for editor functions whose own files have not landed yet, so that the window runs
// end to end: the menus. Each is replaced by its owner's file, which then deletes its entry here.
#include "editor/ui_core.h"
#include "editor/ui_layout.h"
#include "editor/ui_menu.h"
#include "settings/i18n.h"
#include "settings/theme.h"
#include "toolkit/gfx_cairo.h"
#include "toolkit/ui_draw.h"

namespace ui {

bool menu_open() { return false; }
void menu_close() {}
void menu_open_at(int) {}
void menu_context(float, float) {}
void menu_open_lang() {}
bool draw_menus(float, float) { return false; }
int menubar_hit(float, float) { return -1; }
bool menu_key(int, int) { return false; }

void draw_menubar() {
  const Layout& l = L();
  float x = 10;
  for (const char* key : {"menu.file", "menu.edit", "menu.view", "menu.process", "menu.effects", "menu.channels",
                          "menu.generate", "menu.transport", "menu.markers", "menu.help"}) {
    const std::string t = i18n::T(key);
    const float w = gfx::text_width(t, 13, false) + 20;
    gfx::text({x, l.menubar.y, w, l.menubar.h}, t, 13, C()->text, gfx::Align::center, false, true);
    x += w;
  }
}

}  // namespace ui
