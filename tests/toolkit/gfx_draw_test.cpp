// Drawing layer: shapes, clip stack, text placement and measurement, PNG images, no-context calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "settings/i18n.h"
#include "tests/toolkit/toolkit_test_util.h"
#include "toolkit/gfx_cairo.h"
#include "toolkit/gfx_internal.h"
#include "toolkit/icon_data.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF;

// Text layouts depend on the interface language, which is global to the process, so each test
// starts from English whatever ran before it.
class Gfx : public ::testing::Test {
 protected:
  void SetUp() override { i18n::set_language("en"); }
};

TEST_F(Gfx, CallsWithoutAContextDrawNothingButMeasuringWorks) {
  tk::Canvas canvas(40, 40);
  // A new canvas makes itself the current target, so the context is taken away after the canvas is
  // built. The canvas then shows whether a call still drew somewhere.
  gfx::set_context(nullptr);
  const float pts[6] = {1, 1, 30, 30, 1, 30};
  const uint32_t colours[2] = {kRed, kBlue};
  const float stops[2] = {0, 1};
  gfx::clear(kRed);
  gfx::fill_rect({0, 0, 40, 40}, kRed);
  gfx::fill_round_rect({0, 0, 40, 40}, 4, kRed);
  gfx::stroke_round_rect({0, 0, 40, 40}, 4, kRed, 2);
  gfx::fill_circle(20, 20, 10, kRed);
  gfx::stroke_circle(20, 20, 10, kRed, 1);
  gfx::line(0, 0, 40, 40, kRed, 3);
  gfx::fill_rect_vgrad({0, 0, 40, 40}, kRed, kBlue);
  gfx::fill_round_rect_vgrad({0, 0, 40, 40}, 3, kRed, kBlue);
  gfx::polyline(pts, 3, kRed, 2);
  gfx::fill_under(pts, 3, 40, kRed, kBlue);
  gfx::push_clip({0, 0, 10, 10});
  gfx::pop_clip();
  gfx::fill_triangle(0, 0, 40, 0, 0, 40, kRed);
  gfx::stroke_arc(20, 20, 10, 0, 90, kRed, 2);
  gfx::fill_arc_band(20, 20, 5, 10, 0, 90, kRed);
  gfx::fill_ellipse_radial(20, 20, 10, 5, kRed, kBlue);
  gfx::fill_round_rect_hstops({0, 0, 40, 40}, 3, colours, stops, 2);
  gfx::fill_polygon(pts, 3, kRed);
  gfx::text({0, 0, 40, 40}, "Hallo", 12, kRed, gfx::Align::left, false, true);
  // With a context the call returns the height of the wrapped text; without one it returns 0.
  EXPECT_EQ(gfx::text_wrapped({0, 0, 40, 40}, "Hallo Welt", 12, kRed, gfx::Align::left), 0);
  gfx::image_png(icon_data::kPng, icon_data::kPngSize, {0, 0, 40, 40});
  gfx::set_context(canvas.cr());
  EXPECT_EQ(canvas.inked(), 0);
  gfx::set_context(nullptr);
  EXPECT_GT(gfx::text_width("Hallo", 12, false), 10);
  // The two words cannot share a line of 20 px but fit into one of 400 px, so the narrow layout
  // must be the taller.
  EXPECT_GT(gfx::wrapped_height("Hallo Welt", 12, 20), gfx::wrapped_height("Hallo Welt", 12, 400));
  EXPECT_FALSE(gfx::begin());
}

