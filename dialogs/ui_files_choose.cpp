// The open and save-as choosers: starting the desktop chooser (or taking "ORVL_OPEN" /
// "ORVL_SAVE_TO"), collecting its answer once per frame, and turning a chosen save name into the
// export options dialog.
#include <cstdlib>
#include <filesystem>

#include "core/doc.h"
#include "core/logger.h"
#include "dialogs/filedialog_portal.h"
#include "dialogs/ui_files.h"
#include "editor/ui_core.h"
#include "editor/ui_core_text.h"
#include "editor/ui_services.h"
#include "settings/i18n.h"
#include "settings/settings.h"

namespace ui::files {

namespace {

// The desktop chooser waiting for its answer.
enum class Chooser { none, open, save };
Chooser g_pending = Chooser::none;
bool g_pending_selection = false;

// The document a save-as was started for; the save must not land on another one.
struct SaveTarget {
  const doc::Document* document = nullptr;
  std::string path;
};
SaveTarget g_save_target;

std::string home_or_dot() {
  const char* home = std::getenv("HOME");
  return home ? home : ".";
}

std::vector<platform::FileFilter> open_filters() {
  std::vector<platform::FileFilter> out;
  platform::FileFilter all{i18n::T("filter.all_audio"), {}};
  for (const codec::FormatInfo& f : codec::formats()) {
    std::vector<std::string> globs = split_globs(f.globs);
    all.patterns.insert(all.patterns.end(), globs.begin(), globs.end());
    out.push_back({f.name, std::move(globs)});
  }
  out.insert(out.begin(), std::move(all));
  out.push_back({i18n::T("filter.all_files"), {"*"}});
  return out;
}

std::vector<platform::FileFilter> save_filters() {
  const codec::Format last = st().settings->exp.format;
  std::vector<platform::FileFilter> out;
  if (const codec::FormatInfo* f = codec::info(last)) out.push_back({f->name, {std::string("*.") + f->ext}});
  for (const codec::FormatInfo& f : codec::formats()) {
    if (f.format == last || (f.format == codec::Format::mp3 && !codec::mp3_encoder_available())) continue;
    out.push_back({f.name, {std::string("*.") + f.ext}});
  }
  return out;
}

std::string save_folder() {
  const Settings& s = *st().settings;
  std::string folder;
  if (!s.save_dir.empty())
    folder = s.save_dir;
  else if (st().has_doc && !D()->path.empty())
    folder = dir_of(D()->path);
  else
    folder = s.open_dir;
  return folder.empty() ? home_or_dot() : folder;
}

void remember_save_target() { g_save_target = {D(), D()->path}; }

// Makes the document the save-as was started for active again; false when it is gone or was
// replaced by another file meanwhile.
bool reach_save_target() {
  if (!g_save_target.document) return true;
  State& s = st();
  for (size_t i = 0; i < s.tabs.size(); ++i) {
    if (s.tabs[i]->document.get() != g_save_target.document) continue;
    if (s.tabs[i]->document->path != g_save_target.path) return false;
    switch_tab(static_cast<int>(i));
    return s.active == static_cast<int>(i) && s.has_doc;
  }
  return false;
}

void ask_overwrite(const std::string& path, bool selection_only) {
  open_confirm(i18n::T("confirm.overwrite_title"),
               fmt("confirm.overwrite_text", name_text(name_of(path))),
               {i18n::T("btn.overwrite"), i18n::T("cancel")}, [path, selection_only](int choice) {
                 if (choice == 0)
                   save_chosen(path, selection_only, true);
                 else
                   forget_after_save();
               });
}

}  // namespace

std::vector<std::string> split_globs(const char* globs) {
  std::vector<std::string> out;
  std::string piece;
  for (const char* p = globs; p && *p; ++p) {
    if (*p == ';') {
      out.push_back(piece);
      piece.clear();
    } else {
      piece += *p;
    }
  }
  if (!piece.empty()) out.push_back(piece);
  return out;
}

void open_dialog() {
  if (const char* fixed = std::getenv("ORVL_OPEN")) {
    logger::info(std::string("Test run: ORVL_OPEN in effect, opening ") + fixed);
    load(fixed, nullptr, false);
    return;
  }
  g_pending = Chooser::open;
  const std::string& dir = st().settings->open_dir;
  platform::startOpenDialog(i18n::T("cmd.open"), open_filters(), dir.empty() ? home_or_dot() : dir, false);
  redraw();
}

bool dialog_pending() { return g_pending != Chooser::none; }

void poll_dialog() {
  if (g_pending == Chooser::none) return;
  std::string path;
  const platform::DialogPoll r = platform::pollDialog(&path);
  if (r == platform::poll_idle || r == platform::poll_open) return;
  const Chooser kind = g_pending;
  g_pending = Chooser::none;
  if (r == platform::poll_failed) {
    const bool saving = kind == Chooser::save;
    open_builtin_browser(saving, saving ? suggested_name(g_pending_selection) : "",
                         g_pending_selection);
  } else if (r == platform::poll_chosen && !path.empty()) {
    if (kind == Chooser::open)
      load(path, nullptr, false);
    else
      save_chosen(path, g_pending_selection, true);
    redraw();
  } else {
    forget_after_save();
  }
}

std::string suggested_name(bool selection_only) {
  std::string stem = st().has_doc ? D()->name : "";
  const size_t dot = stem.rfind('.');
  if (dot != std::string::npos && dot != 0) stem.erase(dot);
  if (stem.empty()) stem = i18n::T("doc.untitled_file");
  if (selection_only) stem += std::string("-") + i18n::T("doc.selection_suffix");
  const codec::FormatInfo* f = codec::info(st().settings->exp.format);
  return stem + "." + (f ? f->ext : "wav");
}

void save_as_dialog(bool selection_only) {
  if (st().has_doc) remember_save_target();
  if (const char* fixed = std::getenv("ORVL_SAVE_TO")) {
    logger::info(std::string("Test run: ORVL_SAVE_TO in effect, saving to ") + fixed);
    save_chosen(fixed, selection_only, true);
    return;
  }
  g_pending = Chooser::save;
  g_pending_selection = selection_only;
  platform::startSaveDialog(i18n::T(selection_only ? "cmd.save_selection" : "cmd.save_as"), save_filters(),
                            save_folder(), suggested_name(selection_only));
  redraw();
}

void save_chosen(std::string path, bool selection_only, bool confirmed) {
  codec::Format format = codec::from_extension(path);
  bool ask = !confirmed;
  if (format == codec::Format::none) {
    format = st().settings->exp.format;
    if (const codec::FormatInfo* f = codec::info(format)) {
      path += std::string(".") + f->ext;
      ask = true;  // the name is no longer the one that was confirmed
    }
  }
  std::error_code ec;
  if (ask && std::filesystem::exists(std::filesystem::status(path, ec))) {
    ask_overwrite(path, selection_only);
    return;
  }
  if (format == codec::Format::mp3 && !codec::mp3_encoder_available()) {
    open_message(i18n::T("err.title"), i18n::T("err.no_lame"));
    forget_after_save();
    return;
  }
  if (!reach_save_target()) {
    set_status(i18n::T("status.save_target_gone"), 5000);
    forget_after_save();
    return;
  }
  open_export_options(path, format, selection_only);
}

}  // namespace ui::files
