// An item that paints itself with QPainter into an image of its size, which the scene graph shows as
// it is, and paints only while it is shown. Unlike QQuickPaintedItem, whose software node makes, clears
// and then copies an image of its size before each painting, the image is made once per painting; and
// Qt Quick paints an item whose ancestor hides it (a button of another state, a closed menu) as it
// paints a shown one, where this one keeps what it showed and paints once it shows again, if it was
// asked to meanwhile. Subclasses paint in points and call update() when their look changes; a new size
// or pixel ratio repaints by itself.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QImage>
#include <QPainter>
#include <QQuickItem>

namespace korvanite {

class ShownPaintedItem : public QQuickItem {
  Q_OBJECT
  QML_ANONYMOUS

 public:
  explicit ShownPaintedItem(QQuickItem* parent = nullptr);

  // Paints the item in its own coordinates, onto transparent pixels.
  virtual void paint(QPainter* painter) = 0;
  // What the item shows at ratio device pixels per point.
  QImage painted(qreal ratio);
  // Paints again for the next frame it is shown in.
  void update();

 protected:
  QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  // Asked to paint since it last painted.
  bool stale_ = true;
};

}  // namespace korvanite