// A window below the layout's minimum hands out rectangles with zero or negative sides; cairo
// would draw those mirrored to the other side of their origin.
TEST_F(Gfx, RectanglesWithoutAreaDrawNothing) {
  tk::Canvas canvas(60, 60);
  const uint32_t colours[2] = {kRed, kBlue};
  const float stops[2] = {0, 1};
  // All mirrored rectangles would land inside the canvas, where they can be seen: {40, 40, -30,
  // 10} would cover x from 10 to 40. The last two have one side of zero, where a 2 px stroke could
  // still leave a mark.
  const gfx::Rect rects[] = {{40, 40, -30, 10}, {40, 40, 10, -30}, {40, 40, -30, -30}, {10, 10, 0, 30}, {10, 10, 30, 0}};
  for (const gfx::Rect& r : rects) {
    SCOPED_TRACE(testing::Message() << r.w << "x" << r.h);
    gfx::fill_rect(r, kRed);
    gfx::fill_round_rect(r, 4, kRed);
    gfx::stroke_round_rect(r, 4, kRed, 2);
    gfx::fill_rect_vgrad(r, kRed, kBlue);
    gfx::fill_round_rect_vgrad(r, 3, kRed, kBlue);
    gfx::fill_round_rect_hstops(r, 3, colours, stops, 2);
    gfx::text(r, "Wide text", 14, kRed, gfx::Align::left, false, true);
    gfx::text_wrapped(r, "Wide wrapped text", 14, kRed, gfx::Align::left);
    // The canvas is not cleared between the rectangles, so after one failure the later ones fail
    // too; the first trace names the cause.
    EXPECT_EQ(canvas.inked(), 0);
  }
}

TEST_F(Gfx, StrokedRoundRectStaysInsideItsRectangle) {
  tk::Canvas canvas(20, 20);
  gfx::stroke_round_rect({5, 5, 10, 10}, 2, kRed, 2);
  // x1 and y1 lie one past the last inked pixel, hence 5 + 10 = 15. A 2 px stroke centred on the
  // edge would reach from 4 to 16.
  const auto box = canvas.ink_box();
  EXPECT_EQ(box.x0, 5);
  EXPECT_EQ(box.y0, 5);
  EXPECT_EQ(box.x1, 15);
  EXPECT_EQ(box.y1, 15);
  EXPECT_EQ(canvas.alpha(10, 5), 255);  // the straight edge is a crisp 2-px band
  EXPECT_EQ(canvas.alpha(10, 6), 255);
  EXPECT_EQ(canvas.alpha(10, 7), 0);
}

TEST_F(Gfx, RoundRectRadiusIsClampedToAPillAndZeroGivesSquareCorners) {
  tk::Canvas pill(40, 10), square(40, 10);
  pill.cr();
  gfx::set_context(pill.cr());
  // The radius of 50 is cut to half the shorter side, 10 / 2 = 5.
  gfx::fill_round_rect({0, 0, 40, 10}, 50, kRed);
  EXPECT_EQ(pill.alpha(0, 0), 0);
  EXPECT_EQ(pill.alpha(20, 0), 255);
  EXPECT_GT(pill.alpha(0, 5), 0);  // the end is a half circle of radius 5, touching x = 0
  EXPECT_EQ(pill.alpha(5, 5), 255);
  // The square was built last and lost its place as target to the pill above, so it is chosen
  // again here.
  gfx::set_context(square.cr());
  gfx::fill_round_rect({0, 0, 40, 10}, 0, kRed);
  EXPECT_EQ(square.alpha(0, 0), 255);
  EXPECT_EQ(square.alpha(39, 9), 255);
}

// Angles are in degrees. Each quarter of the circle is probed at its middle, so a wrong start,
// direction or sweep lights the wrong corner.
TEST_F(Gfx, ArcsRunClockwiseFromTwelveOClock) {
  struct Case {
    float a0, a1;
    bool top_right, bottom_right, bottom_left, top_left;
  };
  // A start below zero is allowed: -90 to 0 is the top left quarter. An end equal to the start or
  // before it draws nothing; 90 to 30 does not wrap round through twelve.
  const Case cases[] = {
      {0, 90, true, false, false, false},    {90, 180, false, true, false, false},
      {180, 270, false, false, true, false}, {-90, 0, false, false, false, true},
      {0, 360, true, true, true, true},      {30, 30, false, false, false, false},
      {90, 30, false, false, false, false},
  };
  for (const Case& c : cases) {
    tk::Canvas canvas(40, 40);
    gfx::stroke_arc(20, 20, 14, c.a0, c.a1, kRed, 2);
    // The point at 45 degrees on radius 14 is 14 * 0.707 = 9.9 px from the centre on both axes.
    // The probe on the top right reads pixel (29, 10), about 13.4 from the centre and so within
    // the 2 px stroke, which covers the radii 13 to 15.
    const float d = 14 * std::sqrt(0.5f);
    auto lit = [&](float x, float y) { return canvas.alpha(static_cast<int>(x), static_cast<int>(y)) > 0; };
    SCOPED_TRACE(std::to_string(c.a0) + ".." + std::to_string(c.a1));
    EXPECT_EQ(lit(20 + d, 20 - d), c.top_right);
    EXPECT_EQ(lit(20 + d, 20 + d), c.bottom_right);
    EXPECT_EQ(lit(20 - d, 20 + d), c.bottom_left);
    EXPECT_EQ(lit(20 - d, 20 - d), c.top_left);
  }
}

