// The window at its edges: a right-click whose context menu has to move up over the pointer runs
// nothing, and the window resized far below its minimum (as a plain X server or a window manager
// that ignores the size hint lets it get) keeps the program running, answering and repainting in
// every state: the welcome page, a document, a dialog, a menu, playing.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/journeys/journey_util.h"

namespace {

// A 10 s stereo tone made by sox; "" (with the test skipped by the caller) without sox.
std::string ten_seconds(const journey::Journey& j) {
  if (!xtest::have("/usr/bin/sox")) return "";
  const std::string wav = j.path("ten.wav");
  const testutil::Result r = testutil::run_program(
      {"/usr/bin/sox", "-n", "-r", "48000", "-b", "16", "-c", "2", wav, "synth", "10", "sine", "440", "vol", "0.5"});
  return r.status == 0 ? wav : "";
}

TEST(Journey, ARightClickInASelectionOpensTheMenuAndRunsNothing) {
  journey::Journey j("right-click");
  if (const std::string why = j.missing(); !why.empty()) GTEST_SKIP() << why;
  const std::string wav = ten_seconds(j);
  if (wav.empty()) GTEST_SKIP() << "no sox";
  ASSERT_TRUE(j.start({.args = {wav}}));
  j.key("ctrl+a");
  const std::string title = j.title();
  const std::string before = j.steady("selected");
  // Window pixels, as a user's click lands: the menu does not fit below and moves up to the top.
  j.tool({"/usr/bin/xdotool", "mousemove", "--window", j.window(), "431", "415", "click", "3"});
  ASSERT_TRUE(j.wait_change("menu", before, journey::Box{300, 6, 200, 300}, 2000));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::string shown = j.steady("menu-shown");
  EXPECT_EQ(j.title(), title) << "a command changed the document";
  journey::Picture now(shown), earlier(before);
  EXPECT_GT(now.differ(earlier, journey::Box{300, 6, 200, 300}, j.scale()), 2000) << "the menu is not showing";
  // Beside the menu the lanes are as before: no dialog dims them, no fade reshaped them.
  EXPECT_EQ(now.differ(earlier, journey::Box{800, 230, 400, 500}, j.scale()), 0);
  j.key("Escape");
  EXPECT_EQ(j.terminate(), 0);
}

TEST(Journey, AnyWindowSizeKeepsTheProgramRunning) {
  struct State {
    const char* name;
    bool document;
    std::vector<std::string> keys;
  };
  const State states[] = {{"welcome", false, {}},
                          {"document", true, {}},
                          {"dialog", true, {"ctrl+a", "ctrl+g"}},
                          {"menu", true, {"F10", "Down"}},
                          {"playing", true, {"space"}}};
  const int sizes[][2] = {{1, 1}, {10, 10}, {140, 90}, {320, 200}, {899, 559}, {3840, 2160}};
  for (const State& state : states) {
    SCOPED_TRACE(state.name);
    journey::Journey j(std::string("window-sizes-") + state.name, "3840x2160x24");
    if (const std::string why = j.missing(); !why.empty()) GTEST_SKIP() << why;
    journey::Start how;
    if (state.document) {
      const std::string wav = ten_seconds(j);
      if (wav.empty()) GTEST_SKIP() << "no sox";
      how.args = {wav};
    }
    ASSERT_TRUE(j.start(how));
    EXPECT_NE(j.tool({"/usr/bin/xprop", "-id", j.window(), "WM_NORMAL_HINTS"}).out.find("minimum size: 900 by 560"),
              std::string::npos)
        << "the window manager is not told the minimum size";
    j.keys(state.keys);
    j.tool({"/usr/bin/xdotool", "windowmove", j.window(), "0", "0"});  // the largest size fills the screen
    for (const auto& size : sizes) {
      const std::string wh = std::to_string(size[0]) + "x" + std::to_string(size[1]);
      SCOPED_TRACE(wh);
      j.tool({"/usr/bin/xdotool", "windowsize", j.window(), std::to_string(size[0]), std::to_string(size[1])});
      // The picture at the new size, repainted to its far corner (what the X server exposes
      // unpainted stays black) and, where anything fits, more than one colour.
      EXPECT_TRUE(j.wait_picture(wh, [&](const journey::Picture& p) {
        return p.width() == size[0] && p.height() == size[1] && p.at(size[0] - 1, size[1] - 1) != 0 &&
               (size[0] < 140 || p.drawn(journey::Box{0, 0, 1e5f, 1e5f}, 1) > size[0]);
      }));
      ASSERT_TRUE(j.running()) << "output:\n" << j.output();
    }
    // Back at a usable size the whole window is drawn again and the program still answers.
    j.tool({"/usr/bin/xdotool", "windowsize", j.window(), "1382", "842"});
    EXPECT_TRUE(j.wait_picture("again", [&](const journey::Picture& p) {
      return p.width() == 1382 && p.drawn(journey::Box{0, 0, 1382, 30}, 1) > 500;
    }));
    EXPECT_EQ(j.terminate(), 0) << "output:\n" << j.output();
  }
}

}  // namespace
