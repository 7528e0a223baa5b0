// The choosers as the frame step drives them: fixed paths for unattended runs, forced answers,
// the fall-back to the built-in browser, the save-as naming rules, the export dialog and the
// question to save before continuing.
#include <chrono>
#include <memory>
#include <thread>

#include "dialogs/filedialog_portal.h"
#include "dialogs/ui_files_browser.h"
#include "editor/ui_core_cmd.h"
#include "editor/ui_dialog.h"
#include "tests/dialogs/files_test_util.h"
#include "tests/dialogs/overlay_passes.h"
#include "tests/toolkit/toolkit_test_util.h"

namespace {

using editor_test::finish_job;
using files_test::FilesFixture;

constexpr int kW = 1100, kH = 720;

class FilesChoose : public FilesFixture {
 protected:
  void SetUp() override {
    FilesFixture::SetUp();
    ::setenv("ORVL_NO_PORTAL", "1", 1);
    tk::reset_input();
    canvas_ = std::make_unique<tk::Canvas>(kW, kH);
  }
  void TearDown() override {
    drain();
    ui::close_dialogs();
    tk::reset_input();
    canvas_.reset();
    for (const char* v : {"ORVL_NO_PORTAL", "ORVL_OPEN", "ORVL_SAVE_TO"}) ::unsetenv(v);
    FilesFixture::TearDown();
  }
  // Frame polls until no chooser is pending.
  static void poll_until_settled() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ui::file_dialog_pending() && std::chrono::steady_clock::now() < until) {
      ui::poll_file_dialog();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Takes a worker's unpolled result so that the next test starts idle.
  static void drain() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (platform::pollDialog(static_cast<std::string*>(nullptr)) != platform::poll_idle &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  static void pass(int key = 0) {
    if (key) tk::key(key);
    ui::draw_overlay(kW, kH);
  }
  void open_named(const std::string& name) {
    ui::file_load(tone(name), nullptr, false);
    ASSERT_TRUE(finish_job());
  }
  std::unique_ptr<tk::Canvas> canvas_;
};

TEST_F(FilesChoose, FixedOpenPathLoadsWithoutAChooser) {
  const std::string path = tone("fixed.wav");
  ::setenv("ORVL_OPEN", path.c_str(), 1);
  ui::run(ui::cmd_open);
  EXPECT_FALSE(ui::file_dialog_pending());
  ASSERT_TRUE(finish_job());
  EXPECT_EQ(ui::D()->path, path);

  ::setenv("ORVL_OPEN", "", 1);  // an empty value loads the empty path, which fails
  ui::run(ui::cmd_open);
  ASSERT_TRUE(finish_job());
  EXPECT_NE(take_message(), "");
}

TEST_F(FilesChoose, ForcedAnswerLoadsAndNoChooserFallsBackToTheBrowser) {
  const std::string path = tone("forced.wav");
  settings_.open_dir = dir_;
  ui::run(ui::cmd_open);
  EXPECT_TRUE(ui::file_dialog_pending());
  EXPECT_FALSE(ui::cmd_enabled(ui::cmd_open));
  platform::setForcedDialogResult(path);
  poll_until_settled();
  ASSERT_TRUE(finish_job());
  EXPECT_EQ(ui::D()->path, path);
  drain();

  ui::run(ui::cmd_open);
  poll_until_settled();
  auto* b = dynamic_cast<ui::files::Browser*>(ui::top_dialog());
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->save);
  EXPECT_EQ(b->dir, dir_);
}

TEST_F(FilesChoose, BrowserListsFoldersThenAudioFilesByByteOrder) {
  const std::string d = dir_ + "/fixture";
  for (const char* sub : {"Zeta", "alpha"}) std::filesystem::create_directories(d + "/" + sub);
  for (const char* f : {"b.WAV", "a.mp3", "notes.txt", ".hidden.wav"}) testutil::write_text(d + "/" + f, "x");
  std::filesystem::create_symlink(d + "/alpha", d + "/link-to-folder");
  std::filesystem::create_symlink(d + "/missing", d + "/dangling.wav");
  ui::files::Browser b(d, false, false, "");
  b.load();
  std::vector<std::string> names;
  for (const auto& e : b.entries) names.push_back(e.name + (e.is_dir ? "/" : ""));
  EXPECT_EQ(names, (std::vector<std::string>{"Zeta/", "alpha/", "link-to-folder/", "a.mp3", "b.WAV", "dangling.wav"}));
  EXPECT_EQ(b.error, "");

  ui::files::Browser gone(d + "/nope", false, false, "");
  gone.load();
  EXPECT_EQ(gone.error, i18n::T("err.folder"));
  EXPECT_TRUE(gone.entries.empty());
}

TEST_F(FilesChoose, BrowserSavesATypedNameAndEscapeDropsTheContinuation) {
  open_named("doc.wav");
  settings_.save_dir = dir_;
  int runs = 0;
  ui::files::g_after_save = [&] { ++runs; };
  ui::files::open_builtin_browser(true, "", false);
  pass(257);  // Enter with an empty name does nothing
  ASSERT_NE(dynamic_cast<ui::files::Browser*>(ui::top_dialog()), nullptr);
  tk::type("new.wav");
  pass();
  pass(257);
  // The export dialog of WAV now stands on the stack; Enter saves.
  ASSERT_NE(ui::top_dialog(), nullptr);
  EXPECT_EQ(dynamic_cast<ui::files::Browser*>(ui::top_dialog()), nullptr);
  pass(257);
  EXPECT_FALSE(ui::dialog_open());
  ASSERT_TRUE(finish_job());
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/new.wav"));
  EXPECT_EQ(runs, 1);

  ui::files::g_after_save = [&] { ++runs; };
  ui::files::open_builtin_browser(true, "other.wav", false);
  pass(256);
  EXPECT_FALSE(ui::dialog_open());
  EXPECT_FALSE(ui::files::g_after_save);
}

// The name typed in save mode is joined to the folder by path rules: a relative name (also one
// with a subfolder or "..") lands beside the folder's files, an absolute path replaces the folder.
TEST_F(FilesChoose, BrowserJoinsTheTypedNameToTheFolderByPathRules) {
  open_named("doc.wav");
  const std::string folder = dir_ + "/in";
  for (const char* sub : {"/in/sub", "/elsewhere"}) std::filesystem::create_directories(dir_ + sub);
  struct Case {
    std::string typed, expected;
  };
  const Case cases[] = {{"plain.wav", folder + "/plain.wav"},
                        {"sub/deeper.wav", folder + "/sub/deeper.wav"},
                        {"../up.wav", dir_ + "/up.wav"},
                        {dir_ + "/elsewhere/absolute.wav", dir_ + "/elsewhere/absolute.wav"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    settings_.save_dir = folder;
    ui::files::open_builtin_browser(true, "", false);
    tk::type(c.typed);
    pass();
    pass(257);
    ASSERT_EQ(dynamic_cast<ui::files::Browser*>(ui::top_dialog()), nullptr);
    pass(257);  // the export dialog saves
    ASSERT_TRUE(finish_job());
    EXPECT_TRUE(take_message().empty());
    EXPECT_TRUE(std::filesystem::exists(c.expected));
    EXPECT_EQ(std::filesystem::weakly_canonical(ui::D()->path), std::filesystem::weakly_canonical(c.expected));
  }
}

TEST_F(FilesChoose, SaveAsNamingRules) {
  open_named("take 3.wav");
  settings_.exp.format = codec::Format::flac;
  EXPECT_EQ(ui::files::suggested_name(false), "take 3.flac");
  EXPECT_EQ(ui::files::suggested_name(true), "take 3-selection.flac");

  // No extension: the last format's is added, and an existing file of that name is asked about.
  testutil::write_text(dir_ + "/mix.flac", "old");
  ::setenv("ORVL_SAVE_TO", (dir_ + "/mix").c_str(), 1);
  ui::run(ui::cmd_save_as);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].text, ui::fmt("confirm.overwrite_text", ui::name_text("mix.flac")));
  messages_.clear();
  confirm_(1);  // Cancel
  EXPECT_FALSE(ui::dialog_open());

