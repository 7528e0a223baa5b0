// The question in front of an action that would lose unsaved changes: save (and continue once
// the save is done), discard (continue now) or cancel.
#include "core/doc.h"
#include "dialogs/ui_files.h"
#include "editor/ui_core.h"
#include "editor/ui_core_cmd.h"
#include "editor/ui_core_text.h"
#include "editor/ui_services.h"
#include "settings/i18n.h"

namespace ui::files {

void ask_save_then(std::function<void()> then) {
  if (!st().has_doc || !D()->dirty) {
    if (then) then();
    return;
  }
  const std::string name =
      D()->name.empty() ? std::string(i18n::T("doc.untitled")) : name_text(D()->name);
  open_confirm(i18n::T("confirm.save_title"), fmt("confirm.save_text", name),
               {i18n::T("save"), i18n::T("btn.discard"), i18n::T("cancel")}, [then](int choice) {
                 if (choice == 0) {
                   if (!cmd_enabled(static_cast<int>(Cmd::cmd_save))) {
                     set_status(i18n::T("status.cancelled"), 5000);
                     return;
                   }
                   g_after_save = then;
                   run(static_cast<int>(Cmd::cmd_save));
                 } else if (choice == 1) {
                   if (then) then();
                 }
               });
}

}  // namespace ui::files
