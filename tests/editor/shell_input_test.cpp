// Key codes, modifier bits and mouse buttons of the window shell: the tables themselves, real
// keyboard and mouse input from xdotool into an SDL window on a private X server, and events
// pushed into SDL's queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/app_sdl_internal.h"
#include "editor/platform.h"
#include "tests/support/process_util.h"
#include "tests/support/x_session.h"

namespace {

using shell::key_code;
using shell::key_mods;

TEST(ShellKeys, TableGivesTheEditorsCodes) {
  const std::vector<std::pair<SDL_Keycode, int>> cases = {
      {SDLK_a, 'a'},        {SDLK_z, 'z'},           {SDLK_0, '0'},         {SDLK_9, '9'},
      {SDLK_SPACE, 32},     {SDLK_PLUS, 43},         {SDLK_MINUS, 45},      {SDLK_EQUALS, 61},
      {SDLK_KP_PLUS, 43},   {SDLK_KP_MINUS, 45},     {SDLK_ESCAPE, 256},    {SDLK_RETURN, 257},
      {SDLK_KP_ENTER, 257}, {SDLK_BACKSPACE, 258},   {SDLK_DELETE, 259},    {SDLK_TAB, 260},
      {SDLK_HOME, 261},     {SDLK_END, 262},         {SDLK_LEFT, 263},      {SDLK_RIGHT, 264},
      {SDLK_UP, 265},       {SDLK_DOWN, 266},        {SDLK_PAGEUP, 267},    {SDLK_PAGEDOWN, 268},
      {SDLK_F1, 269},       {SDLK_F12, 280},         {SDLK_INSERT, 281},    {SDLK_APPLICATION, 282},
      {SDLK_MENU, 282},     {SDLK_F13, 0},           {SDLK_KP_1, 0},        {SDLK_PRINTSCREEN, 0},
      {SDLK_LSHIFT, 0},     {SDLK_CAPSLOCK, 0},      {SDLK_KP_MULTIPLY, 0}, {SDLK_BACKQUOTE, 0},
  };
  for (const auto& [sdl, code] : cases) EXPECT_EQ(key_code(sdl), code) << SDL_GetKeyName(sdl);
}

TEST(ShellKeys, ModifiersButtonsAndRepeats) {
  EXPECT_EQ(key_mods(KMOD_LCTRL), 1);
  EXPECT_EQ(key_mods(KMOD_RCTRL | KMOD_RSHIFT), 3);
  EXPECT_EQ(key_mods(KMOD_LALT), 4);
  EXPECT_EQ(key_mods(KMOD_RALT), 0);  // AltGr is no Alt
  EXPECT_EQ(key_mods(KMOD_MODE | KMOD_NUM | KMOD_CAPS | KMOD_LGUI), 0);
  EXPECT_EQ(shell::mouse_button(SDL_BUTTON_LEFT), 1);
  EXPECT_EQ(shell::mouse_button(SDL_BUTTON_RIGHT), 3);
  for (int b : {SDL_BUTTON_MIDDLE, SDL_BUTTON_X1, SDL_BUTTON_X2}) EXPECT_EQ(shell::mouse_button(static_cast<uint8_t>(b)), 2);

  for (int code : {258, 259, 261, 262, 263, 264, 265, 266, 267, 268, 43, 45, 61}) {
    EXPECT_TRUE(shell::key_passes(code, true)) << code;
  }
  for (int code : {32, int{'a'}, 257, 256, 260, 269, 281, 282}) {
    EXPECT_FALSE(shell::key_passes(code, true)) << code;
    EXPECT_TRUE(shell::key_passes(code, false)) << code;
  }
  EXPECT_FALSE(shell::key_passes(0, false));
}

TEST(ShellClock, WidensTheWrappingCounter) {
  uint32_t last = 0;
  uint64_t high = 0;
  EXPECT_EQ(platform::widen_ticks(10, &last, &high), 10u);
  EXPECT_EQ(platform::widen_ticks(0xFFFFFFFFu, &last, &high), 0xFFFFFFFFull);
  EXPECT_EQ(platform::widen_ticks(5, &last, &high), 4294967296ull + 5);
  EXPECT_EQ(platform::widen_ticks(7, &last, &high), 4294967296ull + 7);
}

// Real input: an SDL window on its own X server, keys and buttons typed by xdotool.
class ShellRealInput : public ::testing::Test {
 protected:
  struct Key {
    int code, mods;
  };
  static void pump(std::vector<Key>* keys, std::vector<int>* buttons, std::vector<float>* wheel) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_KEYDOWN) {
        const int code = key_code(e.key.keysym.sym);
        if (code) keys->push_back({code, key_mods(e.key.keysym.mod)});
      } else if (e.type == SDL_MOUSEBUTTONDOWN) {
        buttons->push_back(shell::mouse_button(e.button.button));
      } else if (e.type == SDL_MOUSEWHEEL) {
        float dx = 0, dy = 0;
        shell::wheel_steps(e.wheel, &dx, &dy);
        wheel->push_back(dy);
      }
    }
  }
};

