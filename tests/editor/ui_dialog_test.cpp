// The dialog stack and the overlay pass: identity-safe closing, close-all order, one queued event
// per pass, and a dialog that runs out of memory.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "editor/ui_core.h"
#include "editor/ui_dialog.h"
#include "editor/ui_frame.h"
#include "editor/ui_services.h"
#include "settings/settings.h"
#include "toolkit/ui_widgets.h"

namespace {

std::vector<std::string> g_events;

class Probe : public ui::Dialog {
 public:
  explicit Probe(std::string name, std::function<bool(Probe&)> on_draw = {})
      : name_(std::move(name)), on_draw_(std::move(on_draw)) {}
  bool draw(float, float) override {
    ui::Input* in = ui::in();
    if (in->key) g_events.push_back(name_ + " key " + std::to_string(in->key));
    if (!in->text.empty()) g_events.push_back(name_ + " text " + in->text);
    return on_draw_ ? on_draw_(*this) : true;
  }
  void closing() override { g_events.push_back(name_ + " closing"); }
  ~Probe() override { g_events.push_back(name_ + " gone"); }

 private:
  std::string name_;
  std::function<bool(Probe&)> on_draw_;
};

class UiDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    g_events.clear();
    ui::init(&settings_);
    ui::Services s;
    s.open_message = [](const std::string& title, const std::string& text) {
      g_events.push_back("message " + title + " / " + text);
    };
    ui::install_services(s);
  }
  void TearDown() override {
    ui::close_dialogs();
    ui::install_services({});
    ui::shutdown();
  }
  Settings settings_;
};

TEST_F(UiDialogs, ADialogThatPushesAQuestionAndClosesLeavesTheQuestion) {
  ui::push_dialog(std::make_unique<Probe>("first", [](Probe&) {
    ui::push_dialog(std::make_unique<Probe>("question"));
    return false;
  }));
  EXPECT_TRUE(ui::draw_overlay(800, 600));
  EXPECT_TRUE(ui::dialog_open());
  EXPECT_EQ(g_events, (std::vector<std::string>{"first closing", "first gone"}));
  g_events.clear();
  ui::close_dialogs();
  EXPECT_EQ(g_events, (std::vector<std::string>{"question closing", "question gone"}));
  EXPECT_FALSE(ui::dialog_open());
}

TEST_F(UiDialogs, CloseAllRunsEveryClosingBeforeDestroying) {
  ui::push_dialog(std::make_unique<Probe>("a"));
  ui::push_dialog(std::make_unique<Probe>("b"));
  ui::close_dialogs();
  EXPECT_EQ(g_events, (std::vector<std::string>{"a closing", "b closing", "a gone", "b gone"}));
}

TEST_F(UiDialogs, OnePassTakesOneKeyOrOneRunOfText) {
  ui::push_dialog(std::make_unique<Probe>("d"));
  ui::Input* in = ui::in();
  in->queue.push_back({'a', 0, ""});
  in->queue.push_back({0, 0, "x"});
  in->queue.push_back({0, 0, "y"});
  in->queue.push_back({257, 0, ""});
  ui::draw_overlay(800, 600);
  EXPECT_TRUE(ui::input_pending());
  ui::draw_overlay(800, 600);
  ui::draw_overlay(800, 600);
  EXPECT_FALSE(ui::input_pending());
  EXPECT_EQ(g_events, (std::vector<std::string>{"d key 97", "d text xy", "d key 257"}));
}

// Out of memory while drawing: the dialog leaves through its closing() (so an effect preview
// leaves playback with it), and the memory message is shown.
TEST_F(UiDialogs, OutOfMemoryInADialogClosesItCleanly) {
  ui::push_dialog(std::make_unique<Probe>("big", [](Probe&) -> bool { throw std::bad_alloc(); }));
  EXPECT_TRUE(ui::draw_overlay(800, 600));
  ASSERT_EQ(g_events.size(), 3u);
  EXPECT_EQ(g_events[0], "big closing");
  EXPECT_EQ(g_events[1], "big gone");
  EXPECT_EQ(g_events[2].rfind("message ", 0), 0u);
  EXPECT_NE(g_events[2].find("Not enough memory"), std::string::npos) << g_events[2];
}

TEST_F(UiDialogs, StackChangesForgetTheFocusedWidget) {
  ui::g_focus = 1234;
  ui::g_active = 99;
  ui::push_dialog(std::make_unique<Probe>("d"));
  EXPECT_EQ(ui::g_focus, 0u);
  EXPECT_EQ(ui::g_active, 0u);
}

}  // namespace
