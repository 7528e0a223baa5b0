// ui_files_browser: the built-in file browser dialog, declared here so that its rows can be
// checked. Threads: UI thread only. Failure: an unreadable folder shows "err.folder" over the
// rows read so far.
#pragma once

#include <string>
#include <vector>

#include "editor/ui_dialog.h"
#include "toolkit/gfx_cairo.h"

namespace ui::files {

class Browser : public Dialog {
 public:
  struct Entry {
    std::string name;
    bool is_dir = false;
  };
  Browser(std::string folder, bool save_mode, bool sel, std::string initial)
      : dir(std::move(folder)), save(save_mode), selection(sel), name(std::move(initial)) {}
  ~Browser() override;
  // Reads dir: folders, then audio files, each by byte order; hidden entries never.
  void load();
  bool draw(float w, float h) override;

  std::string dir;
  bool save = false;
  bool selection = false;
  std::string name;
  std::vector<Entry> entries;
  int scroll = 0;
  int selected = -1;
  std::string error;
  int press_clicks = 0;  // click count of the press now held on a row

 private:
  void go(std::string folder);
  void draw_nav(const gfx::Rect& card_r);
  // The list; true when the browser is to close (a double-clicked file in open mode).
  bool draw_list(const gfx::Rect& list);
};

}  // namespace ui::files
