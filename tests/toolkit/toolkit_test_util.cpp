#include "tests/toolkit/toolkit_test_util.h"

#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "tests/support/pinned_fonts.h"
#include "tests/support/process_util.h"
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

bool same_region(Canvas& canvas, const gfx::Rect& a, const gfx::Rect& b, double scale) {
  const int w = static_cast<int>(a.w * scale), h = static_cast<int>(a.h * scale);
  const int ax = static_cast<int>(a.x * scale), ay = static_cast<int>(a.y * scale);
  const int bx = static_cast<int>(b.x * scale), by = static_cast<int>(b.y * scale);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (canvas.at(ax + x, ay + y) != canvas.at(bx + x, by + y)) return false;
  return true;
}

std::string child_name() {
  const char* s = std::getenv("ORVL_TK_CHILD");
  return s ? s : "";
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    out.push_back(text.substr(at, nl - at));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return out;
}

std::string self_exe() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::vector<std::string> text_check_in_child(const std::string& name, const std::string& filter) {
  testutil::TempDir dir;
  const std::string report = dir / "check.txt";
  const testutil::Result r =
      testutil::run_program({self_exe(), "--gtest_filter=" + filter},
                            {"ORVL_TK_CHILD=" + name, "ORVL_TEXTCHECK=" + report});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::vector<std::string> lines = lines_of(testutil::read_text(report));
  EXPECT_TRUE(!lines.empty() && lines.back() == "== end") << "the child did not finish its drawing";
  return lines;
}

std::vector<std::string> text_faults(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (l.rfind("CLIP\t", 0) == 0 || l.rfind("OVERLAP\t", 0) == 0 || l.rfind("ELLIPSIS\t", 0) == 0)
      out.push_back(l);
  return out;
}

}  // namespace tk

namespace {

// Fonts are pinned and the interface is English and dark before any test runs.
class ToolkitEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { tk::pin_fonts(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment);

}  // namespace
