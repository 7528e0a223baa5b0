// Journey: three files opened through the open command and the chooser, two of them changed with
// mouse and keyboard, the third only zoomed and selected; quitting asks about each changed one in
// turn (the first saved, the second discarded), and the next start brings back the three tabs with
// their views and selections.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/codec.h"
#include "settings/settings.h"
#include "tests/journeys/journey_util.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 48000;
constexpr double kSeconds = 10;

// Ten seconds of a stereo float WAV: a tone of its own in each file, so the tabs look apart.
void write_tone(const std::string& path, double hz) {
  codec::Audio a;
  a.rate = kRate;
  a.channels.assign(2, std::vector<float>(static_cast<size_t>(kSeconds * kRate)));
  for (size_t i = 0; i < a.channels[0].size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    a.channels[0][i] = static_cast<float>(0.5 * std::sin(2 * M_PI * hz * t));
    a.channels[1][i] = static_cast<float>(0.3 * std::sin(2 * M_PI * hz * 1.5 * t));
  }
  codec::ExportOptions o;
  o.bits = 32;
  std::string error;
  ASSERT_EQ(codec::save(path, a, o, &error), codec::ok) << error;
}

// Where cut differs from full when cut is full with one range of frames left out: the range's
// start in *at and its length; -1 when cut is anything else.
int64_t left_out(const codec::Audio& full, const codec::Audio& cut, int64_t* at) {
  if (full.channels.size() != cut.channels.size() || full.channels.empty()) return -1;
  const size_t n = full.channels[0].size(), m = cut.channels[0].size();
  if (m > n) return -1;
  size_t i = 0;
  auto same = [&](size_t a, size_t b) {
    for (size_t c = 0; c < full.channels.size(); ++c)
      if (full.channels[c][a] != cut.channels[c][b]) return false;
    return true;
  };
  while (i < m && same(i, i)) ++i;
  for (size_t k = i; k < m; ++k)
    if (!same(k + n - m, k)) return -1;
  *at = static_cast<int64_t>(i);
  return static_cast<int64_t>(n - m);
}

Settings stored_settings(const journey::Journey& j) {
  ::setenv("XDG_CONFIG_HOME", (j.dir().path() + "/config").c_str(), 1);
  Settings s = settings::load();
  ::unsetenv("XDG_CONFIG_HOME");
  return s;
}

std::string title_of(const std::string& name, bool unsaved = false) {
  return journey::isolated(name) + (unsaved ? " *" : "") + " — Orvantel\n";
}

