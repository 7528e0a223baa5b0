// The session and open queue, and the quit flow with its save questions.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "editor/ui_core.h"
#include "editor/ui_dialog.h"
#include "editor/ui_services.h"
#include "editor/ui_session.h"
#include "settings/settings.h"
#include "tests/support/process_util.h"

namespace {

struct Load {
  std::string path;
  bool restore;
  bool from_session;
};

// A question dialog that stays until the test answers it.
class Question : public ui::Dialog {
 public:
  bool draw(float, float) override { return !answered; }
  bool answered = false;
};

// Each test runs in a child: the editor's session state lives for the whole process.
class UiSession : public ::testing::Test {
 protected:
  void in_editor(const std::function<void()>& body) {
    EXPECT_TRUE(testutil::in_child([&] {
      setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
      setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
      ui::init(&settings_);
      ui::Services s;
      s.file_load = [this](const std::string& path, const SessionTab* restore, bool from_session) {
        loads_.push_back({path, restore != nullptr, from_session});
        // A load makes the target tab show a document under that name.
        ui::target_tab_for_new_content();
        ui::D()->path = path;
        ui::D()->name = path.substr(path.find_last_of('/') + 1);
        ui::st().has_doc = true;
      };
      s.ask_save_then = [this](std::function<void()> then) {
        asked_.push_back(ui::D()->name);
        auto q = std::make_unique<Question>();
        question_ = q.get();
        then_ = std::move(then);
        ui::push_dialog(std::move(q));
      };
      s.open_message = [](const std::string&, const std::string&) {};
      s.open_crash_notice = [this] { crash_notice_ = true; };
      ui::install_services(s);
      body();
      ui::close_dialogs();
      ui::shutdown();
    }));
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) ui::restore_session_step();
  }
  // Answers the open question: discard runs the continuation at once; cancel drops it.
  void answer(bool discard) {
    question_->answered = true;
    ui::draw_overlay(800, 600);
    std::function<void()> then = std::move(then_);
    then_ = nullptr;
    if (discard) then();
  }

  testutil::TempDir dir_;
  Settings settings_;
  std::vector<Load> loads_;
  std::vector<std::string> asked_;
  Question* question_ = nullptr;
  std::function<void()> then_;
  bool crash_notice_ = false;
};

TEST_F(UiSession, SessionThenNamedFilesOnePerFrame) {
  const std::string a = dir_ / "a.wav", b = dir_ / "b.wav";
  testutil::write_text(a, "x");
  testutil::write_text(b, "x");
  settings_.sessions = {{a, 10, 2, 0, 0}, {dir_ / "gone.wav", 0, 0, 0, 0}, {b, 0, 0, 5, 9}};
  settings_.session_cur = 0;
  in_editor([&] {
    ui::open_path(dir_ / "named.wav");  // queued before the session is
    ui::restore_session();
    frames(1);
    ASSERT_EQ(loads_.size(), 1u);
    EXPECT_EQ(loads_[0].path, a);
    EXPECT_TRUE(loads_[0].restore);
    frames(1);  // the missing file: a tab naming it, and a status line
    EXPECT_EQ(loads_.size(), 1u);
    EXPECT_EQ(ui::active_tab().pending_path, dir_ / "gone.wav");
    EXPECT_NE(ui::st().status_text.find("gone.wav"), std::string::npos);
    frames(3);
    ASSERT_EQ(loads_.size(), 3u);
    EXPECT_EQ(loads_[1].path, b);
    EXPECT_EQ(loads_[2].path, dir_ / "named.wav");
    EXPECT_FALSE(loads_[2].from_session);
    EXPECT_FALSE(loads_[2].restore);
    // The file named by the user stays active.
    EXPECT_EQ(ui::D()->name, "named.wav");
  });
}

TEST_F(UiSession, NothingOpensWhileADialogWaits) {
  const std::string a = dir_ / "a.wav";
  testutil::write_text(a, "x");
  in_editor([&] {
    ui::set_crash_report("report");
    EXPECT_TRUE(crash_notice_);
    EXPECT_EQ(ui::st().crash_report, "report");
    ui::push_dialog(std::make_unique<Question>());
    ui::open_path(a);
    frames(3);
    EXPECT_TRUE(loads_.empty());
    ui::close_dialogs();
    frames(1);
    EXPECT_EQ(loads_.size(), 1u);
  });
}

TEST_F(UiSession, PersistKeepsFortyTabsAndTheActiveOne) {
  in_editor([&] {
    for (int i = 0; i < 45; ++i) {
      ui::open_path(dir_ / (std::string("f") + std::to_string(i) + ".wav"));
      frames(1);
    }
    ui::switch_tab(3);
    ui::persist();
    ASSERT_EQ(settings_.sessions.size(), 40u);
    EXPECT_EQ(settings_.sessions[0].path, dir_ / "f0.wav");
    EXPECT_EQ(settings_.sessions[39].path, dir_ / "f39.wav");
    EXPECT_EQ(settings_.session_cur, 3);
    // A secondary instance leaves the stored session alone but stores its other preferences.
    ui::set_secondary_instance();
    settings_.sessions.clear();
    settings_.theme = "light";
    ui::persist();
    const Settings on_disk = settings::load();
    EXPECT_EQ(on_disk.sessions.size(), 40u);
    EXPECT_EQ(on_disk.theme, "light");
  });
}

// Quit asks about each unsaved document in turn; a second request while a question waits does
// nothing; a cancel later on leaves every discarded document unsaved, to be asked about again.
TEST_F(UiSession, QuitAsksInTurnAndCancelForgetsTheDiscards) {
  in_editor([&] {
    for (const char* name : {"one.wav", "two.wav"}) {
      ui::open_path(dir_ / name);
      frames(1);
      ui::D()->dirty = true;
    }
    EXPECT_FALSE(ui::request_quit());
    ASSERT_EQ(asked_, (std::vector<std::string>{"one.wav"}));
    EXPECT_FALSE(ui::request_quit());  // the window's close button again
    EXPECT_EQ(asked_.size(), 1u);
    answer(true);  // discard one.wav: the next question
    ASSERT_EQ(asked_, (std::vector<std::string>{"one.wav", "two.wav"}));
    answer(false);  // cancel at two.wav
    for (const auto& tab : ui::st().tabs) {
      if (!tab->document->name.empty()) {
        EXPECT_TRUE(tab->document->dirty) << tab->document->name;
      }
    }
    EXPECT_FALSE(ui::request_quit());
    EXPECT_EQ(asked_.back(), "one.wav");  // asked about again
    answer(true);
    answer(true);  // the last one discarded: the loop is told to end
    EXPECT_EQ(asked_, (std::vector<std::string>{"one.wav", "two.wav", "one.wav", "two.wav"}));
    EXPECT_FALSE(ui::dialog_open());
  });
}

}  // namespace
