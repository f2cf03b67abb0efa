// Where the status menu opens at a point a tray host names: on the screen nearest that point, moved as
// little as needed to lie wholly within that screen's usable area. A host may name any point, even one far
// off every screen (Activate(2147483647, 2147483647)); the arithmetic holds for every int.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

namespace korvanite {

// One screen: its whole area, by which the nearest is found, and the part left to windows, in which the
// menu is placed.
struct MenuScreen {
  QRect geometry;
  QRect available;
};

// The menu's top left corner for a menu of that size asked for at point; point itself without a screen
// that has a usable area. A menu larger than the usable area keeps to its top left corner; one of no size
// is a pixel.
QPoint menuPosition(QPoint point, QSize menu, const std::vector<MenuScreen>& screens);

}  // namespace korvanite
