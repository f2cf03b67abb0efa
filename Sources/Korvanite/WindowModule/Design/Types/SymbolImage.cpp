/*
 * Draws one named symbol from SymbolLibrary into this item, sized to the window's device pixel
 * ratio and repainted whenever the name or colour changes.
 */
#include "Sources/Korvanite/WindowModule/Design/Types/SymbolImage.h"

#include <QPainter>
#include <QQuickWindow>

#include "Sources/Korvanite/WindowModule/Design/Types/SymbolLibrary.h"

namespace korvanite {

SymbolImage::SymbolImage(QQuickItem* parent) : ShownPaintedItem(parent) {
  setAntialiasing(true);
  setImplicitSize(14, 14);
  // Both properties write their members directly and share appearanceChanged, so this connection
  // is the only thing that schedules a repaint after a change.
  connect(this, &SymbolImage::appearanceChanged, this, [this] { update(); });
}

void SymbolImage::paint(QPainter* painter) {
  const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
  // A 14×14 item at ratio 2 asks for a 28×28 image; setting the same ratio on the image makes the
  // painter draw it back at 14×14 logical pixels.
  const QSize pixels = (QSizeF(width(), height()) * ratio).toSize();
  QImage image = SymbolLibrary::render(name_, pixels, color_);
  // Null for an empty size or an unknown name, in which case the item stays blank.
  if (image.isNull()) {
    return;
  }
  image.setDevicePixelRatio(ratio);
  painter->drawImage(QPointF(0, 0), image);
}

}  // namespace korvanite