TEST_F(ShellRealInput, XdotoolKeysAndButtonsArriveTranslated) {
  xtest::XServer x;
  if (!x.ok() || !xtest::have("/usr/bin/xdotool")) GTEST_SKIP() << "no Xvfb or xdotool";
  const int status = testutil::fork_status([&] {
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* w = SDL_CreateWindow("keys", 0, 0, 400, 300, SDL_WINDOW_SHOWN);
    ASSERT_NE(w, nullptr);
    SDL_StartTextInput();
    std::vector<Key> keys;
    std::vector<int> buttons;
    std::vector<float> wheel;
    auto settle = [&] {
      for (int i = 0; i < 20; ++i) {
        SDL_PumpEvents();
        SDL_Delay(10);
      }
    };
    settle();
    x.tool({"/usr/bin/xdotool", "search", "--name", "keys", "windowfocus", "--sync", "mousemove", "--sync", "200",
            "150"});
    settle();
    pump(&keys, &buttons, &wheel);
    keys.clear();
    buttons.clear();
    x.tool({"/usr/bin/xdotool", "key", "--delay", "20", "q", "7", "KP_Add", "KP_Subtract", "F1", "F12", "ctrl+a",
            "shift+equal", "alt+x", "KP_Enter", "Menu", "F13"});
    // AltGr (ISO_Level3_Shift, the right Alt key to SDL) is no Alt.
    x.tool({"/usr/bin/xdotool", "keydown", "ISO_Level3_Shift", "key", "x", "keyup", "ISO_Level3_Shift"});
    x.tool({"/usr/bin/xdotool", "click", "1", "click", "2", "click", "3", "click", "4", "click", "5"});
    const std::vector<std::pair<int, int>> want = {{'q', 0},  {'7', 0},   {43, 0},  {45, 0},  {269, 0}, {280, 0},
                                                   {'a', 1},  {61, 2},    {'x', 4}, {257, 0}, {282, 0}, {'x', 0}};
    // Until every event has come through (a busy machine delivers late), then a little more so
    // that a stray extra one would show.
    const auto until = xtest::deadline(xtest::kPatience);
    while ((keys.size() < want.size() || buttons.size() < 3 || wheel.size() < 2) &&
           std::chrono::steady_clock::now() < until) {
      settle();
      pump(&keys, &buttons, &wheel);
    }
    settle();
    pump(&keys, &buttons, &wheel);
    std::vector<std::pair<int, int>> got;
    for (const Key& k : keys) got.emplace_back(k.code, k.mods);
    EXPECT_EQ(got, want);
    EXPECT_EQ(buttons, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(wheel, (std::vector<float>{1, -1}));
    SDL_DestroyWindow(w);
    SDL_Quit();
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
