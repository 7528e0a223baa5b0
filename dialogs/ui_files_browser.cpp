// The built-in file browser: one folder's subfolders and audio files, for opening a file or for
// choosing a folder and typing a name to save under, when no desktop chooser can be shown.
#include "dialogs/ui_files_browser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "dialogs/ui_dialogs.h"
#include "dialogs/ui_files.h"
#include "editor/ui_core.h"
#include "editor/ui_core_text.h"
#include "editor/ui_dialog.h"
#include "settings/i18n.h"
#include "settings/settings.h"
#include "settings/theme.h"
#include "toolkit/gfx_cairo.h"
#include "toolkit/ui_draw.h"
#include "toolkit/ui_widgets.h"

namespace ui::files {

namespace {

namespace fs = std::filesystem;

constexpr float kRow = 28;

std::string home_or_dot() {
  const char* home = std::getenv("HOME");
  return home ? home : ".";
}

std::string join(const std::string& dir, const std::string& name) { return (fs::path(dir) / name).string(); }

bool is_folder(const fs::directory_entry& e) {
  std::error_code ec;
  const fs::file_status s = e.symlink_status(ec);
  if (!ec && s.type() != fs::file_type::symlink && s.type() != fs::file_type::unknown && s.type() != fs::file_type::none)
    return s.type() == fs::file_type::directory;
  return e.is_directory(ec);  // follows links; an unreadable type counts as a file
}

bool name_before(const Browser::Entry& a, const Browser::Entry& b) {
  if (a.is_dir != b.is_dir) return a.is_dir;
  return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                      [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
}

bool inside(const gfx::Rect& r, float x, float y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

}  // namespace

Browser::~Browser() { g_focus = 0; }

void Browser::load() {
  entries.clear();
  error.clear();
  scroll = 0;
  selected = -1;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if (n.empty() || n[0] == '.') continue;
    const bool folder = is_folder(*it);
    if (!folder && codec::from_extension(n) == codec::Format::none) continue;
    entries.push_back({n, folder});
  }
  if (ec) error = i18n::T("err.folder");
  std::sort(entries.begin(), entries.end(), name_before);
}

void Browser::go(std::string folder) {
  dir = std::move(folder);
  load();
  redraw();
}

void Browser::draw_nav(const gfx::Rect& c) {
  const float y = c.y + 58;
  if (w_button("#br.up", {c.x + kCardPad, y, 44, 32}, "\u2191", false, true)) {
    const std::string parent = fs::path(dir).parent_path().string();
    if (!parent.empty()) go(parent);
  }
  if (w_button("#br.home", {c.x + 76, y, 44, 32}, "~", false, true)) go(home_or_dot());
  const float px = c.x + 132, pw = c.x + c.w - kCardPad - px;
  gfx::text({px, y, pw, 32}, ellipsize_left(name_text(dir), 12, pw), 12, theme::colors()->text,
            gfx::Align::left, false, true);
}

bool Browser::draw_list(const gfx::Rect& list) {
  const theme::Colors& c = *theme::colors();
  Input& input = *in();
  gfx::fill_round_rect(list, 8, c.field);
  const int visible = std::max(1, static_cast<int>((list.h - 8) / kRow));
  if (input.wheel != 0 && inside(list, input.mx, input.my)) scroll += input.wheel > 0 ? -3 : 3;
  scroll = std::clamp(scroll, 0, std::max(0, static_cast<int>(entries.size()) - visible));
  if (!error.empty()) gfx::text({list.x + 12, list.y + 8, list.w - 24, 20}, error, 14, c.warning, gfx::Align::left, false, true);
  for (int i = scroll; i < static_cast<int>(entries.size()) && i < scroll + visible; ++i) {
    const Entry e = entries[static_cast<size_t>(i)];
    const gfx::Rect r{list.x + 4, list.y + 4 + static_cast<float>(i - scroll) * kRow, list.w - 8, 26};
    const bool hover = inside(r, input.mx, input.my);
    if (i == selected)
      gfx::fill_round_rect(r, 6, theme::with_alpha(c.accent, 0.28f));
    else if (hover)
      gfx::fill_round_rect(r, 6, theme::with_alpha(c.text, 0.06f));
    if (e.is_dir) icon(IconId::open_file, r.x + 16, r.y + r.h / 2, 7, c.accent);
    gfx::text({r.x + 32, r.y, r.w - 40, r.h}, ellipsize(name_text(e.name), 14, r.w - 40, false), 14,
              e.is_dir ? c.text_strong : c.text, gfx::Align::left, false, true);
    // A row acts on the release of a press that began on it; the press's click count decides
    // whether it was the second click of a double click.
    if (input.pressed && input.button == Button::left && inside(r, input.press_x, input.press_y))
      press_clicks = input.clicks;
    if (!clicked(id_of("#br.row", i), r)) continue;
    const bool second = press_clicks >= 2 && selected == i;
    if (selected != i) redraw();  // the row was drawn above as not chosen
    selected = i;
    if (e.is_dir) {
      go(join(dir, e.name));
      return false;
    }
    if (save) {
      name = e.name;
    } else if (second) {
      files::load(join(dir, e.name), nullptr, false);
      return true;
    }
  }
  return false;
}

bool Browser::draw(float w, float h) {
  const theme::Colors& c = *theme::colors();
  const Card card = begin_card(w, h, 760, 600, title_text(save ? "cmd.save_as" : "cmd.open"));
  const gfx::Rect& cr = card.rect;
  const float W = cr.w, H = cr.h;
  draw_nav(cr);
  const gfx::Rect list{card.x, cr.y + 100, card.w, H - 100 - (save ? 140.f : 90.f)};
  if (draw_list(list)) return false;
  bool enter = false;
  if (save) {
    const float ly = list.y + list.h + 12;
    gfx::text({card.x, ly, 130, 34}, i18n::T("dlg.file_name"), 14, c.text_dim, gfx::Align::left,
              false, true);
    enter = w_text("#br.name", {cr.x + 156, ly, W - 182, 34}, &name, 200, true);
  }
  const bool ok_enabled =
      save ? !name.empty() : selected >= 0 && !entries[static_cast<size_t>(selected)].is_dir;
  const bool ok_clicked = w_button("#br.ok", fixed_button_rect(cr, 0),
                                   i18n::T(save ? "save" : "btn.open"), true, ok_enabled);
  const bool cancel =
      w_button("#br.cancel", fixed_button_rect(cr, 1), i18n::T("cancel"), false, true);
  if (cancel || in()->key == Key::escape) {
    forget_after_save();
    return false;
  }
  if ((ok_clicked || enter) && ok_enabled) {
    if (save)
      save_chosen(join(dir, name), selection, false);
    else
      files::load(join(dir, entries[static_cast<size_t>(selected)].name), nullptr, false);
    return false;
  }
  return true;
}

void open_builtin_browser(bool save, const std::string& name, bool selection) {
  const Settings& s = *st().settings;
  std::string dir = save && !s.save_dir.empty() ? s.save_dir : s.open_dir;
  if (dir.empty()) dir = home_or_dot();
  auto b = std::make_unique<Browser>(dir, save, selection, name);
  b->load();
  push_dialog(std::move(b));
}

}  // namespace ui::files
