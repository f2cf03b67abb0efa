// Where the status menu opens at a point a tray host names: wholly on the screen nearest the point, for
// every point an int can hold.
#include <gtest/gtest.h>

#include <QPoint>
#include <QRect>
#include <QSize>
#include <limits>
#include <vector>

#include "Sources/Korvanite/Program/MenuBar/MenuPlacement.h"

namespace korvanite {
namespace {

constexpr int kMax = std::numeric_limits<int>::max();
constexpr int kMin = std::numeric_limits<int>::min();

// Three screens side by side: one left of the primary at negative coordinates, the primary with a panel
// along its top, and a smaller one to its right.
const MenuScreen kLeft{{-1280, 0, 1280, 1024}, {-1280, 0, 1280, 1024}};
const MenuScreen kPrimary{{0, 0, 1024, 640}, {0, 24, 1024, 616}};
const MenuScreen kRight{{1024, 0, 800, 600}, {1024, 0, 800, 600}};
const std::vector<MenuScreen> kScreens{kLeft, kPrimary, kRight};
const QSize kMenu(200, 120);

TEST(MenuPlacementTest, TheMenuLiesWhollyOnTheScreenNearestThePoint) {
  const struct {
    const char* name;
    QPoint point;
    QSize menu;
    QPoint expected;
  } cases[] = {
      {"inside the primary screen", {100, 100}, kMenu, {100, 100}},
      {"at the primary screen's right edge", {1000, 100}, kMenu, {824, 100}},
      {"on the primary screen's panel", {500, 5}, kMenu, {500, 24}},
      {"at the primary screen's bottom", {500, 639}, kMenu, {500, 520}},
      {"below the right screen, nearest to it", {1500, 620}, kMenu, {1500, 480}},
      {"far right and below", {5000, 5000}, kMenu, {1624, 480}},
      {"the greatest point", {kMax, kMax}, kMenu, {1624, 480}},
      {"the least point", {kMin, kMin}, kMenu, {-1280, 0}},
      {"far left and below", {kMin, kMax}, kMenu, {-1280, 904}},
      {"far right and above", {kMax, kMin}, kMenu, {1624, 0}},
      {"inside the left screen", {-10, 1000}, kMenu, {-200, 904}},
      {"a menu larger than its screen keeps to the top left corner", {300, 300}, {2000, 2000}, {0, 24}},
      {"a menu of no size", {kMax, kMax}, QSize(), {1823, 599}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QPoint position = menuPosition(c.point, c.menu, kScreens);
    EXPECT_EQ(position, c.expected);
    // Wholly on one screen's usable area.
    const QRect menu(position, c.menu.isValid() ? c.menu : QSize(1, 1));
    EXPECT_TRUE(kLeft.available.contains(menu) || kPrimary.available.contains(menu) ||
                kRight.available.contains(menu) || c.menu.width() > 1280)
        << menu.x() << ", " << menu.y();
  }
}

TEST(MenuPlacementTest, WithoutAUsableScreenThePointStands) {
  EXPECT_EQ(menuPosition({kMax, kMin}, kMenu, {}), QPoint(kMax, kMin));
  EXPECT_EQ(menuPosition({kMax, kMin}, kMenu, {{{0, 0, 1024, 640}, {}}}), QPoint(kMax, kMin));
  // A screen with no usable area is passed over for one that has it, however far.
  EXPECT_EQ(menuPosition({10, 10}, kMenu, {{{0, 0, 1024, 640}, {}}, kRight}), QPoint(1024, 10));
}

}  // namespace
}  // namespace korvanite
