// The command dispatcher: what each command does to the editor state and the documents.
#include <cmath>

#include "core/doc_seam.h"
#include "core/test_signals.h"
#include "editor/platform.h"
#include "editor/ui_core_cmd.h"
#include "editor/ui_core_text.h"
#include "editor/ui_core_view.h"
#include "settings/theme.h"
#include "tests/editor/editor_test_util.h"
#include "toolkit/ui_draw.h"

namespace {

using editor_test::EditorFixture;
using editor_test::finish_job;
using editor_test::length;
using editor_test::ramp;
using editor_test::show_audio;

class Commands : public EditorFixture {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    ui::Services s = ui::services();
    s.file_save = [this](const std::string& path, const codec::ExportOptions& o, bool sel) {
      saves_.push_back({path, o, sel});
    };
    s.file_save_as_dialog = [this](bool sel) { save_as_.push_back(sel); };
    s.file_load = [this](const std::string& path, const SessionTab*, bool) { loads_.push_back(path); };
    s.forget_after_save = [this] { ++forgot_; };
    ui::install_services(s);
  }
  void expect_selection(int64_t a, int64_t b, int mask) {
    EXPECT_EQ(ui::D()->selection.start, a);
    EXPECT_EQ(ui::D()->selection.end, b);
    EXPECT_EQ(ui::D()->selection.mask, mask);
  }
  struct Save {
    std::string path;
    codec::ExportOptions options;
    bool selection;
  };
  std::vector<Save> saves_;
  std::vector<bool> save_as_;
  std::vector<std::string> loads_;
  int forgot_ = 0;
};

class CommandsThreads : public Commands {};

TEST_F(Commands, DisabledAndUnknownCommandsDoNothing) {
  for (int id : {100, 0, -3, 111, 19}) {
    ui::st().dirty = false;
    ui::run(id);
    EXPECT_FALSE(ui::st().dirty) << id;
  }
}

TEST_F(Commands, Selection) {
  show_audio(ramp(2, 1000));
  struct Case {
    int id;
    int64_t a, b;
    int mask;
    int64_t want_a, want_b;
    int want_mask;
  } cases[] = {{31, 5, 5, 1, 0, 1000, 3},       {32, 100, 200, 2, 100, 100, 3},  {33, 100, 200, 3, 100, 200, 1},
               {34, 100, 200, 3, 100, 200, 2},  {35, 100, 200, 1, 100, 200, 3},  {36, 100, 200, 2, 0, 200, 2},
               {37, 100, 200, 1, 100, 1000, 1}, {86, 100, 200, 1, 0, 0, 3},      {87, 100, 200, 1, 1000, 1000, 3}};
  for (const Case& c : cases) {
    select(c.a, c.b, c.mask);
    ui::st().dirty = false;
    ui::run(c.id);
    expect_selection(c.want_a, c.want_b, c.want_mask);
    EXPECT_TRUE(ui::st().dirty) << c.id;
  }
}

TEST_F(Commands, ZoomTogglesReturnExactly) {
  show_audio(ramp(2, 4800000));
  ui::st().samples_per_px = 300;
  ui::st().view_start = 123456;
  select(1000000, 2000000);
  for (int id : {41, 42}) {
    ui::run(id);
    EXPECT_NE(ui::st().view_start, 123456) << id;
    ui::run(id);
    EXPECT_EQ(ui::st().view_start, 123456) << id;
    EXPECT_EQ(ui::st().samples_per_px, 300) << id;
    EXPECT_EQ(ui::st().saved_view_start, -1);
  }
  ui::run(41);
  EXPECT_DOUBLE_EQ(ui::st().samples_per_px, 1.04 * 1000000 / 1000);
  ui::run(39);  // zoom in about the selection start
  EXPECT_DOUBLE_EQ(ui::st().samples_per_px, 0.52 * 1000000 / 1000);
  ui::run(40);
  EXPECT_DOUBLE_EQ(ui::st().samples_per_px, 1.04 * 1000000 / 1000);
  for (int i = 0; i < 3; ++i) ui::run(43);
  EXPECT_FLOAT_EQ(ui::st().vzoom, 3.375f);
  ui::run(44);
  EXPECT_FLOAT_EQ(ui::st().vzoom, 2.25f);
  ui::run(45);
  EXPECT_EQ(ui::st().vzoom, 1);
  ui::run(44);
  EXPECT_EQ(ui::st().vzoom, 1);
}