TEST_F(Gfx, VerticalGradientRunsFromTopToBottomColour) {
  tk::Canvas canvas(10, 100);
  // Black to white is grey all the way, so the lowest byte is enough to read it. Over 100 rows the
  // value grows by about 2.55 a row, which makes roughly 1 in row 0, 129 in row 50 and 254 in row
  // 99.
  gfx::fill_rect_vgrad({0, 0, 10, 100}, 0xFF000000, 0xFFFFFFFF);
  EXPECT_LT(canvas.at(5, 0) & 0xff, 4u);
  EXPECT_GT(canvas.at(5, 99) & 0xff, 251u);
  EXPECT_NEAR(static_cast<int>(canvas.at(5, 50) & 0xff), 128, 4);
  const float pts[4] = {0, 20, 10, 60};  // highest point y = 20, base at 100
  tk::Canvas under(10, 100);
  gfx::fill_under(pts, 2, 100, 0xFF000000, 0xFFFFFFFF);
  // Row 10 lies above the highest point of the line, where nothing may be filled.
  EXPECT_EQ(under.alpha(9, 10), 0);
  EXPECT_LT(under.at(1, 22) & 0xff, 20u);
  EXPECT_GT(under.at(5, 99) & 0xff, 251u);
}

TEST_F(Gfx, ClipStackLimitsUntilPopped) {
  tk::Canvas canvas(40, 40);
  gfx::push_clip({0, 0, 20, 40});
  // The clips intersect, they do not replace each other: only x 10 to 20 and y 0 to 20 stays open,
  // though the inner one alone would reach to x = 40.
  gfx::push_clip({10, 0, 30, 20});
  gfx::fill_rect({0, 0, 40, 40}, kRed);
  gfx::pop_clip();
  gfx::fill_rect({0, 30, 40, 10}, kBlue);
  gfx::pop_clip();
  gfx::fill_rect({35, 35, 5, 5}, kBlue);
  EXPECT_EQ(canvas.alpha(15, 10), 255);  // inside both clips
  EXPECT_EQ(canvas.alpha(5, 10), 0);     // outside the inner clip
  EXPECT_EQ(canvas.alpha(25, 10), 0);    // outside the outer clip
  EXPECT_EQ(canvas.alpha(5, 32), 255);   // after one pop: the outer clip only
  EXPECT_EQ(canvas.alpha(25, 32), 0);
  EXPECT_EQ(canvas.alpha(37, 37), 255);  // after both pops: no clip
}

// The box runs from x = 40 to 70, so ink may appear from 38 to 72 and nowhere else.
TEST_F(Gfx, SingleLineIsCutTwoPixelsOutsideItsRectangle) {
  tk::Canvas canvas(120, 30);
  const std::string wide = "WWWWWWWWWWWWWWWWWWWW";
  gfx::text({40, 5, 30, 20}, wide, 14, kRed, gfx::Align::left, false, true);
  EXPECT_GT(canvas.inked(68, 0, 72, 30), 0);  // the overhang of 2 px is drawn
  EXPECT_EQ(canvas.inked(72, 0, 120, 30), 0);
  // The right-aligned line ends at the right edge and overflows to the left. It goes over the
  // first drawing on the same canvas, which is why the right side was checked before it.
  gfx::text({40, 5, 30, 20}, wide, 14, kRed, gfx::Align::right, false, true);
  EXPECT_GT(canvas.inked(38, 0, 40, 30), 0);
  EXPECT_EQ(canvas.inked(0, 0, 38, 30), 0);
}

