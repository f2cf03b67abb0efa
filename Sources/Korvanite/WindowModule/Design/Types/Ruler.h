// The plate of the ruler picker: a tinted, slightly recessed plate with fine tick marks along both
// edges and one dot per choice.
#pragma once

#include <QtQml/qqmlregistration.h>

#include "Sources/Korvanite/WindowModule/Design/Types/ShownPaintedItem.h"

namespace korvanite {

class Ruler : public ShownPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int detents MEMBER detents_ NOTIFY appearanceChanged)
  Q_PROPERTY(bool isDark MEMBER isDark_ NOTIFY appearanceChanged)

 public:
  explicit Ruler(QQuickItem* parent = nullptr);

  void paint(QPainter* painter) override;

 signals:
  void appearanceChanged();

 private:
  void paintPlate(QPainter& painter) const;
  void paintMarks(QPainter& painter, qreal canvasWidth, qreal canvasHeight) const;

  int detents_ = 0;
  bool isDark_ = false;
};

}  // namespace korvanite