TEST_F(Commands, SkipMovesBySecondsOrATenthOfTheView) {
  show_audio(ramp(1, 44100 * 120), 44100);
  struct Case {
    double visible_s;
    int64_t step;
  } cases[] = {{10, 44100}, {60, 264600}};
  for (const Case& c : cases) {
    ui::st().samples_per_px = c.visible_s * 44100 / 1000;
    ui::st().view_start = 0;
    select(1000, 1000, 1);
    ui::run(89);
    EXPECT_EQ(ui::D()->selection.start, 1000 + c.step) << c.visible_s;
    ui::run(88);
    ui::run(88);
    EXPECT_EQ(ui::D()->selection.start, 0) << "clamped to the start";
  }
}

TEST_F(Commands, ChannelCopySwapAndLayouts) {
  const Channels base = ramp(2, 1000);
  struct Case {
    int id;
    size_t channels;
    int want_mask;
  } cases[] = {{69, 2, 3}, {70, 2, 3}, {71, 2, 3}, {72, 1, 1}, {74, 1, 1}, {75, 1, 1}};
  for (const Case& c : cases) {
    show_audio(base);
    select(0, 0, 3);
    ui::run(c.id);
    ASSERT_EQ(ui::D()->channels.size(), c.channels) << c.id;
    const auto& ch = ui::D()->channels;
    switch (c.id) {
      case 69: EXPECT_EQ(ch[1], base[0]); break;
      case 70: EXPECT_EQ(ch[0], base[1]); break;
      case 71: EXPECT_TRUE(ch[0] == base[1] && ch[1] == base[0]); break;
      case 72: EXPECT_FLOAT_EQ(ch[0][9], (base[0][9] + base[1][9]) / 2); break;
      case 74: EXPECT_EQ(ch[0], base[0]); break;
      case 75: EXPECT_EQ(ch[0], base[1]); break;
    }
    EXPECT_EQ(ui::D()->selection.mask, c.want_mask);
    EXPECT_EQ(ui::D()->undo_steps.back().label, ui::cmd_key(c.id));
    EXPECT_EQ(ui::st().status_text, ui::title_text(ui::cmd_key(c.id)));
    ui::run(19);
    EXPECT_EQ(ui::D()->channels, base) << c.id;
    EXPECT_EQ(ui::st().status_text, ui::fmt("status.undone", i18n::T(ui::cmd_key(c.id))));
  }
  show_audio(Channels{base[0]});
  ui::run(73);
  ASSERT_EQ(ui::D()->channels.size(), 2u);
  EXPECT_EQ(ui::D()->channels[1], base[0]);
  EXPECT_EQ(ui::D()->selection.mask, 3);
}

TEST_F(Commands, MarkersAddNavigateDeleteClear) {
  show_audio(ramp(2, 48000));
  select(1000, 1000);
  ui::run(90);
  ASSERT_EQ(ui::D()->markers.size(), 1u);
  EXPECT_EQ(ui::st().status_text, ui::fmt("status.marker_added", "0:00:00.020"));
  ui::st().dirty = false;
  ui::run(90);  // one already stands there
  EXPECT_EQ(ui::D()->markers.size(), 1u);
  EXPECT_EQ(ui::D()->undo_steps.size(), 1u);
  EXPECT_TRUE(ui::st().dirty) << "every accepted command redraws";
  select(30000, 30000);
  ui::run(90);
  select(10000, 10000);
  ui::run(91);
  expect_selection(1000, 1000, 3);
  ui::run(92);
  ui::run(92);
  expect_selection(30000, 30000, 3);
  ui::run(92);  // none after the last
  expect_selection(30000, 30000, 3);
  select(20000, 20000);
  ui::run(97);
  expect_selection(1000, 30000, 3);
  select(12000, 12000);
  ui::run(93);  // nearest to the cursor: 1000 (11000 away) before 30000 (18000)
  ASSERT_EQ(ui::D()->markers.size(), 1u);
  EXPECT_EQ(ui::D()->markers[0].position, 30000);
  ui::run(95);
  ASSERT_TRUE(confirm_);
  EXPECT_EQ(messages_.back().text, ui::fmt("confirm.mark_clear", "1"));
  confirm_(1);
  EXPECT_EQ(ui::D()->markers.size(), 1u);
  confirm_(0);
  EXPECT_TRUE(ui::D()->markers.empty());
  EXPECT_EQ(ui::D()->undo_steps.back().label, "cmd.mark_clear");
}