// The free space is the box width less the layout width: centring moves the line by half of it,
// right alignment by all of it. A word 40 px wide in the box of 100 would move by 30 and 60.
TEST_F(Gfx, AlignmentPlacesTheLineByItsLayoutWidth) {
  const std::string word = "Pegel";
  const float pw = gfx::text_width(word, 14, false);
  const gfx::Rect r{10, 0, 100, 24};
  tk::Canvas left(130, 24), centre(130, 24), right(130, 24);
  gfx::set_context(left.cr());
  gfx::text(r, word, 14, kRed, gfx::Align::left, false, true);
  gfx::set_context(centre.cr());
  gfx::text(r, word, 14, kRed, gfx::Align::center, false, true);
  gfx::set_context(right.cr());
  gfx::text(r, word, 14, kRed, gfx::Align::right, false, true);
  const auto l = left.ink_box(), c = centre.ink_box(), rt = right.ink_box();
  // Comparing two ink positions cancels the gap in front of the first letter, which is the same in
  // both. The tolerance covers ink boxes counted in whole pixels.
  EXPECT_NEAR(c.x0 - l.x0, (r.w - pw) / 2, 1.01);
  EXPECT_NEAR(rt.x0 - l.x0, r.w - pw, 1.01);
  EXPECT_LE(rt.x1, 112);  // ends at the right edge (plus the side bearing)
  EXPECT_EQ(l.y0, c.y0);
  // A line wider than its rectangle still ends at the right edge when right-aligned.
  tk::Canvas narrow(130, 24);
  const std::string long_text = "Aussteuerungsanzeige";
  // The box ends at 60 + 40 = 100, so the ink must end within 2 px of that and the overflow goes
  // to the left.
  gfx::text({60, 0, 40, 24}, long_text, 14, kRed, gfx::Align::right, false, true);
  const auto n = narrow.ink_box();
  EXPECT_GE(n.x1, 98);
  EXPECT_LE(n.x1, 102);
}

TEST_F(Gfx, TextInkMatchesTheDrawnPixels) {
  tk::Canvas canvas(100, 30);
  const gfx::Rect r{10, 0, 80, 30};
  gfx::text(r, "Gain", 16, kRed, gfx::Align::left, true, true);
  const gfx::Rect ink = gfx::text_ink(r, "Gain", 16, true);
  const auto box = canvas.ink_box();
  // The measured edges may be fractions while the drawn box counts whole pixels, hence 1 px of
  // tolerance on each side.
  EXPECT_NEAR(ink.x, box.x0, 1);
  EXPECT_NEAR(ink.y, box.y0, 1);
  EXPECT_NEAR(ink.x + ink.w, box.x1, 1);
  EXPECT_NEAR(ink.y + ink.h, box.y1, 1);
  // An empty text gives a box without size at the left edge and half the height: x = 3 and y = 4 +
  // 20 / 2 = 14.
  const gfx::Rect none = gfx::text_ink({3, 4, 50, 20}, "", 16, false);
  EXPECT_EQ(none.x, 3);
  EXPECT_EQ(none.y, 14);
  EXPECT_EQ(none.w, 0);
  EXPECT_EQ(none.h, 0);
}

TEST_F(Gfx, WrappedTextReportsItsFullHeightAndDrawsOnlyInside) {
  tk::Canvas canvas(100, 100);
  const std::string text = "Ein langer Satz, der in einer schmalen Spalte mehrere Zeilen braucht.";
  // The result is the height the whole text needs, not the part drawn in the 30 px box, and it
  // equals wrapped_height for the same width.
  const float h = gfx::text_wrapped({0, 0, 80, 30}, text, 13, kRed, gfx::Align::left);
  EXPECT_GT(h, 30);
  EXPECT_FLOAT_EQ(h, gfx::wrapped_height(text, 13, 80));
  // No line may show below the box, not even in part.
  EXPECT_EQ(canvas.inked(0, 30, 100, 100), 0);
  EXPECT_GT(canvas.inked(0, 0, 80, 30), 0);
  EXPECT_EQ(gfx::text_wrapped({0, 0, 80, 30}, "", 13, kRed, gfx::Align::left), 0);
  EXPECT_EQ(gfx::wrapped_height("", 13, 80), 0);
}

