// The real program on a private X server: the menus open with a click on a title and with F10,
// and close with Escape; a tone generated from the menus by keyboard shows as lanes, and a mouse
// drag selects a range that the lanes and the status bar show, as screenshots of the window show.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/x_session.h"
#include "tests/support/process_util.h"

namespace {

namespace fs = std::filesystem;

std::string shot_path(const std::string& name) {
  return fs::path(ORVL_TEST_BINARY).parent_path().string() + "/" + name;
}

class WaveProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x_.ok() || !xtest::have("/usr/bin/xdotool") || !xtest::have("/usr/bin/import"))
      GTEST_SKIP() << "no Xvfb, xdotool or import";
  }
  // The window's picture; the count of pixels in the logical rectangle that differ from before.
  int changed(const std::string& win, const std::string& name, const std::string& before, float x, float y, float w,
              float h) {
    const std::string path = shot_path(name);
    EXPECT_EQ(x_.tool({"/usr/bin/import", "-window", win, path}).status, 0);
    cairo_surface_t* a = cairo_image_surface_create_from_png(before.c_str());
    cairo_surface_t* b = cairo_image_surface_create_from_png(path.c_str());
    int n = 0;
    if (cairo_surface_status(a) == CAIRO_STATUS_SUCCESS && cairo_surface_status(b) == CAIRO_STATUS_SUCCESS) {
      const int sa = cairo_image_surface_get_stride(a), sb = cairo_image_surface_get_stride(b);
      const unsigned char* pa = cairo_image_surface_get_data(a);
      const unsigned char* pb = cairo_image_surface_get_data(b);
      const int x1 = std::min(static_cast<int>((x + w) * scale_), cairo_image_surface_get_width(a));
      const int y1 = std::min(static_cast<int>((y + h) * scale_), cairo_image_surface_get_height(a));
      for (int py = static_cast<int>(y * scale_); py < y1; ++py)
        for (int px = static_cast<int>(x * scale_); px < x1; ++px)
          n += *reinterpret_cast<const uint32_t*>(pa + py * sa + px * 4) !=
               *reinterpret_cast<const uint32_t*>(pb + py * sb + px * 4);
    }
    cairo_surface_destroy(a);
    cairo_surface_destroy(b);
    return n;
  }
  // The UI scale from the window's size.
  void read_scale(const std::string& win) {
    const std::string out = x_.tool({"/usr/bin/xdotool", "getwindowgeometry", win}).out;
    int w = 0, h = 0;
    const size_t g = out.find("Geometry: ");
    ASSERT_NE(g, std::string::npos);
    ASSERT_EQ(std::sscanf(out.c_str() + g, "Geometry: %dx%d", &w, &h), 2);
    const auto fw = static_cast<float>(w), fh = static_cast<float>(h);
    scale_ = std::clamp(std::min(fh / 840.0f, fw / 1360.0f), 0.9f, 1.6f);
    logical_w_ = fw / scale_;
    logical_h_ = fh / scale_;
  }
  void click(const std::string& win, float x, float y) {
    const std::string wx = std::to_string(static_cast<int>(x * scale_)), wy = std::to_string(static_cast<int>(y * scale_));
    x_.tool({"/usr/bin/xdotool", "mousemove", "--window", win, wx, wy, "click", "1"});
  }
  void key(const std::string& win, const std::string& k) {
    x_.tool({"/usr/bin/xdotool", "windowfocus", "--sync", win});
    x_.tool({"/usr/bin/xdotool", "key", "--window", win, k});
  }

  xtest::XServer x_;
  testutil::TempDir dir_;
  float scale_ = 1, logical_w_ = 0, logical_h_ = 0;
};

TEST_F(WaveProgram, MenusOpenByClickAndByF10AndCloseWithEscape) {
  xtest::App app(x_, dir_);
  const std::string win = xtest::wait_window(x_, app.pid());
  ASSERT_FALSE(win.empty());
  read_scale(win);
  ASSERT_TRUE(xtest::eventually([&] {
    return testutil::read_text(dir_.path() + "/config/Orvantel/Orvantel.log").find("First frame after") !=
           std::string::npos;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::string rest = shot_path("wave-program-rest.png");
  ASSERT_EQ(x_.tool({"/usr/bin/import", "-window", win, rest}).status, 0);
  // The File title sits right of the logo in the 30-high menu bar; its list opens below it.
  // Screenshots are polled: a loaded machine may take a few frames to show the change.
  auto list_area = [&](const char* name) { return changed(win, name, rest, 50, 40, 200, 200); };
  click(win, 60, 15);
  EXPECT_TRUE(xtest::eventually([&] { return list_area("wave-program-file-menu.png") > 20000; })) << "File by click";
  key(win, "Escape");
  EXPECT_TRUE(xtest::eventually([&] { return list_area("wave-program-closed.png") < 200; })) << "Escape closes";
  key(win, "F10");
  EXPECT_TRUE(xtest::eventually([&] { return list_area("wave-program-f10.png") > 20000; })) << "File by F10";
  key(win, "Escape");

  // Generate > Tone by keyboard, confirmed with Enter: five seconds of tone, all selected. The
  // mouse leaves the menu bar first: over a title it would open that menu again.
  x_.tool({"/usr/bin/xdotool", "mousemove", "--window", win, "5", std::to_string(static_cast<int>(400 * scale_))});
  for (const char* k : {"F10", "Right", "Right", "Right", "Right", "Right", "Right", "Down", "Down", "Return"}) key(win, k);
  const float lanes_y = 300, mid = logical_h_ * 0.45f, status_y = logical_h_ - 28;
  ASSERT_TRUE(xtest::eventually([&] { return list_area("wave-program-tone-dialog.png") > 5000; })) << "no dialog";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  key(win, "Return");
  EXPECT_TRUE(xtest::eventually([&] {
    return changed(win, "wave-program-tone.png", rest, logical_w_ * 0.5f, status_y, logical_w_ * 0.45f, 28) > 100;
  })) << "no document in the status bar";
  // A click places the cursor; then a drag over the middle of the view selects.
  click(win, logical_w_ * 0.2f, mid);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::string cursor = shot_path("wave-program-cursor.png");
  ASSERT_EQ(x_.tool({"/usr/bin/import", "-window", win, cursor}).status, 0);
  const auto wx = [&](float x) { return std::to_string(static_cast<int>(x * scale_)); };
  const std::string wy = std::to_string(static_cast<int>(mid * scale_));
  x_.tool({"/usr/bin/xdotool", "mousemove", "--window", win, wx(logical_w_ * 0.3f), wy, "mousedown", "1"});
  for (float f : {0.35f, 0.45f, 0.55f}) x_.tool({"/usr/bin/xdotool", "mousemove", "--window", win, wx(logical_w_ * f), wy});
  x_.tool({"/usr/bin/xdotool", "mouseup", "1"});
  EXPECT_TRUE(xtest::eventually([&] {
    return changed(win, "wave-program-drag.png", cursor, logical_w_ * 0.35f, lanes_y, logical_w_ * 0.15f, 200) > 5000;
  })) << "the selection tints the lanes";
  EXPECT_GT(changed(win, "wave-program-drag.png", cursor, logical_w_ * 0.3f, status_y, logical_w_ * 0.6f, 28), 100)
      << "the status bar shows the selection";
  EXPECT_EQ(app.stop(SIGTERM), 0);
}

}  // namespace
