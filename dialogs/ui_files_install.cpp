// Puts the file flows into the editor's service slots.
#include "dialogs/ui_files.h"
#include "editor/ui_services.h"

namespace ui {

void install_file_flows() {
  Services s = services();
  s.file_load = files::load;
  s.file_save = files::save;
  s.file_open_dialog = files::open_dialog;
  s.file_save_as_dialog = files::save_as_dialog;
  s.file_dialog_pending = files::dialog_pending;
  s.poll_file_dialog = files::poll_dialog;
  s.forget_after_save = files::forget_after_save;
  s.ask_save_then = files::ask_save_then;
  install_services(std::move(s));
}

}  // namespace ui