  // A fixed existing name with an extension opens the export dialog at once; the extension
  // decides the format.
  ::setenv("ORVL_SAVE_TO", (dir_ + "/take 3.wav").c_str(), 1);
  ui::run(ui::cmd_save_as);
  EXPECT_TRUE(messages_.empty());
  EXPECT_TRUE(ui::dialog_open());
  pass(256);
  ::setenv("ORVL_SAVE_TO", (dir_ + "/x.oga").c_str(), 1);
  ui::run(ui::cmd_save_as);
  pass(257);
  ASSERT_TRUE(finish_job());
  EXPECT_EQ(ui::D()->source.format, codec::Format::vorbis);
}

TEST_F(FilesChoose, ExportDialogWritesItsValuesBack) {
  open_named("e.wav");
  settings_.exp.kbps = 32;
  ui::files::open_export_options(dir_ + "/e.mp3", codec::Format::mp3, false);
  pass();
  pass(257);
  if (codec::mp3_encoder_available()) {
    ASSERT_TRUE(finish_job());
    EXPECT_EQ(settings_.exp.kbps, 64);  // clamped into the MP3 range
    tool({"mpg123", "-t", "-q", dir_ + "/e.mp3"});
  }
  settings_.exp.kbps = 320;
  ui::files::open_export_options(dir_ + "/e.opus", codec::Format::opus, false);
  pass(257);
  ASSERT_TRUE(finish_job());
  EXPECT_EQ(settings_.exp.kbps, 160);
  EXPECT_EQ(settings_.exp.format, codec::Format::opus);
  tool({"opusinfo", dir_ + "/e.opus"});
}

