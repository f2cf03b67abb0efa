// A drop shadow or blurred shape behind another item: a rounded rectangle (or ellipse) of the item's
// size less its reach, blurred by blurRadius and moved by the offset. Placed with
// anchors.fill: target and anchors.margins: -reach.
//
// The shadow is not painted whole. Along a straight edge a blurred rectangle is the same at every
// step, so the item blurs a shorter shape, whose corners are those of the whole shadow, and stretches
// its middle row and column over the rest: a card's shadow costs the blur of its corners. A shadow is
// made only while it is shown.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QRect>
#include <QSize>
#include <vector>

namespace korvanite {

class SoftShadow : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor color MEMBER color_ NOTIFY appearanceChanged)
  Q_PROPERTY(qreal blurRadius MEMBER blurRadius_ NOTIFY appearanceChanged)
  Q_PROPERTY(qreal offsetX MEMBER offsetX_ NOTIFY appearanceChanged)
  Q_PROPERTY(qreal offsetY MEMBER offsetY_ NOTIFY appearanceChanged)
  Q_PROPERTY(qreal cornerRadius MEMBER cornerRadius_ NOTIFY appearanceChanged)
  Q_PROPERTY(bool ellipse MEMBER ellipse_ NOTIFY appearanceChanged)
  Q_PROPERTY(qreal reach READ reach NOTIFY appearanceChanged)

 public:
  // The shadow as drawn pieces: the image that is made and, for each piece, where it comes from in that
  // image and where it goes in the whole shadow, both in device pixels.
  struct Pieces {
    struct Piece {
      QRect source;
      QRect target;
    };
    QSize whole;
    QImage image;
    std::vector<Piece> pieces;
  };

  explicit SoftShadow(QQuickItem* parent = nullptr);

  qreal reach() const;
  // The shadow at ratio device pixels per point, in pieces; none when there is nothing to draw.
  Pieces pieces(qreal ratio) const;
  // The same shadow painted whole into an image of its size in device pixels.
  QImage paintedWhole(qreal ratio) const;

 signals:
  void appearanceChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  // Paints the shadow of an item of size (in points) into image, whose pixels are ratio per point.
  void paintInto(QImage& image, QSizeF size, qreal ratio) const;
  void changed();

  QColor color_ = QColor(0, 0, 0, 0);
  qreal blurRadius_ = 0;
  qreal offsetX_ = 0;
  qreal offsetY_ = 0;
  qreal cornerRadius_ = 0;
  bool ellipse_ = false;
  // Something changed since the shadow shown was made.
  bool stale_ = true;
};

}  // namespace korvanite
