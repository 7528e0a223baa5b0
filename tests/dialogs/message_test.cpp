// The message and question dialogs: each closes on its keys and buttons, and a question answers
// its caller exactly once, also when the stack changes under it.
#include <gtest/gtest.h>

#include "editor/ui_services.h"
#include "settings/i18n.h"
#include "tests/dialogs/dialogs_test_util.h"

namespace {

class MessageDialogs : public dlg_test::DialogFixture {
 protected:
  // A question whose answers are recorded.
  void ask(std::vector<std::string> labels) {
    labels_ = labels;
    ui::open_confirm("Question", "Really?", labels, [this](int b) { answers_.push_back(b); });
  }
  gfx::Rect confirm_button(int i) const {
    const float h = gfx::wrapped_height("Really?", 14, 500) + 150;
    return button(580, h, labels_, i);
  }
  std::vector<std::string> labels_;
  std::vector<int> answers_;
};

TEST_F(MessageDialogs, MessageClosesOnOkEnterAndEscape) {
  for (int how = 0; how < 3; ++how) {
    ui::open_message("Title", "Some text");
    ASSERT_NE(top<ui::Message>(), nullptr);
    EXPECT_EQ(top<ui::Message>()->text, "Some text");
    pass();
    if (how == 0)
      click(button(520, gfx::wrapped_height("Some text", 14, 460) + 150, {i18n::T("btn.ok")}, 0));
    if (how == 1) key(ui::Key::enter);
    if (how == 2) key(ui::Key::escape);
    EXPECT_FALSE(ui::dialog_open()) << how;
  }
  ui::open_message("Title", "Stays");
  pass();
  key('a');
  EXPECT_TRUE(ui::dialog_open());
}

TEST_F(MessageDialogs, QuestionAnswersOnceByButtonEnterOrEscape) {
  struct Case {
    int key;
    int button;
    int answer;
  };
  const Case cases[] = {{ui::Key::enter, -1, 0}, {ui::Key::escape, -1, 2}, {0, 1, 1}, {0, 0, 0}};
  for (const Case& c : cases) {
    answers_.clear();
    ask({"Save", "Discard", "Cancel"});
    pass();
    if (c.key) key(c.key);
    if (c.button >= 0) click(confirm_button(c.button));
    for (int i = 0; i < 3; ++i) pass();  // nothing answers twice
    EXPECT_EQ(answers_, std::vector<int>{c.answer}) << c.key << " " << c.button;
    EXPECT_FALSE(ui::dialog_open());
  }
}

TEST_F(MessageDialogs, OneButtonAnswersZeroToBothKeys) {
  for (int k : {ui::Key::enter, ui::Key::escape}) {
    answers_.clear();
    ask({"OK"});
    key(k);
    EXPECT_EQ(answers_, std::vector<int>{0});
  }
}

TEST_F(MessageDialogs, EmptyButtonListAnswersEnterOnlyAndIgnoresEscape) {
  ask({});
  key(ui::Key::escape);
  EXPECT_TRUE(answers_.empty());
  EXPECT_TRUE(ui::dialog_open());
  key(ui::Key::enter);
  EXPECT_EQ(answers_, std::vector<int>{0});
  EXPECT_FALSE(ui::dialog_open());
}

TEST_F(MessageDialogs, FocusedFieldKeepsEnterAndEscapeFromTheQuestion) {
  ask({"Yes", "No"});
  ui::g_focus = 1234;
  key(ui::Key::enter);
  key(ui::Key::escape);
  EXPECT_TRUE(answers_.empty());
  ui::g_focus = 0;
  key(ui::Key::enter);
  EXPECT_EQ(answers_, std::vector<int>{0});
}

TEST_F(MessageDialogs, AnswerOpeningAnotherQuestionLeavesItOnTop) {
  int second = -1;
  ui::open_confirm("First", "One?", {"Yes", "No"}, [&](int) {
    ui::open_confirm("Second", "Two?", {"Yes", "No"}, [&](int b) { second = b; });
  });
  ui::Dialog* first = ui::top_dialog();
  key(ui::Key::enter);
  ASSERT_NE(top<ui::Confirm>(), nullptr);
  EXPECT_EQ(top<ui::Confirm>()->title, "Second");
  EXPECT_FALSE(ui::dialog_on_stack(first));
  key(ui::Key::escape);
  EXPECT_EQ(second, 1);
  EXPECT_FALSE(ui::dialog_open());
}

TEST_F(MessageDialogs, AnswerThatClosesTheWholeStackRunsOnce) {
  int calls = 0;
  ui::open_message("Below", "A message beneath");
  ui::open_confirm("Q", "Close all?", {"Yes"}, [&](int) {
    ++calls;
    ui::close_dialogs();
  });
  key(ui::Key::enter);
  pass();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(ui::dialog_open());
}

TEST_F(MessageDialogs, StackClosedWithoutAnAnswerNeverCalls) {
  ask({"Yes", "No"});
  pass();
  ui::close_dialogs();
  pass();
  EXPECT_TRUE(answers_.empty());
}

}  // namespace
