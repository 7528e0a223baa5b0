// The real program with the real desktop portal: a user opens a file through the desktop's GTK
// chooser, normalizes it, and saves it as FLAC through the chooser and the export options; the
// outside tools read the new file back, and the opened file is left as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/desktop_portal.h"
#include "tests/support/process_util.h"
#include "tests/support/x_session.h"

namespace {

// The largest absolute sample and the length in seconds, as sox measures them; -1 when unreadable.
void measure(const std::string& path, double* peak, double* seconds) {
  *peak = *seconds = -1;
  const std::string err = testutil::run_program({"/usr/bin/sox", path, "-n", "stat"}).err;
  const size_t max = err.find("Maximum amplitude:"), len = err.find("Length (seconds):");
  if (max != std::string::npos) std::sscanf(err.c_str() + max, "Maximum amplitude: %lf", peak);
  if (len != std::string::npos) std::sscanf(err.c_str() + len, "Length (seconds): %lf", seconds);
}

class FilesDesktopProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desktoptest::available() || !xtest::have("/usr/bin/sox") || !xtest::have("/usr/bin/flac"))
      GTEST_SKIP() << "no desktop portal, GTK backend, Xvfb, xdotool, sox or flac";
    if (!x_.ok()) GTEST_SKIP() << "no Xvfb";
    // The program's folders are the desktop's: the chooser and the program see one home.
    ASSERT_TRUE(portal_.start(dir_.path(), desktoptest::session_env(dir_.path(), x_.display()),
                              "org.freedesktop.portal.FileChooser"))
        << portal_.log();
  }
  std::string log() const {
    return testutil::read_text(dir_.path() + "/config/Orvantel/Orvantel.log");
  }
  bool logged(const std::string& line) const { return log().find(line) != std::string::npos; }
  void key(const std::string& win, const std::string& k) const {
    x_.tool({"/usr/bin/xdotool", "windowfocus", "--sync", win});
    x_.tool({"/usr/bin/xdotool", "key", "--window", win, k});
  }
  // Presses the keys in the window until done() holds: the dialog a key is meant for may come up
  // a few frames late on a loaded machine, a command is refused while a job runs, and a Return
  // without a dialog does nothing in the editor.
  template <typename Done>
  bool until_done(const std::string& win, const std::vector<std::string>& keys, Done done) const {
    const auto until = xtest::deadline(xtest::kPatience);
    while (std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      for (const std::string& k : keys) key(win, k);
      if (xtest::eventually(done, 3)) return true;
    }
    return false;
  }

  xtest::XServer x_{"1600x1000x24"};
  testutil::TempDir dir_;
  desktoptest::Portal portal_;
};

TEST_F(FilesDesktopProgram, OpenNormalizeAndSaveAsFlacThroughTheDesktopChooser) {
  const std::string in = dir_.path() + "/home/quiet take.wav",
                    out = dir_.path() + "/home/loud take.flac";
  ASSERT_EQ(testutil::run_program({"/usr/bin/sox", "-n", "-r", "44100", "-c", "2", "-b", "16", in,
                                   "synth", "1", "sine", "440", "vol", "0.25"})
                .status,
            0);
  std::vector<std::string> env = portal_.env();
  // The window tests turn the desktop chooser off; here it is the point: the variable goes.
  env.push_back("ORVL_NO_PORTAL");
  xtest::App app(x_, dir_, {}, env);
  const std::string win = xtest::wait_window(x_, app.pid());
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(xtest::eventually([&] { return logged("First frame after"); })) << log();
  const desktoptest::Chooser chooser(x_.display());

  key(win, "ctrl+o");
  // The chooser stands for the editor's window: the parent handle reached the desktop.
  const std::string open = chooser.wait("Open");
  ASSERT_FALSE(open.empty()) << log() << portal_.log();
  char hex[32];
  std::snprintf(hex, sizeof hex, "# 0x%lx\n", std::stoul(win));
  EXPECT_NE(x_.tool({"/usr/bin/xprop", "-id", open, "WM_TRANSIENT_FOR"}).out.find(hex),
            std::string::npos);
  ASSERT_TRUE(chooser.open("Open", in)) << log() << portal_.log();
  ASSERT_TRUE(xtest::eventually([&] { return logged("Loaded: " + in); })) << log() << portal_.log();

  // Normalize to its default peak of -1 dBFS (Return applies), then Save as: the chooser shows
  // once the normalizing job has ended. The saved file's peak tells that it ran.
  key(win, "ctrl+shift+n");
  ASSERT_TRUE(until_done(win, {"Return", "ctrl+shift+s"}, [&] {
    return !chooser.wait("Save as", 0).empty();
  })) << log();
  ASSERT_TRUE(chooser.save("Save as", out)) << log() << portal_.log();
  ASSERT_TRUE(xtest::eventually([&] { return logged("File dialog: chosen: " + out); })) << log();
  // The export options come up; Return is their Save.
  ASSERT_TRUE(until_done(win, {"Return"}, [&] { return logged("Saved: " + out); })) << log();

  key(win, "ctrl+q");  // quits at once: the document counts as saved
  EXPECT_EQ(app.wait(), 0) << log();
  EXPECT_EQ(testutil::run_program({"/usr/bin/flac", "-t", "-s", out}).status, 0);
  double peak = 0, seconds = 0;
  measure(out, &peak, &seconds);
  EXPECT_NEAR(peak, 0.891, 0.01) << "-1 dBFS";
  EXPECT_NEAR(seconds, 1.0, 1e-3);
  measure(in, &peak, &seconds);
  EXPECT_NEAR(peak, 0.25, 0.01) << "the opened file is untouched";
  EXPECT_FALSE(std::filesystem::exists(out + ".orvl-tmp"));
}

}  // namespace