TEST(Journey, QuitAsksPerChangedDocumentAndTheNextStartRestoresTheTabs) {
  journey::Journey j("quit-session");
  if (const std::string why = j.missing(); !why.empty()) GTEST_SKIP() << why;
  const std::vector<std::string> names = {"a.wav", "b.wav", "c.wav"};
  std::vector<std::string> paths, originals;
  fs::create_directories(j.path("music"));
  for (size_t i = 0; i < names.size(); ++i) {
    paths.push_back(j.path("music/" + names[i]));
    write_tone(paths[i], 220.0 * static_cast<double>(i + 1));
    originals.push_back(testutil::read_text(paths[i]));
  }
  journey::Start how;
  for (const std::string& p : paths) how.answers.push_back({portal_test::Script::Then::answer, 0, {"file://" + p}});
  ASSERT_TRUE(j.start(how));
  for (const std::string& p : paths) {
    const size_t from = j.mark();
    j.key("ctrl+o");
    ASSERT_TRUE(j.wait_log("Loaded: " + p, from));
  }
  auto is_title = [&](const std::string& t) { return xtest::eventually([&] { return j.title() == t; }); };
  ASSERT_TRUE(is_title(title_of("c.wav"))) << j.title();
  std::string before = j.steady("three-open");
  const journey::Box wave = j.layout().wave();

  // c.wav: a selection from 2 to 5 s and the view zoomed to it; nothing changed in the audio.
  j.drag_seconds(2, 5, kSeconds);
  before = j.after_change("c-selected", before, wave, 2000);
  j.key("ctrl+e");
  ASSERT_TRUE(j.wait_change("c-zoomed", before, wave, 20000));
  EXPECT_EQ(j.title(), title_of("c.wav"));

  // a.wav: 1 to 3 s deleted, then everything from the cursor to the end selected.
  j.keys({"ctrl+Prior", "ctrl+Prior"});
  ASSERT_TRUE(is_title(title_of("a.wav"))) << j.title();
  j.drag_seconds(1, 3, kSeconds);
  j.key("Delete");
  ASSERT_TRUE(is_title(title_of("a.wav", true))) << j.title();
  j.key("shift+End");
  j.steady("a-cut");

  // b.wav: 6 to 9 s deleted, then everything from the start to the cursor selected.
  j.key("ctrl+Next");
  ASSERT_TRUE(is_title(title_of("b.wav"))) << j.title();
  j.drag_seconds(6, 9, kSeconds);
  j.key("Delete");
  ASSERT_TRUE(is_title(title_of("b.wav", true))) << j.title();
  j.key("shift+Home");
  before = j.steady("b-cut");

  // Quit: a question for a.wav (its tab in front) answered Save with Enter, then one for b.wav
  // answered Discard with a click; then the program ends.
  const std::string question_a =
      journey::said("confirm.save_title") + ": " + journey::said("confirm.save_text", {"a.wav"});
  const std::string question_b =
      journey::said("confirm.save_title") + ": " + journey::said("confirm.save_text", {"b.wav"});
  size_t from = j.mark();
  j.key("ctrl+q");
  ASSERT_TRUE(j.wait_log("Question: " + question_a, from));
  EXPECT_TRUE(is_title(title_of("a.wav", true))) << "the question's document is in front: " << j.title();
  ASSERT_TRUE(j.wait_change("ask-a", before, j.layout().centre(), 5000));
  j.key("Return");
  ASSERT_TRUE(j.wait_log("Saved: " + paths[0], from));
  ASSERT_TRUE(j.wait_log("Question: " + question_b, from));
  EXPECT_TRUE(is_title(title_of("b.wav", true))) << j.title();
  before = j.steady("ask-b");
  j.click(j.layout().question_button(1));
  EXPECT_EQ(j.wait_exit(), 0) << j.log();
  EXPECT_EQ(journey::log_lines(j.log(), "Question: "), (std::vector<std::string>{question_a, question_b}));
  EXPECT_TRUE(journey::log_lines(j.log(), "Message: ").empty()) << j.log();

  // a.wav lost 1 to 3 s and nothing else; b.wav and c.wav are as they were.
  {
    int64_t at = 0;
    testutil::write_text(j.path("a-original.wav"), originals[0]);
    const codec::Audio full = journey::load(j.path("a-original.wav")), now = journey::load(paths[0]);
    const int64_t n = left_out(full, now, &at);
    EXPECT_NEAR(static_cast<double>(n) / kRate, 2.0, 0.1) << "frames left out at " << at;
    EXPECT_NEAR(static_cast<double>(at) / kRate, 1.0, 0.1);
  }
  EXPECT_TRUE(testutil::read_text(paths[1]) == originals[1]) << "the discarded b.wav changed";
  EXPECT_TRUE(testutil::read_text(paths[2]) == originals[2]) << "c.wav changed";

  // The session: the three tabs in their order, b.wav in front, each with its view and selection.
  const Settings first = stored_settings(j);
  ASSERT_EQ(first.sessions.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(first.sessions[i].path, paths[i]);
  EXPECT_EQ(first.session_cur, 1);
  const SessionTab &a = first.sessions[0], &b = first.sessions[1], &c = first.sessions[2];
  EXPECT_NEAR(static_cast<double>(a.sel_start) / kRate, 1.0, 0.1);
  EXPECT_NEAR(static_cast<double>(a.sel_end) / kRate, 8.0, 0.1);
  EXPECT_EQ(b.sel_start, 0);
  EXPECT_NEAR(static_cast<double>(b.sel_end) / kRate, 6.0, 0.1);
  EXPECT_NEAR(static_cast<double>(c.sel_start) / kRate, 2.0, 0.1);
  EXPECT_NEAR(static_cast<double>(c.sel_end) / kRate, 5.0, 0.1);
  EXPECT_NEAR(c.view_start / kRate, 2.0, 0.1) << "c.wav's view starts at its selection";
  EXPECT_LT(c.samples_per_px, 0.5 * kSeconds * kRate / wave.w) << "c.wav's view is zoomed in";

  // The next start reopens the three quietly, in their tabs, b.wav in front.
  ASSERT_TRUE(j.start());
  for (const std::string& p : paths) EXPECT_TRUE(j.wait_log("Loaded: " + p));
  // Each tab's picture once the switch to it shows (it changes the waveform from the one before).
  EXPECT_TRUE(is_title(title_of("b.wav"))) << j.title();
  const std::string started = j.shot("restored");
  j.key("ctrl+Prior");
  EXPECT_TRUE(is_title(title_of("a.wav"))) << j.title();
  const std::string restored_a = j.after_change("restored-a", started, wave, 2000);
  j.key("ctrl+Next");
  EXPECT_TRUE(is_title(title_of("b.wav"))) << j.title();
  const std::string restored_b = j.after_change("restored-b", restored_a, wave, 2000);
  j.key("ctrl+Next");
  EXPECT_TRUE(is_title(title_of("c.wav"))) << j.title();
  j.after_change("restored-c", restored_b, wave, 2000);
  j.key("ctrl+Prior");
  EXPECT_TRUE(is_title(title_of("b.wav"))) << j.title();
  EXPECT_TRUE(j.wait_picture("restored-b-again", [&](const journey::Picture& p) {
    return p.differ(journey::Picture(restored_b), wave, j.scale()) == 0;
  })) << "b.wav's tab looks as it did when it was first shown";
  EXPECT_EQ(j.quit(), 0);
  EXPECT_TRUE(journey::log_lines(j.log(), "Question: ").empty()) << "nothing is unsaved";

  // Quitting again stores the same session: every view and selection came back as it was.
  const Settings second = stored_settings(j);
  ASSERT_EQ(second.sessions.size(), 3u);
  EXPECT_EQ(second.session_cur, 1);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    const SessionTab &was = first.sessions[i], &now = second.sessions[i];
    EXPECT_EQ(now.path, was.path);
    EXPECT_EQ(now.sel_start, was.sel_start);
    EXPECT_EQ(now.sel_end, was.sel_end);
    EXPECT_NEAR(now.view_start, was.view_start, 1e-6 * std::max(1.0, was.view_start));
    EXPECT_NEAR(now.samples_per_px, was.samples_per_px, 1e-9 * was.samples_per_px);
  }
}

}  // namespace
