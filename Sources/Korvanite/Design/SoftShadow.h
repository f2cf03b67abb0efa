// A drop shadow or blurred shape behind another item: a rounded rectangle (or ellipse) of the item's
// size less its reach, blurred by blurRadius and moved by the offset. Placed with
// anchors.fill: target and anchors.margins: -reach.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QQuickPaintedItem>

namespace korvanite {

class SoftShadow : public QQuickPaintedItem {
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
  explicit SoftShadow(QQuickItem* parent = nullptr);

  qreal reach() const;
  void paint(QPainter* painter) override;

 signals:
  void appearanceChanged();

 private:
  QColor color_ = QColor(0, 0, 0, 0);
  qreal blurRadius_ = 0;
  qreal offsetX_ = 0;
  qreal offsetY_ = 0;
  qreal cornerRadius_ = 0;
  bool ellipse_ = false;
};

}  // namespace korvanite
