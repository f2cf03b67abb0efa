// Window frames kept reachable and fitted to their content, with the y axis pointing up.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "Sources/AppServices/Windows/WindowContentSizing.h"

namespace korvanite {
namespace {

// With the y axis up, a frame's top edge is y + height. On this screen the top edge is 875.
const QRectF kScreen(0, 0, 1440, 875);

// A frame the screen contains stays put. Otherwise it is cut to the screen's size and centred: a
// 600 x 400 frame goes to ((1440 − 600) / 2, (875 − 400) / 2) = (420, 237.5). On the offset
// screen, x = 1440 + (1000 − 400) / 2 = 1740 and y = 100 + (800 − 300) / 2 = 350. An empty or
// infinite visible frame leaves the frame as it is.
TEST(WindowContentSizingTest, ReachableShrinksAndCentresOnlyWhatTheScreenDoesNotContain) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string what;
    QRectF frame;
    QRectF visible;
    QRectF expect;
  };
  const std::vector<Case> cases = {
      {"fully inside", {100, 100, 600, 400}, kScreen, {100, 100, 600, 400}},
      {"touching every edge", kScreen, kScreen, kScreen},
      {"larger than the screen", {-50, -50, 2000, 1000}, kScreen, {0, 0, 1440, 875}},
      {"partly off to the right", {1200, 100, 600, 400}, kScreen, {420, 237.5, 600, 400}},
      {"above the top edge", {100, 700, 600, 400}, kScreen, {420, 237.5, 600, 400}},
      {"on a screen with an offset", {0, 0, 400, 300}, {1440, 100, 1000, 800}, {1740, 350, 400, 300}},
      {"empty visible frame", {5000, 0, 600, 400}, {0, 0, 0, 0}, {5000, 0, 600, 400}},
      {"infinite visible frame", {5000, 0, 600, 400}, {0, 0, inf, 800}, {5000, 0, 600, 400}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WindowContentSizing::reachable(c.frame, c.visible), c.expect);
  }
}

// The height is content plus chrome, rounded up, with 240 as the least these cases show, and the
// top edge stays fixed. For example, 600.2 + 28 = 628.2 rounds up to 629, and the top 300 + 500 =
// 800 gives y = 171. When y would fall below 0, the frame starts at 0, and a top above 875 is
// pulled down to 875. Non-finite content or an empty screen leaves the frame unchanged.
TEST(WindowContentSizingTest, FittingKeepsTheTopEdgeWithinTheScreen) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string what;
    QRectF frame;
    double content;
    double chrome;
    QRectF visible;
    QRectF expect;
  };
  const std::vector<Case> cases = {
      {"small content takes the minimum height",
       {100, 500, 600, 300},
       100,
       28.3,
       kScreen,
       {100, 560, 600, 240}},
      {"content rounded up, top edge kept", {100, 300, 600, 500}, 600.2, 28, kScreen, {100, 171, 600, 629}},
      {"growing would reach below the screen", {100, 10, 600, 300}, 600, 28, kScreen, {100, 0, 600, 628}},
      {"top above the screen is pulled down", {100, 700, 600, 300}, 100, 28, kScreen, {100, 635, 600, 240}},
      {"screen shorter than the content", {100, 100, 600, 300}, 2000, 28, kScreen, {100, 0, 600, 875}},
      {"content not finite", {100, 100, 600, 300}, nan, 28, kScreen, {100, 100, 600, 300}},
      {"empty screen", {100, 100, 600, 300}, 100, 28, {0, 0, 100, 0}, {100, 100, 600, 300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WindowContentSizing::fitting(c.frame, c.content, c.chrome, c.visible), c.expect);
  }
}

}  // namespace
}  // namespace korvanite