TEST_F(Gfx, FitCharsEndsOnCharacterBoundaries) {
  const std::string text = "ÄÖÜäöü";
  const float two = gfx::text_width("ÄÖ", 14, false);
  // The result counts bytes, not characters. Each of these letters takes two bytes in UTF-8, so
  // two letters give 4 and all six give 12; an odd number would split a letter.
  EXPECT_EQ(gfx::fit_chars(text, 14, two), 4u);
  EXPECT_EQ(gfx::fit_chars(text, 14, 1000), text.size());
  EXPECT_EQ(gfx::fit_chars(text, 14, 1), 0u);
  EXPECT_EQ(gfx::fit_chars("", 14, 100), 0u);
}

TEST_F(Gfx, PngIsDecodedOncePerAddressAndAnInvalidOneNeverDraws) {
  // The signature is complete but the data stops right after it, so the image fails in decoding.
  // The array is static because the cache goes by address: a local one could leave its address to
  // other bytes later.
  static const unsigned char kBroken[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0};
  tk::Canvas canvas(64, 64);
  // Other tests in the same process may already have filled the cache, so only the growth is
  // checked.
  const size_t before = gfx::image_cache_size();
  gfx::image_png(kBroken, sizeof kBroken, {0, 0, 64, 64});
  gfx::image_png(kBroken, sizeof kBroken, {0, 0, 64, 64});
  // A failed image takes an entry as well, so the second call finds it and does not decode again.
  EXPECT_EQ(gfx::image_cache_size(), before + 1);
  EXPECT_EQ(canvas.inked(), 0);
  gfx::image_png(icon_data::kPng, icon_data::kPngSize, {0, 0, 64, 64});
  const size_t with_logo = gfx::image_cache_size();
  // The target size is not part of the key: the same address drawn at 32 px adds no entry.
  gfx::image_png(icon_data::kPng, icon_data::kPngSize, {0, 0, 32, 32});
  EXPECT_EQ(gfx::image_cache_size(), with_logo);
  // More than 3000 of the 64 * 64 = 4096 pixels must be inked, so the image fills most of its box.
  EXPECT_GT(canvas.inked(), 3000);
  gfx::image_png(icon_data::kPng, icon_data::kPngSize, {0, 0, 0, 10});  // empty rect: nothing
  gfx::image_png(nullptr, 0, {0, 0, 10, 10});
}

}  // namespace

