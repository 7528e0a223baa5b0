// Names from files on every surface that shows them: the tab, the window title, the marker flag
// and the marker list, a message and the log line, loaded from real files with hostile names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/codec.h"
#include "core/logger.h"
#include "dialogs/ui_dialogs_info.h"
#include "dialogs/ui_files.h"
#include "editor/ui_core_cmd.h"
#include "editor/ui_frame.h"
#include "editor/ui_live.h"
#include "tests/dialogs/dialogs_test_util.h"
#include "tests/support/hostile_names.h"

namespace {

namespace fs = std::filesystem;

const std::string kFsi = "\u2068", kPdi = "\u2069";

class ShownNames : public dlg_test::DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    tk::pin_fonts();
  }
  // The window's logo, decoded once for the whole process, goes with the image cache.
  void TearDown() override {
    gfx::shutdown();
    gfx::init(nullptr);
    DialogFixture::TearDown();
  }

  // A WAV written as the program writes one, with one marker named like the file.
  std::string file_named(const std::string& name) {
    fs::create_directories(root_ + "/files");
    const std::string path = root_ + "/files/" + name;
    codec::Audio a;
    a.rate = 48000;
    a.channels = {std::vector<float>(4800, 0.25f)};
    a.markers = {{1200, name}};
    std::string error;
    EXPECT_EQ(codec::save(path, a, codec::ExportOptions{}, &error), codec::ok) << error;
    return path;
  }

  // The text of the marker flag in the live view.
  static std::string flag_text() {
    ui::LiveView v;
    ui::wave_live(&v);
    for (const ui::TextRun& t : v.texts) {
      std::string s;
      for (const std::string& g : t.glyphs) s += g;
      if (s.rfind("1  ", 0) == 0) return s;
    }
    return "";
  }

  // The marker list as drawn into the test window.
  void draw_list(tk::Canvas& canvas) {
    gfx::set_context(canvas.cr());
    canvas.clear();
    pass();
    gfx::set_context(canvas_->cr());
  }
};

TEST_F(ShownNames, NamesFromFilesAreShownCleanedAndIsolatedEverywhere) {
  ui::Layout& l = ui::L();
  for (const testutil::HostileName& c : testutil::hostile_names()) {
    SCOPED_TRACE(c.what);
    const std::string path = file_named(c.name);
    ui::files::load(path, nullptr, false);
    ASSERT_TRUE(editor_test::finish_job());
    ASSERT_TRUE(ui::st().has_doc);
    const std::string isolated = kFsi + c.shown + kPdi;

    EXPECT_EQ(ui::tab_label(static_cast<size_t>(ui::st().active)), isolated);
    EXPECT_EQ(ui::window_title(), isolated + " \u2014 Orvantel");
    EXPECT_NE(ui::st().status_text.find(isolated), std::string::npos) << ui::st().status_text;
    std::string loaded;
    for (const std::string& line : logger::tail(20))
      if (line.find("INFO  Loaded: ") != std::string::npos) loaded = line;
    EXPECT_NE(loaded.find("/files/" + c.logged + " ("), std::string::npos) << loaded;

    // The marker keeps the name the file holds; the flag and the list show it cleaned.
    ASSERT_EQ(ui::D()->markers.size(), 1u);
    EXPECT_EQ(ui::D()->markers[0].name, c.name);
    l.marker_strip = {54, 178, 1000, 38};
    EXPECT_EQ(flag_text(), "1  " + isolated);
    ui::run(ui::cmd_mark_list);
    ASSERT_NE(top<ui::MarkerList>(), nullptr);
    tk::Canvas as_loaded(dlg_test::kW, dlg_test::kH), as_clean(dlg_test::kW, dlg_test::kH);
    draw_list(as_loaded);
    ui::D()->markers[0].name = c.shown;
    draw_list(as_clean);
    EXPECT_TRUE(as_loaded.same_pixels(as_clean));
    if (c.name == c.shown) {
      // The names that pass unchanged (right-to-left ones), to look at: the window with its tab
      // and the title drawn below it, and the marker list.
      const std::string file =
          tk::build_dir() + "/shown-name-" + std::to_string(&c - &testutil::hostile_names()[0]);
      tk::Canvas window(dlg_test::kW, dlg_test::kH);
      ui::draw_base(dlg_test::kW, dlg_test::kH);
      gfx::text({20, 640, 1000, 30}, ui::window_title(), 16, 0xffffffffu, gfx::Align::left, false,
                true);
      window.save(file + "-window.png");
      as_loaded.save(file + "-list.png");
      gfx::set_context(canvas_->cr());
    }
    key(ui::Key::escape);
    ASSERT_FALSE(ui::dialog_open());

    ui::D()->dirty = false;
    ui::run(ui::cmd_close);
  }
}

}  // namespace
