// Widget input: identities, the click rule, hot and active identities, popup blocking, the
// event queue.
#include <gtest/gtest.h>

#include "tests/toolkit/toolkit_test_util.h"
#include "toolkit/ui_widgets.h"

namespace {

class Input : public ::testing::Test {
 protected:
  void SetUp() override { tk::reset_input(); }
  void TearDown() override { tk::reset_input(); }
  const gfx::Rect r{10, 10, 100, 30};
  const uint32_t id = ui::id_of("#b", 0);
};

TEST_F(Input, IdentitiesAreFnv1aOfTextAndIndex) {
  EXPECT_EQ(ui::id_of("", 0), 0x040c5b8cu);
  EXPECT_EQ(ui::id_of("#job.cancel", 0), 0x916afd6au);
  EXPECT_EQ(ui::id_of("#mk.row", 3), 0x5ef48cbcu);
  EXPECT_NE(ui::id_of("#mk.row", 2), ui::id_of("#mk.row", 3));
  EXPECT_EQ(ui::id_of("#mk.row", 3), ui::id_of("#mk.row", 3));
}

TEST_F(Input, InsideIncludesTopLeftEdgesOnly) {
  EXPECT_TRUE(ui::inside(r, 10, 10));
  EXPECT_FALSE(ui::inside(r, 110, 20));
  EXPECT_FALSE(ui::inside(r, 50, 40));
  EXPECT_TRUE(ui::inside(r, 109.9f, 39.9f));
  EXPECT_FALSE(ui::hover({0, 0, 10, 10}));  // the mouse starts outside the window (-1, -1)
}

TEST_F(Input, ClickNeedsPressAndReleaseInside) {
  struct Case {
    const char* name;
    float px, py, rx, ry;
    bool same_pass, clicked;
  };
  const Case cases[] = {
      {"inside", 20, 20, 30, 20, false, true},       {"released outside", 20, 20, 200, 20, false, false},
      {"pressed outside", 200, 20, 20, 20, false, false}, {"one pass", 20, 20, 20, 20, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tk::reset_input();
    int clicks = 0;
    tk::press(c.px, c.py);
    if (c.same_pass) tk::release(c.rx, c.ry);
    clicks += ui::clicked(id, r);
    tk::end_pass();
    if (!c.same_pass) {
      EXPECT_EQ(ui::g_active, c.px < 150 ? id : 0u);
      tk::move(c.rx, c.ry);
      clicks += ui::clicked(id, r);
      tk::end_pass();
      tk::release(c.rx, c.ry);
      clicks += ui::clicked(id, r);
      tk::end_pass();
    }
    EXPECT_EQ(clicks, c.clicked ? 1 : 0);
    EXPECT_EQ(ui::g_active, 0u);
  }
}

TEST_F(Input, RightButtonPressMakesNothingActive) {
  tk::press(20, 20, 1, ui::Button::right);
  EXPECT_FALSE(ui::clicked(id, r));
  EXPECT_TRUE(ui::in()->pressed);
  EXPECT_EQ(ui::g_active, 0u);
}

TEST_F(Input, HoverIsOffWhileAWidgetHoldsTheMouse) {
  tk::move(20, 20);
  EXPECT_TRUE(ui::hover(r));
  ui::g_active = 77;
  EXPECT_FALSE(ui::hover(r));
}

TEST_F(Input, OpenPopupBlocksExceptInThePassThatOpenedIt) {
  ui::open_list_popup({300, 300, 50, 20}, {"a", "b"}, 0, nullptr);
  tk::move(20, 20);
  EXPECT_TRUE(ui::hover(r));  // just opened: the opener's pass runs normally
  tk::end_pass();
  EXPECT_TRUE(ui::popup_blocks());
  EXPECT_FALSE(ui::hover(r));
  tk::press(20, 20);
  tk::release(20, 20);
  EXPECT_FALSE(ui::clicked(id, r));
  EXPECT_EQ(ui::g_active, 0u);
}

TEST_F(Input, QueuedKeysArriveOnePerPassAndTextRunsTogether) {
  auto& q = ui::in()->queue;
  auto push_key = [&](int k) { q.emplace_back().key = k; };
  auto push_text = [&](const char* t) { q.emplace_back().text = std::string(t); };
  push_key(ui::Key::left);
  push_key(ui::Key::right);
  for (const char* t : {"a", "b", "c"}) push_text(t);
  push_key(ui::Key::enter);
  push_text("d");
  std::vector<std::pair<int, std::string>> passes;
  while (!q.empty()) {
    ui::input_take_event();
    passes.emplace_back(ui::in()->key, ui::in()->text);
    tk::end_pass();
  }
  const std::vector<std::pair<int, std::string>> want = {
      {ui::Key::left, ""}, {ui::Key::right, ""}, {0, "abc"}, {ui::Key::enter, ""}, {0, "d"}};
  EXPECT_EQ(passes, want);
}

TEST_F(Input, FrameDoneClearsThePassAndKeepsPositionAndQueue) {
  ui::Input& s = *ui::in();
  tk::press(5, 6, 2);
  s.wheel = 3;
  s.key = 'a';
  s.mods = 1;
  s.text = std::string(1, 'x');
  s.queue.push_back({ui::Key::tab, 0, ""});
  ui::g_active = 5;
  tk::end_pass();
  EXPECT_EQ(s.wheel, 0);
  EXPECT_EQ(s.key, 0);
  EXPECT_FALSE(s.pressed);
  EXPECT_EQ(s.clicks, 0);
  EXPECT_TRUE(s.text.empty());
  EXPECT_EQ(ui::g_active, 5u);  // the button is still down
  EXPECT_EQ(s.mx, 5);
  EXPECT_EQ(s.mods, 1);
  EXPECT_EQ(s.queue.size(), 1u);
  tk::release(5, 6);
  tk::end_pass();
  EXPECT_EQ(ui::g_active, 0u);
}

}  // namespace