TEST_F(Commands, TrimKeepsTheMarkersInside) {
  show_audio(ramp(2, 10000));
  ui::D()->markers = {{999, "out"}, {1000, "edge"}, {5000, "in"}, {6000, "edge2"}, {6001, "out2"}};
  select(1000, 6000);
  ui::run(29);
  EXPECT_EQ(length(), 5000);
  ASSERT_EQ(ui::D()->markers.size(), 3u);
  EXPECT_EQ(ui::D()->markers[0].position, 0);
  EXPECT_EQ(ui::D()->markers[2].position, 5000);
  expect_selection(0, 5000, 3);
  EXPECT_EQ(ui::D()->channels[0][0], ramp(2, 10000)[0][1000]);
  EXPECT_EQ(ui::st().status_text, i18n::T("cmd.trim"));
}

TEST_F(Commands, PasteAsNewDocument) {
  show_audio(ramp(2, 1000));
  doc::clipboard().channels = {std::vector<float>(500, 0.3f)};
  doc::clipboard().rate = 22050;
  ui::active_tab().bpm = 120;
  ui::run(27);
  ASSERT_EQ(ui::st().tabs.size(), 2u);
  EXPECT_EQ(ui::st().active, 1);
  EXPECT_TRUE(ui::st().has_doc);
  EXPECT_EQ(ui::D()->rate, 22050);
  EXPECT_EQ(length(), 500);
  EXPECT_TRUE(ui::D()->path.empty());
  EXPECT_FALSE(ui::D()->dirty);
  EXPECT_EQ(ui::active_tab().bpm, 0);
  // Short memory: told, nothing opened.
  doc::seam::Limits l;
  l.headroom = 0;
  doc::seam::set_limits(l);
  doc::seam::set_available_ram(100);
  ui::run(27);
  EXPECT_EQ(take_message(), ui::fmt("err.ram", "0", "0"));
  EXPECT_EQ(ui::st().tabs.size(), 2u);
}

TEST_F(Commands, UndoRedoAndTheirFailures) {
  show_audio(ramp(2, 1000));
  select(0, 100);
  ui::run(28);
  ui::run(19);
  EXPECT_EQ(length(), 1000);
  EXPECT_EQ(ui::st().status_text, ui::fmt("status.undone", i18n::T("cmd.delete")));
  ui::run(20);
  EXPECT_EQ(length(), 900);
  EXPECT_EQ(ui::st().status_text, ui::fmt("status.redone", i18n::T("cmd.delete")));
  doc::seam::set_available_ram(1);  // far below the headroom every step keeps free
  ui::run(19);
  doc::seam::set_available_ram(std::nullopt);
  EXPECT_EQ(take_message(), i18n::T("err.memory")) << "a refused undo is shown";
  EXPECT_EQ(length(), 900);
  // Audio that comes back into an empty document (a recording into a new one, undone and
  // redone) shows whole, not at the empty document's closest zoom.
  show_audio(Channels(2));
  ASSERT_TRUE(ui::D()->replace(0, 0, ramp(2, 48000), "cmd.record", {}));
  ui::wave_after_edit();
  ui::wave_reset_view();
  const double whole = ui::st().samples_per_px;
  ui::run(19);
  EXPECT_LT(ui::st().samples_per_px, 1.0);
  ui::run(20);
  EXPECT_DOUBLE_EQ(ui::st().samples_per_px, whole);
  EXPECT_EQ(ui::st().view_start, 0);
  // A step on disk whose file is gone.
  show_audio(ramp(2, 400000));
  select(0, 300000);
  ui::run(28);
  doc::seam::set_available_ram(1);
  ui::D()->ensure_ram(1u << 30);  // moves the step to disk
  doc::seam::set_available_ram(std::nullopt);
  ASSERT_FALSE(ui::D()->undo_steps.back().spill_path.empty());
  std::filesystem::remove(ui::D()->undo_steps.back().spill_path);
  ui::run(19);
  EXPECT_EQ(take_message(), i18n::T("err.undo_read"));
}

