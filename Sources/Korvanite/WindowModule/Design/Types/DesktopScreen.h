// The miniature desktop inside the device illustrations: wallpaper, two windows, menu bar and dock,
// laid out at the logical width 1376 / desktopScale and shrunk to the item's width, so a smaller scale
// shows more desktop. Decorative: hidden from assistive technologies.
#pragma once

#include <QtQml/qqmlregistration.h>

#include "Sources/Korvanite/WindowModule/Design/Types/ShownPaintedItem.h"

namespace korvanite {

class DesktopScreen : public ShownPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  // The animatable value: the illustration's scale (previewScale of the chosen size).
  Q_PROPERTY(qreal desktopScale READ desktopScale WRITE setDesktopScale NOTIFY desktopScaleChanged)
  // Panel width divided by panel height.
  Q_PROPERTY(qreal aspectRatio READ aspectRatio WRITE setAspectRatio NOTIFY aspectRatioChanged)
  // Corner radius of the clip the desktop is drawn in.
  Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged)
  Q_PROPERTY(qreal logicalWidth READ logicalWidth NOTIFY desktopScaleChanged)

 public:
  explicit DesktopScreen(QQuickItem* parent = nullptr);

  qreal desktopScale() const { return desktopScale_; }
  void setDesktopScale(qreal scale);
  qreal aspectRatio() const { return aspectRatio_; }
  void setAspectRatio(qreal ratio);
  qreal cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(qreal radius);

  // 1376 / desktopScale, where a scale below 0.1 counts as 0.1.
  qreal logicalWidth() const;

  void paint(QPainter* painter) override;

 signals:
  void desktopScaleChanged();
  void aspectRatioChanged();
  void cornerRadiusChanged();

 private:
  qreal desktopScale_ = 1.0;
  qreal aspectRatio_ = 4.0 / 3.0;
  qreal cornerRadius_ = 0;
};

}  // namespace korvanite
