/*
 * Paints a rounded rectangle filled or stroked with a linear gradient whose end points are
 * fractions of the item's size; any appearanceChanged repaints it.
 */
#include "Sources/Korvanite/WindowModule/Design/Types/GradientShape.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace korvanite {

GradientShape::GradientShape(QQuickItem* parent) : ShownPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &GradientShape::appearanceChanged, this, [this] { update(); });
}

void GradientShape::paint(QPainter* painter) {
  const QRectF bounds(0, 0, width(), height());
  if (bounds.isEmpty() || colors_.isEmpty()) {
    return;
  }
  QLinearGradient gradient(QPointF(start_.x() * width(), start_.y() * height()),
                           QPointF(end_.x() * width(), end_.y() * height()));
  const qsizetype count = colors_.size();
  for (qsizetype index = 0; index < count; ++index) {
    // Positions apply only when their count equals the colours' count; otherwise colours spread
    // evenly, so three colours sit at 0, 0.5 and 1, and a lone colour at 0. Every position is
    // clamped to 0..1.
    const qreal position = positions_.size() == count ? positions_[index].toReal()
                           : count == 1               ? 0.0
                                                      : qreal(index) / qreal(count - 1);
    gradient.setColorAt(std::clamp(position, 0.0, 1.0), colors_[index].value<QColor>());
  }
  painter->setRenderHint(QPainter::Antialiasing);
  // A stroke is centred on its path, so insetting by half the line width keeps the border inside
  // the item. The radius shrinks by the same inset and is capped at half the shorter side.
  const qreal inset = lineWidth_ > 0 ? lineWidth_ / 2 : 0;
  const QRectF shape = bounds.adjusted(inset, inset, -inset, -inset);
  const qreal radius = std::clamp(cornerRadius_ - inset, 0.0, std::min(shape.width(), shape.height()) / 2);
  QPainterPath path;
  path.addRoundedRect(shape, radius, radius);
  if (lineWidth_ > 0) {
    painter->strokePath(path, QPen(QBrush(gradient), lineWidth_));
  } else {
    painter->fillPath(path, gradient);
  }
}

}  // namespace korvanite