TEST_F(FilesChoose, SaveBeforeContinuingRunsTheActionExactlyOnce) {
  open_named("q.wav");
  int runs = 0;
  const auto action = [&] { ++runs; };
  ui::D()->dirty = false;
  ui::ask_save_then(action);
  EXPECT_EQ(runs, 1);  // nothing unsaved: no question

  ui::D()->dirty = true;
  ui::ask_save_then(action);
  ASSERT_TRUE(confirm_);
  confirm_(2);  // cancel
  EXPECT_EQ(runs, 1);
  ui::ask_save_then(action);
  confirm_(1);  // discard
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(ui::D()->dirty);

  ui::ask_save_then(action);
  confirm_(0);  // save in place, then the action
  EXPECT_EQ(runs, 2);
  ASSERT_TRUE(finish_job());
  EXPECT_EQ(runs, 3);
  EXPECT_FALSE(ui::D()->dirty);
  ui::D()->dirty = true;
  ui::file_save(ui::D()->path, codec::ExportOptions{}, false);
  ASSERT_TRUE(finish_job());
  EXPECT_EQ(runs, 3);

  // An untitled document without a desktop chooser: the browser, and the action waits for it.
  ui::new_tab();
  editor_test::show_audio(editor_test::ramp(2, 4800));
  ui::D()->dirty = true;
  ui::ask_save_then(action);
  confirm_(0);
  poll_until_settled();
  auto* b = dynamic_cast<ui::files::Browser*>(ui::top_dialog());
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->save);
  EXPECT_EQ(b->name, ui::files::suggested_name(false));
  pass(256);  // Escape: the action never happens
  EXPECT_EQ(runs, 3);
  EXPECT_FALSE(ui::files::g_after_save);
}

TEST_F(FilesChoose, SaveAsCancelledWhenItsDocumentWasReplaced) {
  open_named("first.wav");
  ui::run(ui::cmd_save_as);
  ASSERT_TRUE(ui::file_dialog_pending());
  ui::close_tab(ui::st().active);  // the only tab: emptied
  platform::setForcedDialogResult(dir_ + "/late.wav");
  poll_until_settled();
  EXPECT_FALSE(ui::dialog_open());
  EXPECT_EQ(ui::st().status_text, i18n::T("status.save_target_gone"));
}

}  // namespace

namespace {

// Pictures of the browser and the export dialog for the eye (in the build folder).
TEST_F(FilesChoose, BrowserAndExportDialogPictures) {
  open_named("look.wav");
  ui::D()->markers = {{10, "m"}};
  for (const char* sub : {"Zeta", "alpha"}) std::filesystem::create_directories(dir_ + "/" + sub);
  settings_.save_dir = dir_;
  ui::files::open_builtin_browser(true, "look.flac", false);
  pass();
  canvas_->save(tk::build_dir() + "/files_browser.png");
  EXPECT_GT(canvas_->inked(), 0);
  ui::close_dialogs();
  canvas_->clear();
  ui::files::open_export_options(dir_ + "/look.mp3", codec::Format::mp3, false);
  pass();
  canvas_->save(tk::build_dir() + "/files_export_mp3.png");
  ui::close_dialogs();
  canvas_->clear();
  ui::files::open_export_options(dir_ + "/look.flac", codec::Format::flac, false);
  pass();
  canvas_->save(tk::build_dir() + "/files_export_flac.png");
}

}  // namespace

