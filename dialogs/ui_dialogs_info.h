// ui_dialogs_info: the settings dialog with its about column, the licences list, the shortcuts
// list, the marker list and rename dialogs and the crash notice, as records for their openers and
// for tests.
// Threads: UI thread only.
// Units: logical pixels; marker positions in frames.
// Failure: none of their own; the settings file reports a failed write to the log, marker edits
// go through the document's undoable steps (std::bad_alloc reaches the dialog stack).
#pragma once

#include <string>
#include <vector>

#include "dialogs/ui_dialogs.h"

namespace ui {

// Preferences take effect when touched; closing writes the settings file.
class SettingsDlg : public Dialog {
 public:
  SettingsDlg();
  bool draw(float w, float h) override;
  void about_column(float x, float width, float top, float bottom);
  int rate_index = 0;
  int channels_index = 1;
  std::vector<int> rates;
};

// The texts of the about column in the language in effect, in drawing order. The program's name,
// the contact address and the web site are names and stay as built in every language.
struct AboutTexts {
  std::string name, version, tagline, maker, report_bug, contact, website, third_party, summary, show,
      disclaimer_title, disclaimer;
};
AboutTexts about_texts();
// The line naming the maker: the build's own line when one was configured, else the translation.
std::string maker_line(const char* configured);

class Licenses : public Dialog {
 public:
  bool draw(float w, float h) override;
  float scroll = 0;
  float content_height = 0;
};

class Shortcuts : public Dialog {
 public:
  bool draw(float w, float h) override;
};

// The commands the shortcuts dialog lists: every id with a shortcut, ascending, once each.
std::vector<int> shortcut_commands();

class MarkerList : public Dialog {
 public:
  bool draw(float w, float h) override;
  int selected = -1;
  int scroll = 0;
};

class MarkerRename : public Dialog {
 public:
  ~MarkerRename() override;
  bool draw(float w, float h) override;
  int index = 0;
  std::string name;
};

class CrashNotice : public Dialog {
 public:
  bool draw(float w, float h) override;
};
// What the crash notice's buttons do with the pending report: mail it, or delete it (the program
// hands in the crash reporter's). Set once at start-up; nullptr (the default) leaves the report
// file as it is.
using ReportAction = void (*)();
void set_crash_report_actions(ReportAction send, ReportAction discard);

void open_settings_dialog();
void open_shortcuts_dialog();
void open_marker_list_dialog();
void open_marker_rename_dialog(int index);
void open_crash_notice_dialog();

}  // namespace ui
