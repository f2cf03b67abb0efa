// A shipped symbol as an item, tinted with a palette colour.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QString>

#include "Sources/Korvanite/WindowModule/Design/Types/ShownPaintedItem.h"

namespace korvanite {

class SymbolImage : public ShownPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString name MEMBER name_ NOTIFY appearanceChanged)
  Q_PROPERTY(QColor color MEMBER color_ NOTIFY appearanceChanged)

 public:
  explicit SymbolImage(QQuickItem* parent = nullptr);

  void paint(QPainter* painter) override;

 signals:
  void appearanceChanged();

 private:
  QString name_;
  QColor color_ = Qt::black;
};

}  // namespace korvanite