TEST_F(Commands, SaveFormatAndBitDepth) {
  struct Case {
    codec::Format format;
    int bits;
    bool is_float;
    bool markers;
    int want_bits;
    bool asks;
  } cases[] = {{codec::Format::wav, 32, true, true, 32, false},   {codec::Format::flac, 32, false, false, 24, false},
               {codec::Format::wav, 16, false, false, 16, false}, {codec::Format::aiff, 24, false, false, 24, false},
               {codec::Format::vorbis, 0, false, true, 24, true},  {codec::Format::flac, 8, false, false, 24, false}};
  settings_.exp.bits = 24;
  for (const Case& c : cases) {
    show_audio(ramp(2, 100), 48000, "/music/a.x");
    ui::D()->source.format = c.format;
    ui::D()->source.bits = c.bits;
    ui::D()->source.is_float = c.is_float;
    if (c.markers) ui::D()->markers = {{5, "m"}};
    saves_.clear();
    ui::run(3);
    if (c.asks) {
      ASSERT_TRUE(saves_.empty());
      EXPECT_EQ(take_message(), i18n::T("dlg.markers_lost"));
      confirm_(0);
    }
    ASSERT_EQ(saves_.size(), 1u) << static_cast<int>(c.format);
    EXPECT_EQ(saves_[0].path, "/music/a.x");
    EXPECT_EQ(saves_[0].options.format, c.format);
    EXPECT_EQ(saves_[0].options.bits, c.want_bits) << static_cast<int>(c.format) << " " << c.bits;
  }
  ui::D()->source.format = codec::Format::vorbis;
  ui::D()->markers = {{5, "m"}};
  confirm_ = nullptr;
  ui::run(3);
  ASSERT_TRUE(confirm_);
  confirm_(1);
  EXPECT_EQ(save_as_.size(), 1u);
  ui::run(3);
  ASSERT_TRUE(confirm_);
  confirm_(2);
  EXPECT_EQ(forgot_, 1);
  ui::D()->source.format = codec::Format::none;
  ui::run(3);
  EXPECT_EQ(save_as_.size(), 2u) << "never loaded from a file: save as";
}

TEST_F(Commands, RecentFilesSettingsAndSnapping) {
  settings_.recent = {"/a.wav", "/b.wav"};
  ui::st().dirty = false;
  ui::run(9);
  EXPECT_EQ(loads_, std::vector<std::string>{"/b.wav"});
  EXPECT_TRUE(ui::st().dirty);
  ui::run(10);
  EXPECT_EQ(loads_.size(), 1u);
  ui::run(18);
  EXPECT_TRUE(settings_.recent.empty());
  const bool follow = settings_.follow, loop = settings_.loop, kicks = settings_.show_kicks;
  ui::st().follow_suspended = true;
  for (int id : {46, 84, 103}) ui::run(id);
  EXPECT_NE(settings_.follow, follow);
  EXPECT_FALSE(ui::st().follow_suspended);
  EXPECT_NE(settings_.loop, loop);
  EXPECT_NE(settings_.show_kicks, kicks);
  ui::run(48);
  EXPECT_FALSE(theme::dark());
  EXPECT_EQ(settings_.theme, "light");
  ui::run(47);
  EXPECT_TRUE(theme::dark());
  EXPECT_EQ(settings_.theme, "dark");
  show_audio(ramp(2, 100));
  ui::st().status_text.clear();
  ui::run(104);
  EXPECT_EQ(ui::st().status_text, "");
  ui::run(108);
  EXPECT_EQ(settings_.snap, 4);
  EXPECT_EQ(ui::st().status_text, i18n::T("status.snap_needs_bpm"));
  EXPECT_NEAR(static_cast<double>(ui::st().status_until_ms - static_cast<int64_t>(platform::ticks_ms())), 6000, 50);
}

TEST_F(Commands, NewTabsAndClose) {
  ui::run(1);
  EXPECT_TRUE(ui::st().has_doc);
  ui::run(6);  // unchanged: closes at once, the only tab is emptied
  EXPECT_FALSE(ui::st().has_doc);
  show_audio(ramp(2, 100));
  ui::new_tab();
  ui::run(50);
  EXPECT_EQ(ui::st().active, 0);
  ui::run(50);
  EXPECT_EQ(ui::st().active, 1);
  ui::run(49);
  EXPECT_EQ(ui::st().active, 0);
  ui::D()->dirty = true;
  ui::run(6);  // nobody can ask: the unsaved document stays
  EXPECT_EQ(ui::st().tabs.size(), 2u);
}

