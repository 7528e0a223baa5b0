#include "tests/toolkit/toolkit_test_util.h"

#include <cstring>

#include "tests/support/pinned_fonts.h"
#include "toolkit/ui_widgets.h"

namespace tk {

void pin_fonts() {
  static bool done = false;
  if (done) return;
  done = true;
  // One configuration in the build folder, shared by every test process; written whole and
  // renamed into place so that parallel processes never read half of it.
  const std::string conf = testutil::write_fonts_conf(build_dir() + "/toolkit-fonts");
  ::setenv("FONTCONFIG_FILE", conf.c_str(), 1);
  ASSERT_TRUE(gfx::init(nullptr));
  // The font library reads its configuration, and with it the environment, on a start-up thread
  // of its own. A first measurement waits for that thread, so that no test's setenv reallocates
  // the environment while it is being read (a crash seen on loaded machines).
  gfx::text_width("Ag", 12.0f, false);
}

std::string build_dir() { return std::filesystem::path(ORVL_TEST_BINARY).parent_path().string(); }

Canvas::Canvas(int w, int h, double scale, uint32_t background)
    : pw_(static_cast<int>(w * scale)), ph_(static_cast<int>(h * scale)) {
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw_, ph_);
  cairo_surface_set_device_scale(surface_, scale, scale);
  cr_ = cairo_create(surface_);
  if (background) {
    gfx::set_context(cr_);
    gfx::fill_rect({0, 0, static_cast<float>(w), static_cast<float>(h)}, background);
  }
  gfx::set_context(cr_);
}

Canvas::~Canvas() {
  if (gfx::context() == cr_) gfx::set_context(nullptr);
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

uint32_t Canvas::at(int px, int py) {
  cairo_surface_flush(surface_);
  if (px < 0 || py < 0 || px >= pw_ || py >= ph_) return 0;
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  uint32_t v = 0;
  std::memcpy(&v, data + py * stride + px * 4, 4);
  return v;
}

int Canvas::inked(int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(ph_, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(pw_, x1); ++x) n += (at(x, y) >> 24) != 0;
  return n;
}

Canvas::Box Canvas::ink_box() {
  Box b;
  for (int y = 0; y < ph_; ++y)
    for (int x = 0; x < pw_; ++x) {
      if ((at(x, y) >> 24) == 0) continue;
      if (b.x0 < 0 || x < b.x0) b.x0 = x;
      if (b.y0 < 0) b.y0 = y;
      b.x1 = std::max(b.x1, x + 1);
      b.y1 = y + 1;
    }
  return b;
}

void Canvas::clear() {
  cairo_save(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

bool Canvas::same_pixels(Canvas& other) {
  if (pw_ != other.pw_ || ph_ != other.ph_) return false;
  for (int y = 0; y < ph_; ++y)
    for (int x = 0; x < pw_; ++x)
      if (at(x, y) != other.at(x, y)) return false;
  return true;
}

void Canvas::save(const std::string& path) {
  cairo_surface_flush(surface_);
  cairo_surface_write_to_png(surface_, path.c_str());
}

void reset_input() {
  ui::Input& s = *ui::in();
  s = ui::Input{};
  ui::g_active = 0;
  ui::g_focus = 0;
  ui::w_close_popups();
  ui::input_frame_done();
  ui::reset_focus();
}

void move(float x, float y) {
  ui::in()->mx = x;
  ui::in()->my = y;
}

void press(float x, float y, int clicks, int button) {
  ui::Input& s = *ui::in();
  s.mx = s.press_x = x;
  s.my = s.press_y = y;
  s.down = s.pressed = true;
  ++s.presses;
  s.clicks = clicks;
  s.button = button;
}

void release(float x, float y) {
  ui::Input& s = *ui::in();
  s.mx = x;
  s.my = y;
  s.down = false;
  s.released = true;
}

void key(int code, int mods) {
  ui::in()->key = code;
  ui::in()->mods = mods;
}

void type(const std::string& text) { ui::in()->text = text; }

void wheel(float steps) { ui::in()->wheel = steps; }

void end_pass() { ui::input_frame_done(); }

}  // namespace tk

namespace {

// Fonts are pinned and the interface is English and dark before any test runs.
class ToolkitEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { tk::pin_fonts(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment);

}  // namespace
