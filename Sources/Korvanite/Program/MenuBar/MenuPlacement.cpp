#include "Sources/Korvanite/Program/MenuBar/MenuPlacement.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace korvanite {

namespace {

// How far a coordinate lies outside [first, last], in 64 bits: the difference of two ints does not fit
// in one.
std::int64_t outside(std::int64_t value, std::int64_t first, std::int64_t last) {
  return value < first ? first - value : (value > last ? value - last : 0);
}

// The square of the point's distance from the rectangle; 0 inside it. At most about 2^65, as a double.
double distanceSquared(QPoint point, const QRect& area) {
  const auto dx = static_cast<double>(outside(point.x(), area.left(), area.right()));
  const auto dy = static_cast<double>(outside(point.y(), area.top(), area.bottom()));
  return dx * dx + dy * dy;
}

// The coordinate nearest value at which a menu of that extent (at least one pixel) lies within [first,
// last]; first when the menu does not fit.
int within(int value, int extent, int first, int last) {
  const std::int64_t latest = std::max<std::int64_t>(first, std::int64_t(last) - std::max(extent, 1) + 1);
  return static_cast<int>(std::clamp<std::int64_t>(value, first, latest));
}

}  // namespace

QPoint menuPosition(QPoint point, QSize menu, const std::vector<MenuScreen>& screens) {
  const MenuScreen* nearest = nullptr;
  double nearestDistance = std::numeric_limits<double>::infinity();
  for (const MenuScreen& screen : screens) {
    if (screen.available.isEmpty()) {
      continue;
    }
    const double distance = distanceSquared(point, screen.geometry);
    if (distance < nearestDistance) {
      nearest = &screen;
      nearestDistance = distance;
    }
  }
  if (!nearest) {
    return point;
  }
  const QRect& area = nearest->available;
  return {within(point.x(), menu.width(), area.left(), area.right()),
          within(point.y(), menu.height(), area.top(), area.bottom())};
}

}  // namespace korvanite
