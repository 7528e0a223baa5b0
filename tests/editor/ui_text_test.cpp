// Time and level texts, and placeholder filling.
#include <gtest/gtest.h>

#include "editor/ui_core_text.h"
#include "settings/i18n.h"

namespace {

TEST(Text, TimeTexts) {
  struct Case {
    int64_t frames;
    int rate;
    bool ms;
    const char* want;
  } cases[] = {{-48000, 48000, true, "-0:00:01.000"},
               {3LL * 3600 * 44100, 44100, false, "3:00:00"},
               {0, 48000, true, "0:00:00.000"},
               {48000 * 3661 + 24, 0, true, "1:01:01.000"},  // a rate of 0 counts as 48000
               {4410, 44100, true, "0:00:00.100"},
               {200LL * 3600 * 48000, 48000, false, "200:00:00"}};
  for (const Case& c : cases) EXPECT_EQ(ui::time_text(c.frames, c.rate, c.ms), c.want) << c.frames;
}

TEST(Text, LevelTexts) {
  const std::pair<float, const char*> cases[] = {{3, "+3.0 dB"},
                                                 {-6.5f, "\u22126.5 dB"},
                                                 {-0.04f, "\u22120.0 dB"},
                                                 {0, "+0.0 dB"},
                                                 {-119.9f, "\u2212119.9 dB"},
                                                 {-120, "\u2212\u221e dB"},
                                                 {-144, "\u2212\u221e dB"}};
  for (const auto& [db, want] : cases) EXPECT_EQ(ui::db_text(db), want) << db;
}

TEST(Text, PlaceholdersAndIsolates) {
  i18n::set_language("en");
  EXPECT_EQ(ui::fmt("err.ram", "12", "3"), "This needs about 12 MB of memory, but only 3 MB are free.");
  EXPECT_EQ(ui::fmt("status.play_between", "{1}", "{2}"), "Playing {1} – {2}") << "an argument keeps its own {1}";
  EXPECT_EQ(ui::fmt("status.play_between", "a{2}", "b"), "Playing ab – b");
  EXPECT_EQ(ui::iso("x"), "x");
  i18n::set_language("ar");
  EXPECT_EQ(ui::iso("x"), "\u2068x\u2069");
  EXPECT_EQ(ui::iso(""), "");
  i18n::set_language("en");
}

}  // namespace
