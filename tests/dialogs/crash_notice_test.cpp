// The crash notice: Send hands the pending report to the mail path (a stand-in xdg-email on a
// private PATH records what it was given), Discard and Escape remove it, Enter does nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "crash/crash_handler.h"
#include "dialogs/ui_dialogs_info.h"
#include "editor/ui_session.h"
#include "settings/i18n.h"
#include "tests/dialogs/dialogs_test_util.h"
#include "tests/support/process_util.h"

namespace {

namespace fs = std::filesystem;

class CrashNoticeDialog : public dlg_test::DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    dir_ = root_ + "/desk";
    for (const char* sub : {"bin", "cfg", "run", "data/applications", "home"}) fs::create_directories(dir_ + "/" + sub);
    fs::permissions(dir_ + "/run", fs::perms::owner_all);
    ::setenv("HOME", (dir_ + "/home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ + "/cfg").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir_ + "/run/no-bus").c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    path_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", (dir_ + "/bin:" + path_).c_str(), 1);
    const std::string mailer = dir_ + "/bin/xdg-email";
    testutil::write_text(mailer, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir_ + "/args.tmp'\nmv '" + dir_ +
                                     "/args.tmp' '" + dir_ + "/args'\n");
    fs::permissions(mailer, fs::perms::owner_all);
    crash_handler::install();
    ui::set_crash_report_actions(&crash_handler::send_report, &crash_handler::clear_report);
    crash_handler::set_report_path(report());
    testutil::write_text(report(), "=== report ===\nSignal: 11\n");
  }
  void TearDown() override {
    ::setenv("PATH", path_.c_str(), 1);
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"})
      ::unsetenv(name);
    ui::set_crash_report_actions(nullptr, nullptr);
    DialogFixture::TearDown();
  }
  std::string report() const { return dir_ + "/cfg/crash_report.txt"; }
  static gfx::Rect notice_button(int i) {
    return button(560, 250, {i18n::T("crash.send"), i18n::T("crash.discard")}, i);
  }
  std::string dir_, path_;
};

TEST_F(CrashNoticeDialog, SendMailsTheReport) {
  {
    ui::set_crash_report("=== report ===\nSignal: 11\n");
    ASSERT_NE(top<ui::CrashNotice>(), nullptr);
    pass();
    key(ui::Key::enter);  // no effect
    EXPECT_NE(top<ui::CrashNotice>(), nullptr);
    EXPECT_TRUE(fs::exists(report()));
    click(notice_button(0));
    EXPECT_FALSE(ui::dialog_open());
    EXPECT_TRUE(ui::st().crash_report.empty());
    EXPECT_FALSE(fs::exists(report()));
    const std::string sent = dir_ + "/cfg/crash_report-sent.txt";
    EXPECT_TRUE(fs::exists(sent));
    for (int i = 0; i < 800 && !fs::exists(dir_ + "/args"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string args = testutil::read_text(dir_ + "/args");
    EXPECT_NE(args.find("--attach\n" + sent + "\n"), std::string::npos) << args;
    EXPECT_NE(args.find("Signal: 11"), std::string::npos) << args;
  }
}

TEST_F(CrashNoticeDialog, DiscardAndEscapeRemoveTheReport) {
  for (const bool by_escape : {false, true}) {
    testutil::write_text(report(), "=== report ===\n");
    ui::set_crash_report("=== report ===\n");
    pass();
    if (by_escape)
      key(ui::Key::escape);
    else
      click(notice_button(1));
    EXPECT_FALSE(ui::dialog_open()) << by_escape;
    EXPECT_TRUE(ui::st().crash_report.empty());
    EXPECT_FALSE(fs::exists(report())) << by_escape;
    EXPECT_FALSE(fs::exists(dir_ + "/args"));
  }
  // Leaving with the notice open keeps the report for the next start.
  testutil::write_text(report(), "=== report ===\n");
  ui::set_crash_report("=== report ===\n");
  pass();
  ui::close_dialogs();
  EXPECT_TRUE(fs::exists(report()));
}

}  // namespace