TEST_F(CommandsThreads, TempoDetectionLandsInItsTab) {
  for (bool on_selection : {false, true}) {
    show_audio(test_signals::kick_track(), 44100);
    const int64_t s = on_selection ? 44100 * 5 : 0;
    if (on_selection) select(s, 44100 * 15);
    ui::run(101);
    ASSERT_TRUE(ui::job_running());
    EXPECT_EQ(ui::job_title(), ui::title_text("cmd.bpm"));
    ASSERT_TRUE(finish_job(60000));
    const ui::Tab& t = ui::active_tab();
    EXPECT_NEAR(t.bpm, 120, 1) << on_selection;
    EXPECT_EQ(t.bpm_revision, ui::D()->revision);
    EXPECT_EQ(t.bpm_from_selection, on_selection);
    ASSERT_FALSE(t.kicks.empty());
    EXPECT_GE(t.kicks.front(), s) << "kick positions count from the document's start";
    EXPECT_NEAR(static_cast<double>(t.kicks.front() % 22050), 0, 882) << t.kicks.front();
    char bpm[16];
    std::snprintf(bpm, sizeof bpm, "%.1f", static_cast<double>(t.bpm));
    EXPECT_EQ(ui::st().status_text, ui::fmt(on_selection ? "status.bpm_sel" : "status.bpm_file", bpm));
  }
}

}  // namespace

namespace {

// Each command that opens a dialog or a chooser reaches its service with the right arguments.
TEST_F(Commands, DialogCommandsReachTheirServices) {
  std::vector<std::string> calls;
  ui::Services s = ui::services();
  auto note = [&calls](std::string what) { return [&calls, what] { calls.push_back(what); }; };
  s.open_mix_paste = note("mix_paste");
  s.open_insert_silence = note("insert_silence");
  s.open_settings = note("settings");
  s.open_about = note("about");
  s.open_gain = note("gain");
  s.open_normalize = note("normalize");
  s.open_fade = note("fade");
  s.open_denoise = note("denoise");
  s.open_resample = note("resample");
  s.open_stats = note("stats");
  s.open_tempo = note("tempo");
  s.open_shortcuts = note("shortcuts");
  s.open_marker_list = note("marker_list");
  s.take_noise_profile = note("noise_profile");
  s.file_open_dialog = note("open");
  s.file_save_as_dialog = [&calls](bool sel) { calls.push_back(sel ? "save_sel" : "save_as"); };
  s.open_marker_rename = [&calls](int i) { calls.push_back("rename " + std::to_string(i)); };
  s.open_generate = [&calls](std::optional<ops::Wave> w) {
    calls.push_back("generate " + std::to_string(w ? static_cast<int>(*w) : -1));
  };
  s.open_effect = [&calls](int k, bool r) { calls.push_back("effect " + std::to_string(k) + (r ? " again" : "")); };
  ui::install_services(s);
  show_audio(ramp(2, 48000));
  ui::D()->markers = {{100, ""}, {30000, ""}};
  doc::clipboard().channels = {std::vector<float>(10, 0.1f)};
  settings_.last_fx = 3;
  select(25000, 29800);
  struct Case {
    int id;
    const char* want;
  } cases[] = {{2, "open"},           {4, "save_as"},         {5, "save_sel"},       {26, "mix_paste"},
               {30, "insert_silence"}, {38, "settings"},       {51, "gain"},          {52, "normalize"},
               {55, "fade"},           {60, "noise_profile"},  {61, "denoise"},       {62, "resample"},
               {63, "stats"},          {64, "effect 0"},       {67, "effect 3"},      {68, "effect 3 again"},
               {76, "generate -1"},    {77, "generate 0"},     {78, "generate 5"},    {94, "rename 1"},
               {96, "marker_list"},    {98, "shortcuts"},      {99, "about"},         {102, "tempo"}};
  for (const Case& c : cases) {
    calls.clear();
    ui::run(c.id);
    EXPECT_EQ(calls, std::vector<std::string>{c.want}) << c.id;
  }
}

}  // namespace
