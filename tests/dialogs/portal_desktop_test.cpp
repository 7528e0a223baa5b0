// The desktop chooser against the real desktop portal and its GTK backend on a private bus and X
// display, driven with the keyboard as a user does: a file opened, a new name and an existing one
// (after the question to replace it) given to save under, and the chooser left with its Cancel
// button and with Escape.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "dialogs/filedialog_portal.h"
#include "tests/support/desktop_portal.h"
#include "tests/support/process_util.h"
#include "tests/support/x_session.h"

namespace {

class DesktopPortalThreads : public ::testing::Test {
 protected:
  // One bus and portal for the suite: the client keeps its session bus for the process.
  static void SetUpTestSuite() {
    if (!desktoptest::available()) return;
    x_ = new xtest::XServer("1280x800x24");
    dir_ = new testutil::TempDir;
    if (!x_->ok()) return;
    portal_ = new desktoptest::Portal;
    started_ = portal_->start(dir_->path(), desktoptest::session_env(dir_->path(), x_->display()),
                              "org.freedesktop.portal.FileChooser");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", portal_->address().c_str(), 1);
    ::unsetenv("ORVL_NO_PORTAL");
    ::unsetenv("ORVL_PARENT_WINDOW");
  }
  static void TearDownTestSuite() {
    delete portal_;
    delete x_;
    delete dir_;
  }
  void SetUp() override {
    if (!desktoptest::available() || !x_->ok())
      GTEST_SKIP() << "no desktop portal, GTK backend, Xvfb or xdotool";
    ASSERT_TRUE(started_) << portal_->log();
  }
  // Polls as the frame step does until the request ends. The bound only matters when the
  // chooser never answers; a loaded machine is slow to show it.
  static platform::DialogPoll finish(std::string* path) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    platform::DialogPoll r;
    while ((r = platform::pollDialog(path)) == platform::poll_open &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return r;
  }
  // ok; when not, a picture of the display goes to the build folder as name.png.
  static bool pictured(bool ok, const std::string& name) {
    if (!ok)
      desktoptest::Chooser(x_->display())
          .shot(std::filesystem::path(ORVL_TEST_BINARY).parent_path().string() + "/" + name +
                ".png");
    return ok;
  }
  std::string file(const std::string& name, const std::string& text) const {
    const std::string path = dir_->path() + "/" + name;
    testutil::write_text(path, text);
    return path;
  }

  static xtest::XServer* x_;
  static testutil::TempDir* dir_;
  static desktoptest::Portal* portal_;
  static bool started_;
};

xtest::XServer* DesktopPortalThreads::x_ = nullptr;
testutil::TempDir* DesktopPortalThreads::dir_ = nullptr;
desktoptest::Portal* DesktopPortalThreads::portal_ = nullptr;
bool DesktopPortalThreads::started_ = false;

TEST_F(DesktopPortalThreads, OpenSaveAndReplaceComeBackAsLocalPaths) {
  const desktoptest::Chooser chooser(x_->display());
  const std::string take =
      file("take one.wav", "RIFF");  // a blank and a name the chooser must not mangle
  platform::startOpenDialog("Open a take", {{"WAV", {"*.wav"}}, {"All files", {"*"}}}, dir_->path(),
                            false);
  ASSERT_TRUE(pictured(chooser.open("Open a take", take), "portal-open")) << portal_->log();
  std::string path;
  EXPECT_EQ(finish(&path), platform::poll_chosen) << portal_->log();
  EXPECT_EQ(path, take);
  EXPECT_TRUE(platform::fileDialogUsesPortal());

  const std::string fresh = dir_->path() + "/mix down.flac";
  platform::startSaveDialog("Save a mix", {{"FLAC", {"*.flac"}}}, dir_->path(), "suggested.flac");
  ASSERT_TRUE(pictured(chooser.save("Save a mix", fresh), "portal-save")) << portal_->log();
  EXPECT_EQ(finish(&path), platform::poll_chosen) << portal_->log();
  EXPECT_EQ(path, fresh);

  // Onto an existing file: the chooser asks first; the answer names the file, still untouched.
  const std::string old = file("old.wav", "old bytes");
  platform::startSaveDialog("Save over", {}, dir_->path(), "x.wav");
  ASSERT_TRUE(pictured(chooser.save_over("Save over", old), "portal-save-over")) << portal_->log();
  EXPECT_EQ(finish(&path), platform::poll_chosen) << portal_->log();
  EXPECT_EQ(path, old);
  EXPECT_EQ(testutil::read_text(old), "old bytes");
}

TEST_F(DesktopPortalThreads, CancelAndEscapeEndWithoutAPath) {
  const desktoptest::Chooser chooser(x_->display());
  struct Case {
    const char* title;
    const char* key;  // Cancel answers 1, Escape 2: both are a chooser that ended without a path
  };
  for (const Case& c : {Case{"Cancel me", "alt+c"}, Case{"Escape me", "Escape"}}) {
    SCOPED_TRACE(c.key);
    platform::startOpenDialog(c.title, {}, dir_->path(), false);
    ASSERT_TRUE(pictured(chooser.press(c.title, {c.key}), "portal-close")) << portal_->log();
    std::string path = "unchanged";
    EXPECT_EQ(finish(&path), platform::poll_cancelled) << portal_->log();
    EXPECT_EQ(path, "unchanged");
    EXPECT_EQ(platform::pollDialog(&path), platform::poll_idle);
    EXPECT_TRUE(xtest::eventually([&] { return chooser.wait(c.title, 0).empty(); }, 10))
        << "the chooser stays";
  }
}

}  // namespace
