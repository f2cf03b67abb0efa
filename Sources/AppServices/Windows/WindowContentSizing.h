// Window frames in screen coordinates (y pointing up): one that keeps a window reachable on its screen,
// and one that fits the settings window's height to its content while its top edge stays in place.
#pragma once

#include <QRectF>

namespace korvanite {

struct WindowContentSizing {
  // The smallest window height, in points.
  static constexpr double minimumHeight = 240;

  // A frame the visible frame does not contain is shrunk to fit and centred on it; a frame that lies
  // fully on the screen, or a visible frame that is empty or not finite, leaves it unchanged.
  static QRectF reachable(const QRectF& frame, const QRectF& visibleFrame);
  // The frame with the height of content plus chrome (at least minimumHeight, at most the visible
  // height), its top edge kept unless that leaves the visible frame.
  static QRectF fitting(const QRectF& frame, double contentHeight, double chromeHeight,
                        const QRectF& visibleFrame);
};

}  // namespace korvanite
