/*
 * Builds the shape inset by reach() on every side and hands it to ShadowPainter with the blur and
 * the offset.
 */
#include "Sources/Korvanite/Design/SoftShadow.h"

#include <QPainterPath>
#include <cmath>

#include "Sources/Korvanite/Design/ShadowPainter.h"

namespace korvanite {

SoftShadow::SoftShadow(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &SoftShadow::appearanceChanged, this, [this] { update(); });
}

qreal SoftShadow::reach() const {
  // Blur reach plus the larger offset, rounded up, so the moved and blurred shape stays inside the
  // item.
  return std::ceil(ShadowPainter::reach(blurRadius_) + std::max(std::abs(offsetX_), std::abs(offsetY_)));
}

void SoftShadow::paint(QPainter* painter) {
  const qreal margin = reach();
  const QRectF shape = QRectF(0, 0, width(), height()).adjusted(margin, margin, -margin, -margin);
  if (shape.width() <= 0 || shape.height() <= 0) {
    return;
  }
  QPainterPath path;
  if (ellipse_) {
    path.addEllipse(shape);
  } else {
    // The corner radius is capped at half the shorter side: an 80 by 20 shape with cornerRadius 16
    // gets 10.
    const qreal radius = std::min(cornerRadius_, std::min(shape.width(), shape.height()) / 2);
    path.addRoundedRect(shape, radius, radius);
  }
  ShadowPainter::paint(*painter, path, color_, blurRadius_, QPointF(offsetX_, offsetY_));
}

}  // namespace korvanite
