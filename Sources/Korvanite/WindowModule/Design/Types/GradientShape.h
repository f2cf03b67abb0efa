// A rounded rectangle filled, or outlined along its inside edge, with a linear gradient in any
// direction. Plain Rectangle gradients run only along an axis and cannot paint a border.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QPointF>
#include <QVariantList>

#include "Sources/Korvanite/WindowModule/Design/Types/ShownPaintedItem.h"

namespace korvanite {

class GradientShape : public ShownPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  // Colours from start to end; their positions are spread evenly unless positions gives them.
  Q_PROPERTY(QVariantList colors MEMBER colors_ NOTIFY appearanceChanged)
  Q_PROPERTY(QVariantList positions MEMBER positions_ NOTIFY appearanceChanged)
  // Start and end of the gradient as fractions of the width and height.
  Q_PROPERTY(QPointF start MEMBER start_ NOTIFY appearanceChanged)
  Q_PROPERTY(QPointF end MEMBER end_ NOTIFY appearanceChanged)
  Q_PROPERTY(qreal cornerRadius MEMBER cornerRadius_ NOTIFY appearanceChanged)
  // 0 fills the shape; a positive width paints only a border of that width inside the edge.
  Q_PROPERTY(qreal lineWidth MEMBER lineWidth_ NOTIFY appearanceChanged)

 public:
  explicit GradientShape(QQuickItem* parent = nullptr);

  void paint(QPainter* painter) override;

 signals:
  void appearanceChanged();

 private:
  QVariantList colors_;
  QVariantList positions_;
  QPointF start_{0, 0};
  QPointF end_{0, 1};
  qreal cornerRadius_ = 0;
  qreal lineWidth_ = 0;
};

}  // namespace korvanite