namespace {

// Open mode with real clicks: one click chooses a file (and asks for the repaint that shows it),
// the second click of a double click opens it; a click on a folder enters it at once; "up" at the
// root stays there.
TEST_F(FilesChoose, BrowserOpensADoubleClickedFileAndEntersFolders) {
  const std::string d = dir_ + "/pick";
  std::filesystem::create_directories(d + "/alpha");
  ui::file_load(tone("pick/a.wav"), nullptr, false);  // made by sox, then loaded once
  ASSERT_TRUE(finish_job());
  ui::close_tab(ui::st().active);
  settings_.open_dir = d;
  const auto click = [](float x, float y, int clicks) {
    tk::press(x, y, clicks);
    pass();
    tk::release(x, y);
    pass();
  };
  constexpr float kRowX = 300, kRow0 = 177, kStep = 28;  // rows of the 760 x 600 card in 1100 x 720
  ui::files::open_builtin_browser(false, "", false);
  auto* b = dynamic_cast<ui::files::Browser*>(ui::top_dialog());
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->entries.size(), 2u);
  ui::take_dirty();
  click(kRowX, kRow0 + kStep, 1);
  EXPECT_EQ(b->selected, 1);
  EXPECT_TRUE(ui::take_dirty()) << "the row was drawn before the click chose it: it must be drawn again";
  EXPECT_FALSE(ui::job_running());
  click(kRowX, kRow0 + kStep, 2);
  EXPECT_FALSE(ui::dialog_open());
  ASSERT_TRUE(finish_job());
  EXPECT_EQ(ui::D()->path, d + "/a.wav");

  ui::files::open_builtin_browser(false, "", false);
  b = dynamic_cast<ui::files::Browser*>(ui::top_dialog());
  ASSERT_NE(b, nullptr);
  click(kRowX, kRow0, 1);
  EXPECT_EQ(b->dir, d + "/alpha");
  EXPECT_TRUE(b->entries.empty());
  EXPECT_EQ(b->selected, -1);
  b->dir = "/";
  click(170 + 26 + 22, 60 + 58 + 16, 1);  // "#br.up"
  EXPECT_EQ(b->dir, "/");
}

}  // namespace

