// With the desktop chooser turned off ("ORVL_NO_PORTAL=1"), the editor's own file browser does the
// choosing: a click on the welcome page's Open button shows it, clicks walk into a folder and open
// a file; save-as shows it again, a click goes up a folder, the new name is typed, and the file
// written there reads back sample for sample as the original.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/codec.h"
#include "tests/journeys/journey_util.h"

namespace {

TEST(Journey, BuiltInBrowserOpensAndSavesWithoutThePortal) {
  journey::Journey j("browser");
  if (const std::string why = j.missing(); !why.empty()) GTEST_SKIP() << why;
  if (!xtest::have("/usr/bin/sox")) GTEST_SKIP() << "no sox";
  const std::string home = j.path("home"), music = home + "/music";
  std::filesystem::create_directories(music);
  const std::string wav = music + "/chord.wav", saved = home + "/chord-copy.wav";
  ASSERT_EQ(testutil::run_program({"/usr/bin/sox", "-n", "-r", "44100", "-b", "24", "-c", "2", wav, "synth", "4",
                                   "sine", "220", "sine", "330", "gain", "-3"})
                .status,
            0);
  testutil::write_text(home + "/notes.txt", "not audio: the browser leaves it out\n");

  journey::Start how;
  how.portal = false;
  how.env = {"ORVL_NO_PORTAL=1"};
  ASSERT_TRUE(j.start(how));
  const journey::Layout& l = j.layout();
  const float k = j.scale();
  EXPECT_TRUE(j.wait_picture("welcome", [&](const journey::Picture& p) { return p.drawn(l.welcome_card(), k) > 5000; }));

  // The browser in open mode starts in the home folder: one row, the folder "music".
  const journey::Box card = l.card(760, 600, 30);
  const journey::Box list{card.x + 26, card.y + 100, card.w - 52, card.h - 190};
  auto row = [&](const journey::Box& in, int i) {
    return journey::Box{in.x + 4, in.y + 4 + 28.0f * static_cast<float>(i), in.w - 8, 26};
  };
  j.click(l.welcome_open());
  ASSERT_TRUE(j.wait_dialog("browser"));
  ASSERT_TRUE(j.wait_picture("browser-home", [&](const journey::Picture& p) { return p.drawn(row(list, 0), k) > 50; }));
  const std::string at_home = j.last_shot();
  j.click(row(list, 0));
  ASSERT_TRUE(j.wait_change("browser-music", at_home, list, 50));
  const std::string in_music = j.last_shot();
  j.click(row(list, 0));  // chord.wav, selected
  ASSERT_TRUE(j.wait_change("browser-file-selected", in_music, row(list, 0), 200));
  j.click(card.x + card.w - 166 + 70, card.y + card.h - 58 + 18);
  ASSERT_TRUE(j.wait_log("Loaded: " + wav));
  ASSERT_TRUE(j.wait_no_dialog("opened"));

  // Save as: the browser in save mode, in the folder of the file, the name field focused.
  j.key("ctrl+shift+s");
  ASSERT_TRUE(j.wait_dialog("save-browser"));
  const journey::Box save_list{list.x, list.y, list.w, card.h - 240};
  ASSERT_TRUE(j.wait_picture("save-browser", [&](const journey::Picture& p) { return p.drawn(row(save_list, 0), k) > 50; }));
  const std::string in_folder = j.last_shot();
  j.click(card.x + 26 + 22, card.y + 58 + 16);  // up: the home folder
  ASSERT_TRUE(j.wait_change("save-browser-home", in_folder, save_list, 50));
  const journey::Box name_field{card.x + 156, save_list.y + save_list.h + 12, card.w - 182, 34};
  j.click(name_field);
  for (int i = 0; i < 24; ++i) j.key("BackSpace");
  j.type("chord-copy.wav");
  j.shot("save-name-typed");
  j.key("Return");
  // The export options follow; Save writes the file.
  const journey::Box ex = l.card(620, 82 + 48 + 42 + 84, 30);
  ASSERT_TRUE(j.wait_picture("export-dialog", [&](const journey::Picture& p) {
    return p.differ(journey::Picture(in_folder), {ex.x, ex.y + ex.h - 60, ex.w, 50}, k) > 500;
  }));
  const size_t before_save = j.mark();
  j.click(ex.x + ex.w - 166 + 70, ex.y + ex.h - 58 + 18);
  ASSERT_TRUE(j.wait_log("Saved: " + saved, before_save));
  ASSERT_TRUE(j.wait_no_dialog("saved"));
  EXPECT_NE(j.log().find("File dialog: ORVL_NO_PORTAL set - no dialog"), std::string::npos);
  ASSERT_EQ(j.quit(), 0);

  // The copy, as the outside tool and our reader see it: the same 24-bit samples.
  EXPECT_EQ(testutil::run_program({"/usr/bin/soxi", "-b", saved}).out, "24\n");
  codec::Audio original, copy;
  codec::SourceInfo info;
  std::string error;
  ASSERT_EQ(codec::load(wav, &original, &info, &error), codec::Status::ok) << error;
  ASSERT_EQ(codec::load(saved, &copy, &info, &error), codec::Status::ok) << error;
  EXPECT_EQ(copy.rate, 44100);
  EXPECT_TRUE(copy.channels == original.channels) << "the saved samples differ from the original";
}

}  // namespace
