// Every card dialog drawn once per theme into the build folder (one picture each and a sheet of
// them all), to be looked at.
#include <cairo.h>
#include <gtest/gtest.h>

#include <functional>

#include "core/ops.h"
#include "dialogs/ui_dialogs_info.h"
#include "settings/i18n.h"
#include "settings/theme.h"
#include "tests/dialogs/dialogs_test_util.h"
#include "toolkit/ui_draw.h"

namespace {

using editor_test::show_audio;

class Gallery : public dlg_test::DialogFixture {};

struct Shot {
  const char* name;
  std::function<void()> open;
};

TEST_F(Gallery, EveryDialogInBothThemes) {
  const int cw = 720, ch = 480, cols = 4;
  Channels loud = ops::generate(ops::Wave::sine, 2, 48000, 96000, 440, -1);
  for (float& v : loud[1]) v *= 0.4f;
  const std::vector<Shot> shots = {
      {"message", [] { ui::open_message(i18n::T("err.title"), i18n::T("err.memory")); }},
      {"confirm",
       [] {
         ui::open_confirm(i18n::T("cmd.save"), i18n::T("dlg.markers_lost"),
                          {i18n::T("save"), i18n::T("cmd.save_as"), i18n::T("cancel")}, nullptr);
       }},
      {"gain", [] { ui::run(ui::cmd_gain); }},
      {"normalize_peak", [] { ui::run(ui::cmd_normalize); }},
      {"normalize_lufs",
       [] {
         ui::run(ui::cmd_normalize);
         ASSERT_NE(top<ui::Normalize>(), nullptr);
         top<ui::Normalize>()->mode = 1;
         top<ui::Normalize>()->target_lufs = -3;
       }},
      {"fade",
       [] {
         ui::run(ui::cmd_fade_dialog);
         ASSERT_NE(top<ui::Fade>(), nullptr);
         top<ui::Fade>()->direction = 1;
         top<ui::Fade>()->shape = 1;
       }},
      {"silence", [] { ui::run(ui::cmd_insert_silence); }},
      {"tone", [] { ui::run(ui::cmd_gen_tone); }},
      {"noise", [] { ui::run(ui::cmd_gen_noise); }},
      {"mix_paste",
       [] {
         ui::run(ui::cmd_paste_mix_dlg);
         ASSERT_NE(top<ui::MixPaste>(), nullptr);
         top<ui::MixPaste>()->clip_db = 6;
       }},
      {"stats", [] { ui::run(ui::cmd_stats); }},
      {"tempo", [] { ui::run(ui::cmd_tempo); }},
      {"resample", [] { ui::run(ui::cmd_resample); }},
      {"settings", [] { ui::run(ui::cmd_settings); }},
      {"licenses", [] { ui::push_dialog(std::make_unique<ui::Licenses>()); }},
      {"shortcuts", [] { ui::run(ui::cmd_shortcuts); }},
      {"marker_list",
       [] {
         ui::D()->set_markers({{4800, "Intro"}, {30000, "Verse – erste Strophe"}, {72000, ""}}, "cmd.mark_add");
         ui::run(ui::cmd_mark_list);
         ASSERT_NE(top<ui::MarkerList>(), nullptr);
         top<ui::MarkerList>()->selected = 1;
       }},
      {"marker_rename",
       [] {
         ui::D()->set_markers({{4800, "Intro"}}, "cmd.mark_add");
         ui::open_marker_rename(0);
       }},
      {"crash_notice", [] { ui::open_crash_notice(); }},
  };
  for (const bool dark : {true, false}) {
    theme::set_dark(dark);
    const std::string theme_name = dark ? "dark" : "light";
    const int rows = (static_cast<int>(shots.size()) + cols - 1) / cols;
    cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cw * cols, ch * rows);
    cairo_t* sheet_cr = cairo_create(sheet);
    cairo_set_source_rgb(sheet_cr, 0.5, 0.5, 0.5);
    cairo_paint(sheet_cr);
    for (size_t i = 0; i < shots.size(); ++i) {
      show_audio(loud);
      ui::D()->selection = {12000, 60000, 3};
      doc::clipboard() = doc::Clip{{std::vector<float>(24000, 0.7f)}, 48000};
      tk::Canvas cell(cw, ch, 1.0, ui::C()->bg_top);
      shots[i].open();
      ASSERT_TRUE(ui::dialog_open()) << shots[i].name;
      ui::draw_overlay(cw, ch);
      cell.save(tk::build_dir() + "/dialog_" + shots[i].name + "_" + theme_name + ".png");
      EXPECT_GT(cell.inked(), 0);
      cairo_set_source_surface(sheet_cr, cell.surface(),
                               static_cast<double>(static_cast<int>(i) % cols * cw),
                               static_cast<double>(static_cast<int>(i) / cols * ch));
      cairo_paint(sheet_cr);
      ui::close_dialogs();
      gfx::set_context(canvas_->cr());
    }
    cairo_destroy(sheet_cr);
    cairo_surface_write_to_png(sheet,
                               (tk::build_dir() + "/dialogs_sheet_" + theme_name + ".png").c_str());
    cairo_surface_destroy(sheet);
  }
  theme::set_dark(true);
}

}  // namespace
