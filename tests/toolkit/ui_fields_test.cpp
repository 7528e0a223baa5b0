// Number and text fields: typing, commit and cancel, the focus hand-over, UTF-8 editing.
#include <gtest/gtest.h>

#include <string>

#include "settings/i18n.h"
#include "tests/toolkit/toolkit_test_util.h"
#include "toolkit/ui_widgets.h"

namespace {

const gfx::Rect kA{10, 10, 120, 30}, kB{10, 60, 120, 30}, kButton{200, 10, 80, 30};

class Fields : public tk::WidgetTest<300, 120> {
 protected:
  float a = 3.5f, b = 1;

  bool field_a() { return ui::w_number("#a", kA, &a, -10, 10, 0.5f, 2, "dB"); }
  bool field_b() { return ui::w_number("#b", kB, &b, 0, 100, 1, 1, ""); }
  // One pass with a given event: both fields, a before b unless b_first.
  std::pair<bool, bool> pass(bool b_first = false) {
    std::pair<bool, bool> r;
    if (b_first) {
      r.second = field_b();
      r.first = field_a();
    } else {
      r.first = field_a();
      r.second = field_b();
    }
    tk::end_pass();
    return r;
  }
  void click(const gfx::Rect& r, bool b_first = false) {
    tk::press(r.x + 5, r.y + 5);
    pass(b_first);
    tk::release(r.x + 5, r.y + 5);
    pass(b_first);
  }
  std::pair<bool, bool> type(const std::string& text) {
    tk::type(text);
    return pass();
  }
  std::pair<bool, bool> key(int code) {
    tk::key(code);
    auto r = pass();
    return r;
  }
};

TEST_F(Fields, TypedEntryReplacesTheShownValueAndEnterCommits) {
  click(kA);
  EXPECT_EQ(ui::g_focus, ui::id_of("#a", 0));
  EXPECT_FALSE(type("7").first);
  EXPECT_FLOAT_EQ(a, 3.5f);
  tk::key(ui::Key::enter);
  EXPECT_TRUE(field_a());
  EXPECT_EQ(ui::in()->key, 0);  // consumed
  tk::end_pass();
  EXPECT_FLOAT_EQ(a, 7);
  EXPECT_EQ(ui::g_focus, 0u);
}

TEST_F(Fields, EntriesParseAndClampOrAreRefused) {
  struct Case {
    const char* typed;
    int commit_key;
    float want;
    bool committed;
  };
  const Case cases[] = {
      {"1,25", ui::Key::enter, 1.25f, true},  {"-3.", ui::Key::tab, -3, true},
      {"99", ui::Key::enter, 10, true},       {"-40", ui::Key::enter, -10, true},
      {"-", ui::Key::enter, 3.5f, false},     {"abc", ui::Key::enter, 3.5f, true},  // the shown 3.50 stays
      {"1.2.3", ui::Key::enter, 1.2f, true},  {"12345678901234567", ui::Key::enter, 10, true},
      {"8", ui::Key::escape, 3.5f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    tk::reset_input();
    a = 3.5f;
    click(kA);
    type(c.typed);
    tk::key(c.commit_key);
    EXPECT_EQ(field_a(), c.committed);
    EXPECT_EQ(ui::in()->key, 0);
    tk::end_pass();
    EXPECT_FLOAT_EQ(a, c.want);
    EXPECT_EQ(ui::g_focus, 0u);
  }
}

TEST_F(Fields, SixteenCharactersAtMostAndBackspaceEditsAFreshEntry) {
  b = 0;
  click(kB);
  type("1234567890123456");
  type("7");  // the 17th is dropped
  key(ui::Key::enter);
  EXPECT_FLOAT_EQ(b, 100);  // clamped, but from the 16-digit entry
  b = 42;
  click(kB);  // shows "42.0"
  key(ui::Key::backspace);  // edits the shown text: "42."
  type("5");
  key(ui::Key::enter);
  EXPECT_FLOAT_EQ(b, 42.5f);
}

TEST_F(Fields, WheelStepsOnlyAnUnfocusedField) {
  tk::move(20, 20);
  tk::wheel(4);
  EXPECT_TRUE(pass().first);
  EXPECT_FLOAT_EQ(a, 4);
  click(kA);
  tk::move(20, 20);
  tk::wheel(-1);
  EXPECT_FALSE(pass().first);
  EXPECT_FLOAT_EQ(a, 4);
  tk::move(20, 20);
  tk::wheel(1);
  a = 9.8f;
  key(ui::Key::escape);
  tk::move(20, 20);
  tk::wheel(1);
  EXPECT_TRUE(pass().first);
  EXPECT_FLOAT_EQ(a, 10);
}

TEST_F(Fields, TypedEntryIsCommittedWhenAnotherFieldTakesTheFocusInEitherOrder) {
  for (bool b_first : {false, true}) {
    SCOPED_TRACE(b_first ? "other field drawn first" : "other field drawn later");
    tk::reset_input();
    a = 3.5f;
    click(kA, b_first);
    type("6");
    tk::press(kB.x + 5, kB.y + 5);
    const auto r = pass(b_first);
    EXPECT_TRUE(r.first);
    EXPECT_FLOAT_EQ(a, 6);
    EXPECT_EQ(ui::g_focus, ui::id_of("#b", 0));
    tk::release(kB.x + 5, kB.y + 5);
    pass(b_first);
    // The other field edits its own value from its own text.
    type("5");
    key(ui::Key::enter);
    EXPECT_FLOAT_EQ(b, 5);
    EXPECT_FLOAT_EQ(a, 6);
    b = 1;
  }
}

TEST_F(Fields, TypedEntryIsCommittedByAClickElsewhereAndBeforeAButtonReportsItsClick) {
  click(kA);
  type("2");
  tk::press(250, 100);  // empty space
  EXPECT_TRUE(pass().first);
  EXPECT_FLOAT_EQ(a, 2);
  EXPECT_EQ(ui::g_focus, 0u);
  // A button drawn before the field, pressed and released in one pass: its handler already sees
  // the committed value.
  click(kA);
  type("9");
  tk::press(kButton.x + 5, kButton.y + 5);
  tk::release(kButton.x + 5, kButton.y + 5);
  ASSERT_TRUE(ui::w_button("#apply", kButton, "Apply", true, true));
  EXPECT_FLOAT_EQ(a, 9);
  EXPECT_TRUE(field_a());  // the field still reports the change when drawn
  tk::end_pass();
  EXPECT_FALSE(pass().first);
}

TEST_F(Fields, DialogChangeDropsFocusAndTheUncommittedEntry) {
  click(kA);
  type("8");
  ui::g_active = 99;
  ui::reset_focus();
  EXPECT_EQ(ui::g_focus, 0u);
  EXPECT_EQ(ui::g_active, 0u);
  EXPECT_FALSE(pass().first);
  EXPECT_FLOAT_EQ(a, 3.5f);
}

class TextField : public ::testing::Test {
 protected:
  void SetUp() override { tk::reset_input(); }
  void TearDown() override { tk::reset_input(); }
  tk::Canvas canvas{300, 60};
  std::string text;
  const gfx::Rect r{10, 10, 200, 30};
  bool field(size_t max_chars = 64, bool autofocus = true) {
    const bool entered = ui::w_text("#name", r, &text, max_chars, autofocus);
    tk::end_pass();
    return entered;
  }
  bool typed(const std::string& s, size_t max_chars = 64) {
    tk::type(s);
    return field(max_chars);
  }
};

TEST_F(TextField, AcceptsWholeValidCharactersUpToTheLimit) {
  typed("Grüße ");
  typed("音频 ");
  typed("\xF0\x9F\x8E\xB5");  // an emoji, four bytes
  EXPECT_EQ(text, "Grüße 音频 \xF0\x9F\x8E\xB5");
  text.clear();
  typed("a\tb\nc\x7f" "d");  // control characters are dropped
  EXPECT_EQ(text, "abcd");
  text.clear();
  typed("x\xC3" "y\xED\xA0\x80z\xC0\xAF!\xF8\x88\x80\x80\x80?\xE2\x82");  // stray, surrogate, overlong, 5-byte, cut
  EXPECT_EQ(text, "xyz!?");
  text = "ab";
  typed("cdéfg", 5);  // counted in characters: "é" is one
  EXPECT_EQ(text, "abcdé");
  typed("h", 5);
  EXPECT_EQ(text, "abcdé");
  tk::key(ui::Key::backspace);
  field(5);
  EXPECT_EQ(text, "abcd");
  text = "x\xF0\x9F\x8E\xB5";
  tk::key(ui::Key::backspace);
  field();
  EXPECT_EQ(text, "x");
}

TEST_F(TextField, EnterIsReportedAndLeftForTheDialog) {
  EXPECT_FALSE(field());  // autofocus
  EXPECT_EQ(ui::g_focus, ui::id_of("#name", 0));
  tk::key(ui::Key::enter);
  EXPECT_TRUE(ui::w_text("#name", r, &text, 64, true));
  EXPECT_EQ(ui::in()->key, ui::Key::enter);
  tk::end_pass();
  // A press outside takes the focus away; typing then goes nowhere.
  tk::press(280, 50);
  field(64, false);
  EXPECT_EQ(ui::g_focus, 0u);
  tk::type("lost");
  field(64, false);
  EXPECT_TRUE(text.empty());
}

TEST_F(TextField, LongTextShowsItsEnd) {
  text = "Anfang " + std::string(60, 'm') + " ENDE";
  tk::Canvas end(300, 60), start(300, 60);
  gfx::set_context(end.cr());
  field();
  gfx::set_context(start.cr());
  gfx::text({r.x + 12, r.y, r.w - 24, r.h}, "Anfang", 14, 0xFFFFFFFF, gfx::Align::left, false, true);
  // The shown text ends at the caret inside the field, and "ENDE" is its last word.
  const auto box = end.ink_box();
  EXPECT_LE(box.x1, static_cast<int>(r.x + r.w));
  EXPECT_GT(box.x1, static_cast<int>(r.x + r.w - 24));
}

}  // namespace