namespace {

// The export dialog of a WAV file in the 1100 x 720 test window: its bit-depth combo.
constexpr float kDepthX = 240 + 266 + 100, kDepthY = 232 + 82 + 17;

using Passes = dlg_test::OverlayPasses<kW, kH>;

// With the combo's list open, Enter picks the row under the keyboard and Escape closes the list:
// neither reaches the dialog, which saves and cancels only once the list is gone.
TEST_F(FilesChoose, ExportDialogLeavesEnterAndEscapeToAnOpenList) {
  open_named("deep.wav");
  settings_.exp.bits = 24;
  const std::string target = dir_ + "/shallow.wav";
  ui::files::open_export_options(target, codec::Format::wav, false);
  ui::draw_overlay(kW, kH);
  Passes::click(kDepthX, kDepthY);
  ASSERT_TRUE(ui::w_popup_open());
  pass(ui::Key::up);  // from "24 Bit" to "16 Bit"
  pass(ui::Key::enter);
  EXPECT_FALSE(ui::w_popup_open());
  EXPECT_NE(ui::top_dialog(), nullptr) << "Enter went to the dialog";
  EXPECT_FALSE(ui::job_running());
  EXPECT_FALSE(std::filesystem::exists(target));

  Passes::click(kDepthX, kDepthY);
  ASSERT_TRUE(ui::w_popup_open());
  pass(ui::Key::escape);
  EXPECT_FALSE(ui::w_popup_open());
  EXPECT_NE(ui::top_dialog(), nullptr) << "Escape went to the dialog";

  pass(ui::Key::enter);  // now Save, with the depth picked from the list
  EXPECT_EQ(ui::top_dialog(), nullptr);
  ASSERT_TRUE(finish_job());
  EXPECT_EQ(settings_.exp.bits, 16);
  const testutil::Result bits = testutil::run_program({"/usr/bin/soxi", "-b", target});
  EXPECT_EQ(bits.out, "16\n") << bits.err;
}

// A row reacts to a completed click only: a press alone, or a press on one row released over
// another, neither chooses nor enters anything; in save mode the chosen file's name is copied
// only when the click is complete.
TEST_F(FilesChoose, BrowserRowsReactToACompletedClickNotThePress) {
  const std::string d = dir_ + "/rows";
  for (const char* sub : {"/alpha", "/beta"}) std::filesystem::create_directories(d + sub);
  testutil::write_text(d + "/c.wav", "x");
  constexpr float kRowX = 300, kRow0 = 177, kStep = 28;  // rows of the 760 x 600 card in 1100 x 720
  const auto row_y = [&](int row) { return kRow0 + kStep * static_cast<float>(row); };
  for (const bool save : {false, true}) {
    SCOPED_TRACE(save ? "save mode" : "open mode");
    settings_.open_dir = d;
    settings_.save_dir = d;
    ui::files::open_builtin_browser(save, "typed.wav", false);
    auto* b = dynamic_cast<ui::files::Browser*>(ui::top_dialog());
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->entries.size(), 3u);
    struct Step {
      int press_row, release_row;
      int selected;  // after the step
    };
    // folder alpha, folder beta, file c.wav
    const Step steps[] = {{0, -1, -1}, {0, 1, -1}, {2, 0, -1}, {2, 2, 2}};
    for (const Step& s : steps) {
      SCOPED_TRACE(testing::Message() << "press on row " << s.press_row << ", release on " << s.release_row);
      tk::press(kRowX, row_y(s.press_row));
      pass();
      EXPECT_EQ(b->dir, d);
      if (s.release_row >= 0) {
        tk::release(kRowX, row_y(s.release_row));
        pass();
      }
      EXPECT_EQ(b->dir, d);
      EXPECT_EQ(b->selected, s.selected);
      EXPECT_EQ(b->name, save && s.selected == 2 ? "c.wav" : "typed.wav");
      if (s.release_row < 0) {
        tk::release(kRowX, 20);  // over the scrim, off every row
        pass();
        EXPECT_EQ(b->selected, s.selected);
      }
    }
    // The second press of a double click on the chosen file opens it only with its release.
    tk::press(kRowX, row_y(2), 2);
    pass();
    EXPECT_TRUE(ui::dialog_open());
    EXPECT_FALSE(ui::job_running());
    tk::release(kRowX, 20);
    pass();
    EXPECT_TRUE(ui::dialog_open());
    EXPECT_FALSE(ui::job_running());
    // A completed click on a folder enters it.
    tk::press(kRowX, row_y(1));
    pass();
    EXPECT_EQ(b->dir, d);
    tk::release(kRowX, row_y(1));
    pass();
    EXPECT_EQ(b->dir, d + "/beta");
    ui::close_dialogs();
  }
}

// The wheel over the list moves it by three rows, within its ends; elsewhere it does nothing; a
// click on a scrolled list takes the row shown under the pointer.
TEST_F(FilesChoose, BrowserListScrollsWithTheWheel) {
  const std::string d = dir_ + "/many";
  std::filesystem::create_directories(d);
  for (int i = 0; i < 20; ++i) testutil::write_text(d + "/take" + std::to_string(10 + i) + ".wav", "x");
  settings_.open_dir = d;
  ui::files::open_builtin_browser(false, "", false);
  auto* b = dynamic_cast<ui::files::Browser*>(ui::top_dialog());
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->entries.size(), 20u);
  constexpr float kListX = 300, kListY = 300, kRow0 = 177, kStep = 28;  // 14 of the 20 rows show
  struct Step {
    float x, y, wheel;
    int scroll;
  };
  const Step steps[] = {{kListX, kListY, -1, 3}, {kListX, kListY, -1, 6}, {kListX, kListY, -2, 6},
                        {kListX, 100, 1, 6},  // over the title, not the list
                        {kListX, kListY, 1, 3},  {kListX, kListY, 1, 0},  {kListX, kListY, 1, 0}};
  for (const Step& s : steps) {
    tk::move(s.x, s.y);
    tk::wheel(s.wheel);
    pass();
    EXPECT_EQ(b->scroll, s.scroll) << "wheel " << s.wheel << " at y " << s.y;
  }
  tk::move(kListX, kListY);
  tk::wheel(-1);
  pass();
  Passes::click(kListX, kRow0 + kStep);
  EXPECT_EQ(b->selected, 4);
  EXPECT_EQ(b->entries[4].name, "take14.wav");
}

}  // namespace
