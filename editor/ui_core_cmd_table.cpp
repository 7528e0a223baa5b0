// The command table: one row per command with its key, shortcuts, toolbar place, enabling rule
// and check rule; the shortcut and toolbar lists are drawn from it in their own order.
#include <cstdint>

#include "core/doc.h"
#include "editor/ui_core.h"
#include "editor/ui_core_cmd.h"
#include "editor/ui_services.h"
#include "settings/i18n.h"
#include "settings/settings.h"
#include "settings/theme.h"
#include "sound/audio_pulse.h"
#include "toolkit/ui_draw.h"
#include "toolkit/ui_widgets.h"

namespace ui {

namespace {

// Conditions a command needs, all of which must hold: bit flags combined with |, hence a plain
// enum.
enum Need : uint32_t {
  // No bits set, so the loop in holds makes no pass and the answer is true. The value never
  // reaches need_holds through that loop.
  kAlways = 0,
  kIdle = 1u << 0,       // no job and no recording runs
  kShown = 1u << 1,      // the active tab shows its document
  // Tests for a shown document itself, so a row with this bit does not need kShown as well.
  kAudio = 1u << 2,      // shown, with at least one frame
  kSel = 1u << 3,        // audio, with a selection
  kStereo = 1u << 4,     // shown, two channels
  // Holds for any channel count other than two, none included, and does not ask whether a document
  // is shown. The row that uses it therefore adds kAudio.
  kNotStereo = 1u << 5,  // not two channels
  kClip = 1u << 6,       // the clipboard holds audio
  kMarkers = 1u << 7,    // the document has markers
  kNoChooser = 1u << 8,  // no file chooser is waiting
  kNoRec = 1u << 9,      // no recording runs
  kNoJob = 1u << 10,     // no job runs
  kTabs = 1u << 11,      // at least two tabs
  // A real bit, unlike kAlways: need_holds answers false for it, so a row that carries it stays
  // disabled whatever else holds.
  kNever = 1u << 12,
};

// Selects the state cmd_checked compares for a row. Several rows may share one value: all the snap
// rows use snap and are told apart by their id.
enum class Check : int { never, mask_left, mask_right, mask_both, follow, dark, light, paused, loop, recording, kicks, snap };

// A key with its modifiers, and its place in the finished shortcut list. The place is separate
// from the command id, so the list can run in another order than the table.
struct Binding {
  int row;  // place in the shortcut list, 1-based; 0 none
  int key;
  // Compared as a whole in cmd_for_key, so a binding without modifiers does not answer while Ctrl
  // is held.
  int mods;
};
struct Tool {
  int slot;  // place on the toolbar, 1-based; 0 none
  int icon;
  // Carried unchanged into the ToolRow for this slot.
  bool gap;
};

// Everything the lookups below know about a command. A new command needs its row here, and its
// shortcuts and toolbar place follow from that row.
struct Command {
  // Must equal the array index plus one, because row() finds a command by index and not by
  // searching.
  int id;
  // Text key for the title. It is the empty string, not null, on the recent-file rows, which lets
  // tip_for_cmd test the first character without a null check.
  const char* key;
  uint32_t need;
  // Called by cmd_enabled only after all bits in need hold. It receives the id so that one
  // function can serve several rows.
  bool (*extra)(int id);  // a further condition, or null
  Check check;
  // Both bindings trigger the command, but cmd_shortcut shows only the one with the lower row
  // number.
  Binding shortcut[2];
  Tool tool;
};

constexpr int kCtrl = ui::Mod::ctrl, kShift = ui::Mod::shift, kAlt = ui::Mod::alt;
constexpr int kEsc = ui::Key::escape, kDel = ui::Key::del, kTab = ui::Key::tab, kHome = ui::Key::home,
              kEnd = ui::Key::end, kLeft = ui::Key::left, kRight = ui::Key::right, kPgUp = ui::Key::page_up,
              kPgDn = ui::Key::page_down, kF1 = ui::Key::f1;

// Takes the length of the first channel as the length of the document. A document without channels
// counts as 0 frames, which also keeps channels[0] from being read when it does not exist.
int64_t doc_frames() {
  const doc::Document* d = D();
  return d->channels.empty() ? 0 : static_cast<int64_t>(d->channels[0].size());
}
int64_t selection_frames() { return D()->selection.end - D()->selection.start; }
// Without settings there are no recent entries, so the recent-file rows and the clear command are
// disabled instead of reading through null.
size_t recent_count() { return st().settings ? st().settings->recent.size() : 0; }
// A negative paused_pos means that nothing is paused; position 0 is a valid pause at the very
// start.
bool playing_or_paused() { return audio::playing() || st().paused_pos >= 0; }

// A lone tab with no document and no pending path has nothing to close. One of the three is
// enough: a document, a second tab, or a path still pending in the active tab.
bool close_ok(int) { return st().has_doc || st().tabs.size() > 1 || !active_tab().pending_path.empty(); }
// Ids 8 to 17 stand for recent entries 1 to 10, hence the 7: id 10 needs at least 3 entries.
// Moving these rows to other ids means changing this offset too.
bool recent_ok(int id) { return recent_count() >= static_cast<size_t>(id - 7); }
bool recent_any(int) { return recent_count() > 0; }
bool undo_ok(int) { return !D()->undo_steps.empty(); }
bool redo_ok(int) { return !D()->redo_steps.empty(); }
// The selection must cover at least a tenth of the rate: with a rate of 44100 that is 4410 frames.
// An empty selection fails at any such rate.
bool tenth_selected(int) { return selection_frames() >= D()->rate / 10; }
// Accepts no selection at all or one that is long enough, and refuses only the short ones between.
// At a rate of 44100, 0 and 4410 frames pass but 1000 do not. The argument 0 is a filler, as
// tenth_selected ignores its id.
bool tempo_range_ok(int) { return selection_frames() == 0 || tenth_selected(0); }
// A negative last_fx means there is no effect to repeat.
bool repeat_ok(int) { return st().settings && st().settings->last_fx >= 0; }
bool pause_ok(int) { return playing_or_paused(); }
// Wider than pause_ok, since a recording can be stopped as well.
bool stop_ok(int) { return playing_or_paused() || audio::recording(); }

// Short builders keep each table row on one line. Leaving out mods gives a plain key such as the
// space bar for play.
constexpr Binding K(int row, int key, int mods = 0) { return {row, key, mods}; }
constexpr Tool T(int slot, int icon, bool gap = false) { return {slot, icon, gap}; }
// Row 0 makes gather_shortcuts skip the entry, so its key of 0 never gets into the list that
// cmd_for_key searches.
constexpr Binding kNoKey{0, 0, 0};
constexpr Tool kNoTool{0, 0, false};

// clang-format off
constexpr Command kCommands[kCmdCount] = {
  {1, "cmd.new", kIdle, nullptr, Check::never, {K(1, 'n', kCtrl), kNoKey}, T(1, 0)},
  {2, "cmd.open", kIdle | kNoChooser, nullptr, Check::never, {K(2, 'o', kCtrl), kNoKey}, T(2, 1)},
  {3, "cmd.save", kIdle | kAudio | kNoChooser, nullptr, Check::never, {K(3, 's', kCtrl), kNoKey}, T(3, 2)},
  {4, "cmd.save_as", kIdle | kAudio | kNoChooser, nullptr, Check::never, {K(4, 's', kCtrl | kShift), kNoKey}, kNoTool},
  {5, "cmd.save_selection", kIdle | kSel | kNoChooser, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {6, "cmd.close", kIdle, close_ok, Check::never, {K(5, 'w', kCtrl), kNoKey}, kNoTool},
  {7, "cmd.quit", kAlways, nullptr, Check::never, {K(6, 'q', kCtrl), kNoKey}, kNoTool},
  {8, "", kIdle, recent_ok, Check::never, {kNoKey, kNoKey}, kNoTool},
  {9, "", kIdle, recent_ok, Check::never, {kNoKey, kNoKey}, kNoTool},
  {10, "", kIdle, recent_ok, Check::never, {kNoKey, kNoKey}, kNoTool},
  {11, "", kIdle, recent_ok, Check::never, {kNoKey, kNoKey}, kNoTool},
  {12, "", kIdle, recent_ok, Check::never, {kNoKey, kNoKey}, kNoTool},
  {13, "", kIdle, recent_ok, Check::never, {kNoKey, kNoKey}, kNoTool},
  {14, "", kIdle, recent_ok, Check::never, {kNoKey, kNoKey}, kNoTool},
  {15, "", kIdle, recent_ok, Check::never, {kNoKey, kNoKey}, kNoTool},
  {16, "", kIdle, recent_ok, Check::never, {kNoKey, kNoKey}, kNoTool},
  {17, "", kIdle, recent_ok, Check::never, {kNoKey, kNoKey}, kNoTool},
  {18, "cmd.clear_recent", kAlways, recent_any, Check::never, {kNoKey, kNoKey}, kNoTool},
  {19, "cmd.undo", kIdle | kShown, undo_ok, Check::never, {K(7, 'z', kCtrl), kNoKey}, T(4, 3, true)},
  {20, "cmd.redo", kIdle | kShown, redo_ok, Check::never, {K(8, 'y', kCtrl), K(9, 'z', kCtrl | kShift)}, T(5, 4)},
  {21, "cmd.cut", kIdle | kSel, nullptr, Check::never, {K(10, 'x', kCtrl), kNoKey}, T(6, 5, true)},
  {22, "cmd.copy", kSel, nullptr, Check::never, {K(11, 'c', kCtrl), kNoKey}, T(7, 6)},
  {23, "cmd.paste", kIdle | kShown | kClip, nullptr, Check::never, {K(12, 'v', kCtrl), kNoKey}, T(8, 7)},
  {24, "cmd.paste_over", kIdle | kShown | kClip, nullptr, Check::never, {K(13, 'v', kCtrl | kShift), kNoKey}, kNoTool},
  {25, "cmd.paste_mix", kIdle | kShown | kClip, nullptr, Check::never, {K(14, 'v', kCtrl | kAlt), kNoKey}, kNoTool},
  {26, "cmd.paste_mix_dlg", kIdle | kShown | kClip, nullptr, Check::never, {kNoKey, kNoKey}, T(9, 26)},
  {27, "cmd.paste_new", kIdle | kClip, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {28, "cmd.delete", kIdle | kSel, nullptr, Check::never, {K(15, kDel), kNoKey}, T(10, 22)},
  {29, "cmd.trim", kIdle | kSel, nullptr, Check::never, {K(16, 't', kCtrl), kNoKey}, T(11, 23)},
  {30, "cmd.insert_silence", kIdle | kShown, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {31, "cmd.select_all", kAudio, nullptr, Check::never, {K(17, 'a', kCtrl), kNoKey}, kNoTool},
  {32, "cmd.select_none", kAudio, nullptr, Check::never, {K(18, kEsc), kNoKey}, kNoTool},
  {33, "cmd.select_left", kAudio | kStereo, nullptr, Check::mask_left, {kNoKey, kNoKey}, kNoTool},
  {34, "cmd.select_right", kAudio | kStereo, nullptr, Check::mask_right, {kNoKey, kNoKey}, kNoTool},
  {35, "cmd.select_both", kAudio | kStereo, nullptr, Check::mask_both, {kNoKey, kNoKey}, kNoTool},
  {36, "cmd.select_to_start", kAudio, nullptr, Check::never, {K(19, kHome, kShift), kNoKey}, kNoTool},
  {37, "cmd.select_to_end", kAudio, nullptr, Check::never, {K(20, kEnd, kShift), kNoKey}, kNoTool},
  {38, "cmd.settings", kAlways, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {39, "cmd.zoom_in", kAudio, nullptr, Check::never, {K(21, '+', kCtrl), K(22, '=', kCtrl)}, T(21, 17, true)},
  {40, "cmd.zoom_out", kAudio, nullptr, Check::never, {K(23, '-', kCtrl), kNoKey}, T(22, 18)},
  {41, "cmd.zoom_sel", kSel, nullptr, Check::never, {K(24, 'e', kCtrl), kNoKey}, T(23, 19)},
  {42, "cmd.zoom_all", kAudio, nullptr, Check::never, {K(25, '0', kCtrl), kNoKey}, T(24, 20)},
  {43, "cmd.vzoom_in", kAudio, nullptr, Check::never, {K(26, '+', kCtrl | kShift), K(27, '=', kCtrl | kShift)}, kNoTool},
  {44, "cmd.vzoom_out", kAudio, nullptr, Check::never, {K(28, '-', kCtrl | kShift), kNoKey}, kNoTool},
  {45, "cmd.vzoom_reset", kAudio, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {46, "cmd.follow", kAlways, nullptr, Check::follow, {kNoKey, kNoKey}, T(25, 21)},
  {47, "theme_dark", kAlways, nullptr, Check::dark, {kNoKey, kNoKey}, kNoTool},
  {48, "theme_light", kAlways, nullptr, Check::light, {kNoKey, kNoKey}, kNoTool},
  {49, "cmd.tab_next", kIdle | kTabs, nullptr, Check::never, {K(45, kTab, kCtrl), K(47, kPgDn, kCtrl)}, kNoTool},
  {50, "cmd.tab_prev", kIdle | kTabs, nullptr, Check::never, {K(46, kTab, kCtrl | kShift), K(48, kPgUp, kCtrl)}, kNoTool},
  {51, "cmd.gain", kIdle | kAudio, nullptr, Check::never, {K(30, 'g', kCtrl), kNoKey}, kNoTool},
  {52, "cmd.normalize", kIdle | kAudio, nullptr, Check::never, {K(31, 'n', kCtrl | kShift), kNoKey}, kNoTool},
  {53, "cmd.fade_in", kIdle | kSel, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {54, "cmd.fade_out", kIdle | kSel, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {55, "cmd.fade_dialog", kIdle | kAudio, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {56, "cmd.silence", kIdle | kAudio, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {57, "cmd.reverse", kIdle | kAudio, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {58, "cmd.invert", kIdle | kAudio, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {59, "cmd.dc", kIdle | kAudio, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {60, "cmd.noise_profile", kIdle | kAudio, tenth_selected, Check::never, {kNoKey, kNoKey}, kNoTool},
  {61, "cmd.denoise", kIdle | kAudio, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {62, "cmd.resample", kIdle | kAudio, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {63, "cmd.stats", kIdle | kAudio, nullptr, Check::never, {K(44, 'i', kCtrl), kNoKey}, kNoTool},
  {64, "fx.eq", kIdle | kAudio, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {65, "fx.tube", kIdle | kAudio, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {66, "fx.limiter", kIdle | kAudio, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {67, "fx.studio", kIdle | kAudio, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {68, "cmd.fx_repeat", kIdle | kAudio, repeat_ok, Check::never, {K(29, 'r', kCtrl), kNoKey}, kNoTool},
  {69, "cmd.ch_ltor", kIdle | kAudio | kStereo, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {70, "cmd.ch_rtol", kIdle | kAudio | kStereo, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {71, "cmd.ch_swap", kIdle | kAudio | kStereo, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {72, "cmd.ch_to_mono", kIdle | kAudio | kStereo, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {73, "cmd.ch_to_stereo", kIdle | kAudio | kNotStereo, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {74, "cmd.ch_keep_l", kIdle | kAudio | kStereo, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {75, "cmd.ch_keep_r", kIdle | kAudio | kStereo, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {76, "cmd.gen_silence", kIdle, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {77, "cmd.gen_tone", kIdle, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {78, "cmd.gen_noise", kIdle, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {79, "cmd.play", kAudio | kNoRec, nullptr, Check::never, {K(32, ' '), kNoKey}, T(14, 10)},
  {80, "cmd.pause", kAudio, pause_ok, Check::paused, {K(33, 'p'), kNoKey}, T(15, 11)},
  {81, "cmd.play_sel", kAudio | kNoRec, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {82, "cmd.play_between", kAudio | kMarkers | kNoRec, nullptr, Check::never, {K(34, 'b'), kNoKey}, kNoTool},
  {83, "cmd.stop", kAlways, stop_ok, Check::never, {kNoKey, kNoKey}, T(16, 12)},
  {84, "cmd.loop", kAlways, nullptr, Check::loop, {K(35, 'l'), kNoKey}, T(19, 15)},
  {85, "cmd.record", kNoJob, nullptr, Check::recording, {K(36, 'r'), kNoKey}, T(20, 16)},
  {86, "cmd.home", kAudio, nullptr, Check::never, {K(37, kHome), kNoKey}, T(12, 8, true)},
  {87, "cmd.end", kAudio, nullptr, Check::never, {K(38, kEnd), kNoKey}, T(18, 14)},
  {88, "cmd.back", kAudio, nullptr, Check::never, {kNoKey, kNoKey}, T(13, 9)},
  {89, "cmd.forward", kAudio, nullptr, Check::never, {kNoKey, kNoKey}, T(17, 13)},
  {90, "cmd.mark_add", kIdle | kAudio, nullptr, Check::never, {K(39, 'm'), kNoKey}, kNoTool},
  {91, "cmd.mark_prev", kAudio | kMarkers, nullptr, Check::never, {K(40, kLeft, kCtrl), kNoKey}, kNoTool},
  {92, "cmd.mark_next", kAudio | kMarkers, nullptr, Check::never, {K(41, kRight, kCtrl), kNoKey}, kNoTool},
  {93, "cmd.mark_delete", kIdle | kAudio | kMarkers, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {94, "cmd.mark_rename", kIdle | kAudio | kMarkers, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {95, "cmd.mark_clear", kIdle | kAudio | kMarkers, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {96, "cmd.mark_list", kAudio | kMarkers, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {97, "cmd.select_between", kAudio | kMarkers | kNoRec, nullptr, Check::never, {K(42, 'b', kShift), kNoKey}, kNoTool},
  {98, "cmd.shortcuts", kAlways, nullptr, Check::never, {K(43, kF1), kNoKey}, kNoTool},
  {99, "cmd.about", kAlways, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {100, "cmd.log", kNever, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {101, "cmd.bpm", kIdle | kAudio, nullptr, Check::never, {kNoKey, kNoKey}, kNoTool},
  {102, "cmd.tempo", kIdle | kAudio, tempo_range_ok, Check::never, {kNoKey, kNoKey}, kNoTool},
  {103, "cmd.show_kicks", kAlways, nullptr, Check::kicks, {kNoKey, kNoKey}, kNoTool},
  {104, "cmd.snap_off", kAlways, nullptr, Check::snap, {kNoKey, kNoKey}, kNoTool},
  {105, "cmd.snap_kick", kAlways, nullptr, Check::snap, {kNoKey, kNoKey}, kNoTool},
  {106, "cmd.snap_1", kAlways, nullptr, Check::snap, {kNoKey, kNoKey}, kNoTool},
  {107, "cmd.snap_2", kAlways, nullptr, Check::snap, {kNoKey, kNoKey}, kNoTool},
  {108, "cmd.snap_4", kAlways, nullptr, Check::snap, {kNoKey, kNoKey}, kNoTool},
  {109, "cmd.snap_8", kAlways, nullptr, Check::snap, {kNoKey, kNoKey}, kNoTool},
  {110, "cmd.snap_16", kAlways, nullptr, Check::snap, {kNoKey, kNoKey}, kNoTool},
};
// clang-format on

constexpr bool ids_in_order() {
  // Runs at compile time. A forgotten row is caught as well: the array has kCmdCount elements, so
  // the last one would be zero-filled and its id 0 would not match.
  for (int i = 0; i < kCmdCount; ++i)
    if (kCommands[i].id != i + 1) return false;
  return true;
}
// Without this guarantee row() would hand out the data of a different command, and shortcuts,
// titles and enabling rules would shift unnoticed.
static_assert(ids_in_order(), "one row per command, in id order");

// Turns the table round from id order into list order. It is evaluated at compile time for
// kShortcuts, where reaching a throw stops the build, so nothing is thrown while the program runs.
template <size_t N>
constexpr std::array<ShortcutRow, N> gather_shortcuts() {
  // Zero-filled, so id 0 marks a place that no binding has claimed; real ids start at 1.
  std::array<ShortcutRow, N> out{};
  size_t filled = 0;
  for (const Command& c : kCommands)
    for (const Binding& k : c.shortcut)
      if (k.row > 0) {
        // Places are 1-based and the array 0-based: zoom in has rows 21 and 22 and fills out[20]
        // and out[21]. A row above N would index past the array, which a constant expression does
        // not allow, so that also fails the build.
        out[static_cast<size_t>(k.row - 1)] = {c.id, k.key, k.mods};
        ++filled;
      }
  // Adding or removing a binding without adjusting N ends here.
  if (filled != N) throw "every shortcut row once";
  // The count alone would miss a duplicate: with two bindings on row 5 and none on row 6 it is
  // still N, but place 6 keeps id 0. The two checks together prove that rows 1 to N are each used
  // once.
  for (const ShortcutRow& r : out)
    if (r.id == 0) throw "no gaps in the shortcut rows";
  return out;
}

// The same reordering for the toolbar, with at most one slot per command. Slot 12 belongs to id 86
// and slot 14 to id 79, so buttons need not follow the order of ids.
template <size_t N>
constexpr std::array<ToolRow, N> gather_tools() {
  std::array<ToolRow, N> out{};
  size_t filled = 0;
  for (const Command& c : kCommands)
    if (c.tool.slot > 0) {
      out[static_cast<size_t>(c.tool.slot - 1)] = {c.id, c.tool.icon, c.tool.gap};
      ++filled;
    }
  if (filled != N) throw "every toolbar slot once";
  return out;
}

// The only place where an id becomes an index. Ids outside 1 to kCmdCount give null, including the
// 0 that cmd_for_key returns for an unknown key, and callers must test for it.
const Command* row(int id) { return id >= 1 && id <= kCmdCount ? &kCommands[id - 1] : nullptr; }

// One condition of Need; each is looked at only when a command needs it, because the toolbar
// asks for every button in every frame.
bool need_holds(Need bit) {
  // Fetched for every bit, even those that do not look at the document, which is why cmd_enabled
  // rules out an empty tab list first.
  const doc::Document* d = D();
  const bool shown = st().has_doc;
  switch (bit) {
    case kIdle: return !busy();
    case kShown: return shown;
    case kAudio: return shown && doc_frames() > 0;
    // Compares the two ends for inequality, so a selection of a single frame is already enough.
    case kSel: return shown && doc_frames() > 0 && d->selection.start != d->selection.end;
    case kStereo: return shown && d->channels.size() == 2;
    case kNotStereo: return d->channels.size() != 2;
    case kClip: {
      const doc::Clip& clip = doc::clipboard();
      // The channel list is tested first because channels[0] exists only when the list is not
      // empty.
      return !clip.channels.empty() && !clip.channels[0].empty();
    }
    // Does not ask whether the document is shown; the rows that need markers also carry kAudio,
    // which does.
    case kMarkers: return !d->markers.empty();
    case kNoChooser: return !file_dialog_pending();
    case kNoRec: return !audio::recording();
    case kNoJob: return !job_running();
    case kTabs: return st().tabs.size() >= 2;
    // Both end in false. The switch has no default, so a compiler that warns about unhandled
    // enumerators can point out a new Need that lacks a case.
    case kAlways:
    case kNever: break;
  }
  return false;
}

bool holds(uint32_t need) {
  // Takes the set bits one at a time, lowest first, and stops at the first that fails. For kIdle |
  // kSel, 1 + 8 = 9, rest & (~rest + 1) isolates 1, rest & (rest - 1) leaves 8, and after the
  // second pass rest is 0. The arithmetic is unsigned, so the wraparound is well defined.
  for (uint32_t rest = need; rest != 0; rest &= rest - 1)
    if (!need_holds(static_cast<Need>(rest & (~rest + 1)))) return false;
  return true;
}

// The name of a key in a shortcut text.
std::string key_name(int key) {
  // Keys whose code is not a printable character need a case here, as the fallback below would
  // cast the code to a char. Space is printable but would be invisible in a menu or tip.
  switch (key) {
    case ' ': return i18n::T("key.space");
    case kEsc: return "Esc";
    case kDel: return i18n::T("key.delete");
    case kTab: return "Tab";
    case kHome: return i18n::T("key.home");
    case kEnd: return i18n::T("key.end");
    case kLeft: return "\u2190";
    case kRight: return "\u2192";
    case kPgUp: return i18n::T("key.pageup");
    case kPgDn: return i18n::T("key.pagedown");
    case kF1: return "F1";
    default: break;
  }
  // The table holds letters in lower case, while shortcuts are shown with capitals: 'n' becomes
  // "N". Shift is written out separately by cmd_shortcut.
  if (key >= 'a' && key <= 'z') return std::string(1, static_cast<char>(key - 'a' + 'A'));
  // Digits and signs such as '0', '+' and '-' stand for themselves.
  return std::string(1, static_cast<char>(key));
}

}  // namespace

// The size must match the highest row number in the table; a new binding takes the next free row
// and raises it.
constexpr std::array<ShortcutRow, 48> kShortcuts = gather_shortcuts<48>();
// The size is the number of toolbar slots in use, so a new button raises it too.
constexpr std::array<ToolRow, 25> kTools = gather_tools<25>();

// Never returns null: an unknown id gives the same empty string as a recent-file row.
const char* cmd_key(int id) {
  const Command* c = row(id);
  return c ? c->key : "";
}

// Combines the need bits with the row's extra condition, and both must agree. Nothing is cached,
// so the answer reflects the state at the moment of the call.
bool cmd_enabled(int id) {
  const Command* c = row(id);
  // The test for tabs must precede holds, whose conditions call D(). It also means that with no
  // tab even the kAlways commands are disabled.
  if (!c || st().tabs.empty() || !holds(c->need)) return false;
  return !c->extra || c->extra(id);
}

// Independent of cmd_enabled: a command can be checked while it is disabled.
bool cmd_checked(int id) {
  const Command* c = row(id);
  if (!c || st().tabs.empty()) return false;
  // May be null, so each case that reads a setting tests it first and reports unchecked without
  // settings.
  const Settings* s = st().settings;
  const bool stereo = st().has_doc && D()->channels.size() == 2;
  // Bit 1 selects the left channel and bit 2 the right, so 3 is both. The value counts only for a
  // shown stereo document.
  const int mask = D()->selection.mask;
  switch (c->check) {
    case Check::never: return false;
    case Check::mask_left: return stereo && mask == 1;
    case Check::mask_right: return stereo && mask == 2;
    case Check::mask_both: return stereo && mask == 3;
    case Check::follow: return s && s->follow;
    case Check::dark: return theme::dark();
    case Check::light: return !theme::dark();
    // A kept pause position is not enough, since the command should not look checked while sound
    // is playing.
    case Check::paused: return st().paused_pos >= 0 && !audio::playing();
    case Check::loop: return s && s->loop;
    case Check::recording: return audio::recording();
    case Check::kicks: return s && s->show_kicks;
    // The setting stores the distance from cmd_snap_off: the row two ids after it is checked when
    // snap is 2. The snap rows must therefore keep consecutive ids in this order, or a stored
    // value would select another row.
    case Check::snap: return s && s->snap == id - cmd_snap_off;
  }
  return false;
}

// Searches in list order and returns at the first match, so redo, with rows 8 and 9, shows Ctrl
// and Y and not its second binding. The text is empty when the command has no shortcut.
std::string cmd_shortcut(int id) {
  for (const ShortcutRow& r : kShortcuts) {
    if (r.id != id) continue;
    std::string text;
    // Modifiers are always written in the order Ctrl, Shift, Alt, whichever way the table combines
    // them; save as gives Ctrl, Shift and S.
    if (r.mods & kCtrl) text += std::string(i18n::T("key.ctrl")) + "+";
    if (r.mods & kShift) text += std::string(i18n::T("key.shift")) + "+";
    if (r.mods & kAlt) text += "Alt+";
    return text + key_name(r.key);
  }
  return "";
}

// Modifiers must match exactly, so V with Ctrl and Shift finds paste over and never plain paste.
// Letters must arrive in lower case, as in the table. The result says nothing about whether the
// command is enabled; 0 means no binding.
int cmd_for_key(int key, int mods) {
  for (const ShortcutRow& r : kShortcuts)
    if (r.key == key && r.mods == mods) return r.id;
  return 0;
}

// Joins title and shortcut for a tip. A row without a title key or a binding, such as a recent
// file, gives an empty string.
std::string tip_for_cmd(int id) {
  const char* key = cmd_key(id);
  std::string tip = *key ? title_text(key) : std::string();
  const std::string shortcut = cmd_shortcut(id);
  // The separating spaces are added only with a shortcut, so a tip without one has no trailing
  // blanks.
  if (!shortcut.empty()) tip += "   " + shortcut;
  return tip;
}

}  // namespace ui
