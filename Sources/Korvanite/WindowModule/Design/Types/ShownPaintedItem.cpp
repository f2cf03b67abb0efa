/*
 * Asks the subclass to paint into an image at the window's device pixel ratio and shows that image
 * as one image node. update() marks the item stale before it schedules a frame, and
 * updatePaintNode() paints again only when the item is stale or has no node yet. While the item is
 * hidden, updatePaintNode() returns the old node untouched. Size and pixel-ratio changes go
 * through update().
 */
#include "Sources/Korvanite/WindowModule/Design/Types/ShownPaintedItem.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

namespace korvanite {

ShownPaintedItem::ShownPaintedItem(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents);
}

void ShownPaintedItem::update() {
  stale_ = true;
  QQuickItem::update();
}

QImage ShownPaintedItem::painted(qreal ratio) {
  // toSize() rounds, so a width of 10.5 points at ratio 2 gives 21 pixels. An empty size gives a
  // null image, which is returned unpainted.
  const QSize pixels = (QSizeF(width(), height()) * ratio).toSize();
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) {
    return image;
  }
  image.fill(Qt::transparent);
  image.setDevicePixelRatio(ratio);
  QPainter painter(&image);
  if (antialiasing()) {
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
  }
  paint(&painter);
  return image;
}

QSGNode* ShownPaintedItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) {
  // A hidden item keeps its old node even when stale. The flag survives until it is shown.
  if (!isVisible() || (!stale_ && oldNode)) {
    return oldNode;
  }
  stale_ = false;
  delete oldNode;
  QQuickWindow* shownIn = window();
  if (!shownIn || width() <= 0 || height() <= 0) {
    return nullptr;
  }
  const qreal ratio = shownIn->effectiveDevicePixelRatio();
  const QImage image = painted(ratio);
  if (image.isNull()) {
    return nullptr;
  }
  QSGImageNode* node = shownIn->createImageNode();
  node->setTexture(shownIn->createTextureFromImage(image));
  node->setOwnsTexture(true);
  node->setFiltering(antialiasing() ? QSGTexture::Linear : QSGTexture::Nearest);
  // The node's rect comes from the rounded pixel size divided by the ratio, so it can differ
  // slightly from width() and height().
  node->setRect(QRectF(QPointF(), QSizeF(image.size()) / ratio));
  return node;
}

void ShownPaintedItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() != oldGeometry.size()) {
    update();
  }
}

void ShownPaintedItem::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  if (change == ItemVisibleHasChanged && value.boolValue && stale_) {
    // stale_ is already set, so only a frame is scheduled.
    QQuickItem::update();
  } else if (change == ItemDevicePixelRatioHasChanged) {
    update();
  }
}

}  // namespace korvanite
