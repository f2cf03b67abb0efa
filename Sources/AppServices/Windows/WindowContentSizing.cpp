/*
 * Computes window frames in coordinates whose y axis points up, with no state. reachable shrinks a
 * frame that sticks out of the visible frame and centres it there. fitting changes only the height
 * and origin y. It keeps the top edge (maxY) where it was, unless the visible frame would be left.
 */
#include "Sources/AppServices/Windows/WindowContentSizing.h"

#include <algorithm>
#include <cmath>

namespace korvanite {

namespace {

// QRectF's own contains() and top/bottom assume a y axis pointing down; these frames point up, so
// every edge is computed from the origin and the size.
double minY(const QRectF& rect) {
  return rect.y();
}
double maxY(const QRectF& rect) {
  return rect.y() + rect.height();
}
double minX(const QRectF& rect) {
  return rect.x();
}
double maxX(const QRectF& rect) {
  return rect.x() + rect.width();
}

// The bounds are inclusive, so a frame that touches an edge still counts as inside.
bool contains(const QRectF& outer, const QRectF& inner) {
  return minX(inner) >= minX(outer) && maxX(inner) <= maxX(outer) && minY(inner) >= minY(outer) &&
         maxY(inner) <= maxY(outer);
}

}  // namespace

QRectF WindowContentSizing::reachable(const QRectF& frame, const QRectF& visibleFrame) {
  const bool usable = std::isfinite(visibleFrame.x()) && std::isfinite(visibleFrame.y()) &&
                      std::isfinite(visibleFrame.width()) && std::isfinite(visibleFrame.height()) &&
                      visibleFrame.width() > 0 && visibleFrame.height() > 0;
  if (!usable || contains(visibleFrame, frame)) {
    return frame;
  }
  const double width = std::min(frame.width(), visibleFrame.width());
  const double height = std::min(frame.height(), visibleFrame.height());
  const double midX = visibleFrame.x() + visibleFrame.width() / 2;
  const double midY = visibleFrame.y() + visibleFrame.height() / 2;
  return QRectF(midX - width / 2, midY - height / 2, width, height);
}

QRectF WindowContentSizing::fitting(const QRectF& frame, double contentHeight, double chromeHeight,
                                    const QRectF& visibleFrame) {
  // Writing !(h > 0) rather than h <= 0 also rejects a NaN height.
  if (!std::isfinite(contentHeight) || !std::isfinite(chromeHeight) || !(visibleFrame.height() > 0)) {
    return frame;
  }
  // For example, content 100.2 plus chrome 28 rounds up to 129 and is then raised to 240.
  const double target = std::max(std::ceil(contentHeight + chromeHeight), minimumHeight);
  const double height = std::min(visibleFrame.height(), target);
  // maxY(frame) minus height keeps the top edge. Example: frame (0,500,400,300) with visible
  // (0,0,1000,900) and height 400 gives y 400, so the top stays at 800.
  const double y = std::max(minY(visibleFrame), std::min(maxY(visibleFrame) - height, maxY(frame) - height));
  return QRectF(frame.x(), y, frame.width(), height);
}

}  // namespace korvanite