namespace {

// Han characters take their regional forms from the layout's language: the interface language
// reaches Pango at the next layout without any call to the drawing layer.
TEST(GfxFonts, EmojiAndJapaneseInANameDrawGlyphsNotBoxes) {
  // A character no font has becomes a box with its code in hex digits; every such box of a
  // code point below U+10000 has the same frame, that of the unassigned U+0378 here.
  auto ink = [](const std::string& text, int* coloured) {
    // Each call draws on a canvas of its own, so the ink box and the colour count belong to this
    // text alone.
    tk::Canvas c(200, 60);
    gfx::text({4, 0, 196, 60}, text, 28, 0xFFFFFFFF, gfx::Align::left, false, true);
    *coloured = 0;  // drawn in white: only a colour font gives pixels that are not grey
    for (int x = 0; x < c.pw(); ++x)
      for (int y = 0; y < c.ph(); ++y) {
        // White text has equal channels even at its smoothed edges. A pixel counts as coloured
        // when neighbouring channels differ by more than 8.
        const uint32_t p = c.at(x, y);
        const int r = static_cast<int>(p >> 16 & 255), g = static_cast<int>(p >> 8 & 255),
                  b = static_cast<int>(p & 255);
        *coloured += std::abs(r - g) > 8 || std::abs(g - b) > 8;
      }
    return c.ink_box();
  };
  auto same = [](const tk::Canvas::Box& a, const tk::Canvas::Box& b) {
    return a.x0 == b.x0 && a.x1 == b.x1 && a.y0 == b.y0 && a.y1 == b.y1;
  };
  int coloured = 0;
  // The reference for a missing glyph. The assertion after it makes sure that the box has ink at
  // all, since the comparisons below would otherwise prove nothing.
  const tk::Canvas::Box box = ink("\u0378", &coloured);
  ASSERT_GE(box.x0, 0);
  for (const char* cjk : {"\u65E5", "\u672C"}) {
    SCOPED_TRACE(cjk);
    // A glyph whose four sides all match the reference is taken for the same box, which means no
    // installed font has the character.
    const tk::Canvas::Box glyph = ink(cjk, &coloured);
    EXPECT_GE(glyph.x0, 0);
    EXPECT_FALSE(same(glyph, box));
  }
  const tk::Canvas::Box note = ink("\U0001F3B5", &coloured);
  EXPECT_LE(note.y1 - note.y0, 36) << "the emoji's bitmap is scaled to the text size";
  // Only the colour count matters here. It shows that the emoji keeps its colour font when
  // Japanese and Latin text follow in the same line.
  ink("\U0001F3B5 \u65E5\u672C.wav", &coloured);
  EXPECT_GT(coloured, 100) << "the note is drawn from a colour emoji font";
}

TEST(GfxLanguage, AnIsolatedNameKeepsTheTextAroundItInOrder) {
  // The lead of the text must stand where it stands when drawn alone: at the left in a
  // left-to-right language, at the right in a right-to-left one, whatever the isolate holds.
  struct Case {
    const char* what;
    const char* lang;
    std::string lead, rest;
  };
  // The name stands between U+2068 and U+2069, the Unicode marks that isolate it, so its own
  // direction does not spread to the text around it.
  const std::string hebrew = "\u2068\u05E9\u05DC\u05D5\u05DD.wav\u2069";
  const Case cases[] = {
      {"a title that begins with a Hebrew name", "en", hebrew, " \u2014 Orvantel"},
      {"a marker flag with a Hebrew name", "en", "1", "  " + hebrew},
      {"an Arabic text that begins with a Latin name", "ar", "\u2068take.wav\u2069",
       " \u062A\u0645 \u0627\u0644\u062D\u0641\u0638"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    i18n::set_language(c.lang);
    // The line is aligned to the side where the language begins, so the lead has the same place
    // whether or not the rest follows.
    const gfx::Align align = i18n::rtl() ? gfx::Align::right : gfx::Align::left;
    const gfx::Rect r{10, 0, 380, 30};
    tk::Canvas alone(400, 30), whole(400, 30);
    gfx::set_context(alone.cr());
    gfx::text(r, c.lead, 14, 0xFFFFFFFF, align, false, true);
    gfx::set_context(whole.cr());
    gfx::text(r, c.lead + c.rest, 14, 0xFFFFFFFF, align, false, true);
    const tk::Canvas::Box lead = alone.ink_box();
    ASSERT_GE(lead.x0, 0);
    int differ = 0;
    // Only the columns of the lead's ink are compared, over the full height. One differing pixel
    // means that the lead moved or that the rest was placed over it.
    for (int x = lead.x0; x < lead.x1; ++x)
      for (int y = 0; y < 30; ++y) differ += alone.at(x, y) != whole.at(x, y);
    EXPECT_EQ(differ, 0);
  }
  // These tests do not use the Gfx fixture, so the language is put back by hand for those that
  // follow.
  i18n::set_language("en");
}

// Draws the same bytes under three language settings in turn. The test needs installed fonts with
// different Japanese and Chinese forms of these characters; otherwise the first comparison fails.
TEST(GfxLanguage, LayoutsFollowTheInterfaceLanguage) {
  auto draw = [](const char* lang, tk::Canvas& c) {
    i18n::set_language(lang);
    gfx::set_context(c.cr());
    gfx::text({0, 0, 120, 40}, "\xE7\x9B\xB4\xE9\xAA\xA8\xE5\x88\x83", 28, 0xFFFFFFFF, gfx::Align::left, false, true);
  };
  tk::Canvas ja(120, 40), zh(120, 40), ja_again(120, 40);
  draw("ja", ja);
  draw("zh", zh);
  // Going back to Japanese must give the first picture again, which shows that nothing of the
  // Chinese layout is kept.
  draw("ja", ja_again);
  i18n::set_language("en");
  EXPECT_FALSE(ja.same_pixels(zh));
  EXPECT_TRUE(ja.same_pixels(ja_again));
}

}  // namespace
