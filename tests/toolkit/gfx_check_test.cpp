// Text layout check: the report lines for crafted layouts, and the environment cases, each in a
// process of its own (the report file is looked up once per process).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/logger.h"
#include "settings/i18n.h"
#include "tests/support/process_util.h"
#include "tests/toolkit/toolkit_test_util.h"
#include "toolkit/gfx_cairo.h"
#include "toolkit/ui_draw.h"

namespace {

// A line "word" whose ink ends `over` pixels beyond the right edge of its rectangle.
void overhang(tk::Canvas& canvas, const std::string& word, float over) {
  gfx::set_context(canvas.cr());
  const gfx::Rect probe{10, 10, 300, 24};
  const gfx::Rect ink = gfx::text_ink(probe, word, 14, false);
  gfx::text({10, 10, ink.x + ink.w - 10 - over, 24}, word, 14, 0xFFFFFFFF, gfx::Align::left, false, true);
}

// Two lines whose ink boxes overlap by `by` pixels horizontally (and fully vertically).
void overlap(tk::Canvas& canvas, const std::string& first, const std::string& second, float by) {
  gfx::set_context(canvas.cr());
  const gfx::Rect ink = gfx::text_ink({10, 40, 300, 24}, first, 14, false);
  gfx::text({10, 40, 300, 24}, first, 14, 0xFFFFFFFF, gfx::Align::left, false, true);
  gfx::text({10 + ink.w - by, 40, 300, 24}, second, 14, 0xFFFFFFFF, gfx::Align::left, false, true);
}

void crafted() {
  i18n::set_language("en");
  ASSERT_TRUE(gfx::check_on());
  gfx::check_layer(true);
  tk::Canvas canvas(400, 200);
  overhang(canvas, "Three", 3);
  overhang(canvas, "Two", 2);
  overlap(canvas, "OO", "OO ", 1);   // 1 px: not reported
  overlap(canvas, "QQ", "QQ ", 2);   // 2 px: reported once, later text first
  // Occluded: a popup covering the first text.
  gfx::set_context(canvas.cr());
  gfx::text({10, 80, 300, 24}, "under", 14, 0xFFFFFFFF, gfx::Align::left, false, true);
  gfx::occlude({0, 70, 400, 40});
  gfx::text({10, 80, 300, 24}, "popup row", 14, 0xFFFFFFFF, gfx::Align::left, false, true);
  // A label entirely left of its rectangle: CLIP, then never compared.
  gfx::set_context(canvas.cr());
  gfx::text({200, 120, 20, 24}, "Left          ", 14, 0xFFFFFFFF, gfx::Align::right, false, true);
  gfx::text({100, 120, 300, 24}, "neighbour", 14, 0xFFFFFFFF, gfx::Align::left, false, true);
  // Two paints are never compared, and a layer that is not checked records nothing.
  gfx::set_context(canvas.cr());
  gfx::text({10, 150, 300, 24}, "paint one", 14, 0xFFFFFFFF, gfx::Align::left, false, true);
  gfx::set_context(canvas.cr());
  gfx::text({10, 150, 300, 24}, "paint two", 14, 0xFFFFFFFF, gfx::Align::left, false, true);
  gfx::check_layer(false);
  gfx::text({10, 150, 300, 24}, "unchecked", 14, 0xFFFFFFFF, gfx::Align::left, false, true);
  gfx::text({10, 150, 5, 24}, "unchecked wide", 14, 0xFFFFFFFF, gfx::Align::left, false, true);
  gfx::check_layer(true);
  // Wrapped text taller than its box; an empty text records nothing.
  gfx::set_context(canvas.cr());
  gfx::text_wrapped({10, 10, 60, 20}, "wrapped words in a narrow box", 13, 0xFFFFFFFF, gfx::Align::left);
  gfx::text({10, 10, 1, 1}, "", 14, 0xFFFFFFFF, gfx::Align::left, false, true);
  // Ellipsis every time; a fitting text never.
  ui::ellipsize("A label much too long for its box", 14, 60, false);
  ui::ellipsize("A label much too long for its box", 14, 60, false);
  ui::ellipsize("fits", 14, 600, false);
  // An over-wide glyph run once per text; exactly box_w + 1 and box_w 0 never.
  ui::make_run("run too wide", 14, 0, 0, 20, 0xFFFFFFFF, gfx::Align::left, 20, false);
  ui::make_run("run too wide", 14, 0, 0, 20, 0xFFFFFFFF, gfx::Align::left, 20, false);
  const float w = ui::run_width("exact run", 14, false);
  ui::make_run("exact run", 14, 0, 0, 20, 0xFFFFFFFF, gfx::Align::left, w - 1, false);
  ui::make_run("no box", 14, 0, 0, 20, 0xFFFFFFFF, gfx::Align::left, 0, false);
  gfx::check_line("== end");
}

void off() {
  gfx::check_layer(true);
  tk::Canvas canvas(100, 40);
  gfx::text({0, 0, 5, 20}, "overflowing", 14, 0xFFFFFFFF, gfx::Align::left, false, true);
  ui::ellipsize("overflowing", 14, 5, false);
  gfx::check_line("== end");
  EXPECT_FALSE(gfx::check_on());
  if (tk::child_name() == "symlink") {
    bool said = false;
    for (const std::string& line : logger::tail(20)) said |= line.find("Text check off") != std::string::npos;
    EXPECT_TRUE(said);
  }
}

TEST(TextCheckChild, Scenario) {
  const std::string s = tk::child_name();
  if (s.empty()) GTEST_SKIP() << "runs only as a child of the TextCheck tests";
  if (s == "crafted") crafted();
  else off();
}

testutil::Result run_child(const std::string& name, const std::string& env_entry) {
  return testutil::run_program({tk::self_exe(), "--gtest_filter=TextCheckChild.Scenario"},
                               {"ORVL_TK_CHILD=" + name, env_entry});
}

size_t count_prefix(const std::vector<std::string>& lines, const std::string& prefix, const std::string& tail) {
  size_t n = 0;
  for (const std::string& l : lines)
    n += l.rfind(prefix, 0) == 0 && l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0;
  return n;
}

TEST(TextCheck, CraftedLayoutsGiveExactlyTheirReportLines) {
  testutil::TempDir dir;
  const std::string report = dir / "check.txt";
  const auto r = run_child("crafted", "ORVL_TEXTCHECK=" + report);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  struct stat st{};
  ASSERT_EQ(::stat(report.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const auto lines = tk::lines_of(testutil::read_text(report));
  EXPECT_EQ(count_prefix(lines, "CLIP\t", "\tThree"), 1u);
  EXPECT_EQ(count_prefix(lines, "CLIP\t", "\tTwo"), 0u);
  EXPECT_EQ(count_prefix(lines, "OVERLAP\tOO ", ""), 0u);
  EXPECT_EQ(count_prefix(lines, "OVERLAP\tQQ \t<->\tQQ", ""), 1u);
  EXPECT_EQ(count_prefix(lines, "OVERLAP\tpopup row", ""), 0u);
  EXPECT_EQ(count_prefix(lines, "CLIP\t", "\tLeft          "), 1u);
  EXPECT_EQ(count_prefix(lines, "OVERLAP\tneighbour", ""), 0u);
  EXPECT_EQ(count_prefix(lines, "OVERLAP\tpaint two", ""), 0u);
  EXPECT_EQ(count_prefix(lines, "CLIP\t", "unchecked wide"), 0u);
  EXPECT_EQ(count_prefix(lines, "CLIP\tumbruch ", " > 20\twrapped words in a narrow box"), 1u);
  EXPECT_EQ(count_prefix(lines, "ELLIPSIS\tA label much too long for its box", ""), 2u);
  EXPECT_EQ(count_prefix(lines, "ELLIPSIS\tfits", ""), 0u);
  EXPECT_EQ(count_prefix(lines, "CLIP\tlauf run too wide", ""), 1u);
  EXPECT_EQ(count_prefix(lines, "CLIP\tlauf exact run", ""), 0u);
  EXPECT_EQ(count_prefix(lines, "CLIP\tlauf no box", ""), 0u);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "== end");
  // Appending: a second run adds to the same report.
  ASSERT_EQ(run_child("crafted", "ORVL_TEXTCHECK=" + report).status, 0);
  EXPECT_EQ(count_prefix(tk::lines_of(testutil::read_text(report)), "CLIP\t", "\tThree"), 2u);
}

TEST(TextCheck, OffWhenUnsetEmptyOrALink) {
  testutil::TempDir dir;
  EXPECT_EQ(run_child("unset", "ORVL_TEXTCHECK").status, 0);
  EXPECT_EQ(run_child("empty", "ORVL_TEXTCHECK=").status, 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // A report path that is a symbolic link is refused, and the file it points at stays untouched.
  const std::string target = dir / "target.txt", link = dir / "link.txt";
  testutil::write_text(target, "keep\n");
  std::filesystem::create_symlink(target, link);
  EXPECT_EQ(run_child("symlink", "ORVL_TEXTCHECK=" + link).status, 0);
  EXPECT_EQ(testutil::read_text(target), "keep\n");
}

}  // namespace
