// The shortest journey: the program starts with an empty session, shows the welcome page with its
// buttons and quits from the keyboard with exit status 0.
#include <gtest/gtest.h>

#include "tests/journeys/journey_util.h"

namespace {

TEST(Journey, StartsOnTheWelcomePageAndQuits) {
  journey::Journey j("start-quit");
  if (const std::string why = j.missing(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(j.start());
  const journey::Layout& l = j.layout();
  // The welcome card is drawn (logo, title, three buttons) where the waveform will be.
  EXPECT_TRUE(j.wait_picture("welcome", [&](const journey::Picture& p) {
    return p.drawn(l.welcome_card(), j.scale()) > 5000 && p.drawn(l.welcome_open(), j.scale()) > 200;
  }));
  EXPECT_EQ(j.title(), "Orvantel\n");
  EXPECT_EQ(j.quit(), 0);
  EXPECT_NE(j.log().find("INFO  Quit"), std::string::npos) << j.log();
}

}  // namespace
