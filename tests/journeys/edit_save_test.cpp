// A user's first editing session, start to finish: the welcome page; a stereo WAV opened through
// the open command and the desktop chooser; the first ten seconds selected with the mouse,
// normalised to -1 dBFS peak and equalised with a preset, each through its dialog; undo and redo;
// saved as 24-bit FLAC through save-as, the chooser and the export dialog; quit. The file on disk
// equals the same steps done with the library on the original, within one 24-bit step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/codec.h"
#include "core/ops.h"
#include "core/paths.h"
#include "effects/eq_dsp.h"
#include "effects/fxchain.h"
#include "settings/settings.h"
#include "tests/journeys/journey_util.h"

namespace {

constexpr double kSeconds = 30;
constexpr int kRate = 48000;

int preset_index(const char* key) {
  int count = 0;
  const eq::Preset* rows = eq::presets(&count);
  for (int i = 0; i < count; ++i)
    if (std::string(rows[i].key) == key) return i;
  return -1;
}

// The first `frames` frames of the original through the library's own normalise and equaliser.
codec::Audio expected_audio(const std::string& wav, int64_t frames, int preset) {
  codec::Audio audio;
  codec::SourceInfo info;
  std::string error;
  EXPECT_EQ(codec::load(wav, &audio, &info, &error), codec::Status::ok) << error;
  Channels part;
  for (const auto& ch : audio.channels) part.emplace_back(ch.begin(), ch.begin() + frames);
  ops::normalize_peak(part, -1.0f, false);
  fxchain::Params params;
  params.eq = eq::preset_curve(preset);
  EXPECT_TRUE(fxchain::render(fxchain::Kind::eq, params, part, audio.rate));
  for (size_t c = 0; c < part.size(); ++c) std::copy(part[c].begin(), part[c].end(), audio.channels[c].begin());
  return audio;
}

// A file decoded by the outside tool into WAV, read back.
codec::Audio decode(const std::string& flac, const std::string& wav) {
  EXPECT_EQ(testutil::run_program({"/usr/bin/flac", "-d", "-s", "-f", "-o", wav, flac}).status, 0);
  codec::Audio audio;
  codec::SourceInfo info;
  std::string error;
  EXPECT_EQ(codec::load(wav, &audio, &info, &error), codec::Status::ok) << error;
  EXPECT_EQ(info.bits, 24);
  return audio;
}

TEST(Journey, OpenSelectNormaliseEqualiseUndoRedoSaveAsFlac) {
  journey::Journey j("edit-save");
  if (const std::string why = j.missing(); !why.empty()) GTEST_SKIP() << why;
  if (!xtest::have("/usr/bin/sox") || !xtest::have("/usr/bin/flac")) GTEST_SKIP() << "no sox or flac";
  const std::string wav = j.path("two-tone.wav"), flac = j.path("two-tone-edited.flac");
  // 30 s of a two-tone signal (440 Hz left, 660 Hz right) at -6 dBFS peak, 24-bit.
  ASSERT_EQ(testutil::run_program({"/usr/bin/sox", "-n", "-r", std::to_string(kRate), "-b", "24", "-c", "2", wav,
                                   "synth", std::to_string(kSeconds), "sine", "440", "sine", "660", "gain", "-6"})
                .status,
            0);
  const int bass = preset_index("preset_bass");
  ASSERT_GE(bass, 0);

  portal_test::Script open_answer, save_answer;
  open_answer.uris = {"file://" + wav};
  save_answer.uris = {"file://" + flac};
  journey::Start how;
  how.answers = {open_answer, save_answer};
  ASSERT_TRUE(j.start(how));
  const journey::Layout& l = j.layout();
  const float k = j.scale();

  // The welcome page, then the open command through the chooser.
  EXPECT_TRUE(j.wait_picture("welcome", [&](const journey::Picture& p) { return p.drawn(l.welcome_card(), k) > 5000; }));
  const std::string welcome = j.last_shot();
  j.key("ctrl+o");
  ASSERT_TRUE(j.wait_log("Loaded: " + wav));
  const journey::Box lanes = l.wave();
  ASSERT_TRUE(j.wait_settled("waveform", welcome, lanes, 20000));
  const std::string loaded = j.last_shot();
  ASSERT_EQ(j.portal_calls().size(), 1u);
  EXPECT_EQ(j.portal_calls()[0].method, "OpenFile");

  // Drag from just past 10 s leftwards out of the wave area: the start cannot miss frame 0, the
  // end lands on the pixel under the press; the program's own record of it is read at the end.
  const journey::Box upper = l.lane(0);
  j.drag(l.x_at(10.0, kSeconds) + 0.5f, l.wave().x - 30, upper.y + upper.h * 0.6f);
  const journey::Box first_third{lanes.x, lanes.y, l.x_at(10.0, kSeconds) - lanes.x, lanes.h};
  ASSERT_TRUE(j.wait_change("selected", loaded, first_third, 5000));
  const std::string selected = j.last_shot();

  // Normalise: its dialog, the target typed into its field, Apply clicked.
  j.key("ctrl+shift+n");
  ASSERT_TRUE(j.wait_dialog("normalise-dialog"));
  const journey::Picture norm_open(j.last_shot());
  const journey::Box norm = l.card(600, 380, 30);
  const journey::Box peak_field{norm.x + 26 + 260, norm.y + 62 + 50, 140, 34};
  j.click(peak_field);
  ASSERT_TRUE(j.wait_change("normalise-field", j.last_shot(), peak_field, 50));  // focused
  j.type("-1");
  j.key("Tab");
  // Tab takes the typed value and leaves the field: it looks as it did when the dialog opened.
  j.move(norm.x + 60, norm.y + 20);
  EXPECT_TRUE(j.wait_picture("normalise-typed", [&](const journey::Picture& p) {
    return p.differ(norm_open, peak_field, k) == 0;
  }));
  j.click(norm.x + norm.w - 26 - 40, norm.y + norm.h - 40);
  ASSERT_TRUE(j.wait_settled("normalised", selected, first_third, 2000));
  const std::string normalised = j.last_shot();

  // The equaliser from the Effects menu; the preset picked from its list by keyboard.
  j.menu(4, 1);
  ASSERT_TRUE(j.wait_dialog("eq-dialog"));
  const std::string eq_open = j.last_shot();
  const journey::Box eq_card = l.card(960, 600, 20);
  const journey::Box preset{eq_card.x + eq_card.w - 26 - 260, eq_card.y + 18, 260, 34};
  j.click(preset);
  ASSERT_TRUE(j.wait_change("eq-preset-list", eq_open, {preset.x, preset.y + preset.h, preset.w, 100}, 1000));
  j.move(eq_card.x + 60, eq_card.y + 30);  // off the list, so that only the keys choose
  for (int i = 0; i < 12; ++i) j.key("Up");
  for (int i = 0; i < bass; ++i) j.key("Down");
  j.key("Return");
  // The pick lands: the response graph (its part left of where the list hung) shows the new
  // curve, and the box names the new preset.
  const journey::Box graph_left{eq_card.x + 26, eq_card.y + 76, preset.x - 10 - eq_card.x - 26, 150};
  const journey::Picture before_pick(eq_open);
  ASSERT_TRUE(j.wait_picture("eq-preset", [&](const journey::Picture& p) {
    return p.differ(before_pick, graph_left, k) >= 300 && p.differ(before_pick, preset, k) >= 50;
  }));
  j.click(eq_card.x + eq_card.w - 26 - 70, eq_card.y + eq_card.h - 40);
  ASSERT_TRUE(j.wait_settled("equalised", normalised, first_third, 2000));
  const std::string equalised = j.last_shot();

  // Undo shows the normalised waveform again, redo the equalised one.
  j.key("ctrl+z");
  EXPECT_TRUE(j.wait_picture("undone", [&](const journey::Picture& p) {
    return p.differ(journey::Picture(normalised), lanes, k) == 0;
  }));
  j.key("ctrl+y");
  EXPECT_TRUE(j.wait_picture("redone", [&](const journey::Picture& p) {
    return p.differ(journey::Picture(equalised), lanes, k) == 0;
  }));

  // Save as: the chooser answers the FLAC path, the export dialog takes 24 bit.
  const size_t before_save = j.mark();
  j.key("ctrl+shift+s");
  ASSERT_TRUE(j.wait_dialog("export-dialog"));
  const std::string export_open = j.last_shot();
  const journey::Box ex = l.card(620, 82 + 48 + 42 + 48 + 84, 30);
  const journey::Box bits{ex.x + 266, ex.y + 82, 200, 34}, bits_list{bits.x, bits.y + bits.h, bits.w, 80};
  j.click(bits);
  ASSERT_TRUE(j.wait_change("export-bits-list", export_open, bits_list, 1000));
  j.move(ex.x + 60, ex.y + 30);
  for (int i = 0; i < 3; ++i) j.key("Up");
  j.key("Down");
  j.key("Return");
  // The list closes on the pick; the combo then shows "24 Bit" as it did when the dialog opened
  // (the default), and the rows below it look as before.
  EXPECT_TRUE(j.wait_picture("export-24-bit", [&](const journey::Picture& p) {
    return p.differ(journey::Picture(export_open), bits_list, k) == 0;
  }));
  j.click(ex.x + ex.w - 166 + 70, ex.y + ex.h - 58 + 18);
  ASSERT_TRUE(j.wait_log("Saved: " + flac, before_save));
  ASSERT_TRUE(j.wait_no_dialog("saved"));
  ASSERT_EQ(j.portal_calls().size(), 2u);
  EXPECT_EQ(j.portal_calls()[1].method, "SaveFile");
  ASSERT_EQ(j.quit(), 0);

  // The selection the drag made, as the program kept it for the next start.
  paths::set_config_dir_for_selftest(j.config());
  const Settings kept = settings::load();
  ASSERT_EQ(kept.sessions.size(), 1u);
  const SessionTab& tab = kept.sessions[0];
  EXPECT_EQ(tab.sel_start, 0);
  const double frames_per_px = 1.0001 * kSeconds * kRate / l.wave().w;
  EXPECT_NEAR(static_cast<double>(tab.sel_end), 10.0 * kRate, 2 * frames_per_px) << "the drag ended near 10 s";
  ASSERT_GT(tab.sel_end, 0);

  // The FLAC file, decoded by the outside tool, against the library's steps on the original saved
  // by the library's own writer with the same options: the dither sequence starts afresh with
  // every save, so the two agree to within one 24-bit step (a float result that rounds apart).
  EXPECT_EQ(testutil::run_program({"/usr/bin/metaflac", "--show-bps", flac}).out, "24\n");
  const codec::Audio want_float = expected_audio(wav, tab.sel_end, bass);
  codec::ExportOptions options;
  options.format = codec::Format::flac;
  options.bits = 24;
  options.dither = true;
  std::string error;
  const std::string reference = j.path("reference.flac");
  ASSERT_EQ(codec::save(reference, want_float, options, &error), codec::Status::ok) << error;
  const codec::Audio got = decode(flac, j.path("decoded.wav"));
  const codec::Audio want = decode(reference, j.path("reference.wav"));
  ASSERT_EQ(got.rate, kRate);
  ASSERT_EQ(got.channels.size(), 2u);
  ASSERT_EQ(got.channels[0].size(), want.channels[0].size());
  const double step = 1.0 / 8388608.0;
  for (size_t c = 0; c < 2; ++c) {
    double worst = 0;
    size_t at = 0, apart = 0;
    for (size_t i = 0; i < want.channels[c].size(); ++i) {
      const double d = std::fabs(static_cast<double>(got.channels[c][i]) - want.channels[c][i]);
      apart += d > 0;
      if (d > worst) worst = d, at = i;
    }
    EXPECT_LE(worst, step * 1.001) << "channel " << c << ", frame " << at << "; " << apart << " frames apart";
  }
  // The edit reached the selection's end and no further: the peak there is -1 dBFS shaped by the
  // preset, the rest is the original's -6 dBFS.
  float head = 0, tail = 0;
  for (size_t i = 0; i < got.channels[0].size(); ++i)
    (static_cast<int64_t>(i) < tab.sel_end ? head : tail) =
        std::max(static_cast<int64_t>(i) < tab.sel_end ? head : tail, std::fabs(got.channels[0][i]));
  EXPECT_NEAR(20 * std::log10(tail), -6.0, 0.05);
  EXPECT_GT(20 * std::log10(head), -6.0 + 1.0);
}

}  // namespace
