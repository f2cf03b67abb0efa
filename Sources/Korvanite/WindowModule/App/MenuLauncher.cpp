#include "Sources/Korvanite/WindowModule/App/MenuLauncher.h"

#include <QTimer>

namespace korvanite {

MenuLauncher::MenuLauncher(QObject* parent) : QObject(parent) {}

void MenuLauncher::setMenu(QObject* menu) {
  QObject* asMenu = qobject_cast<QMenu*>(menu);
  if (asMenu == menu_.data()) {
    return;
  }
  menu_ = asMenu;
  emit menuChanged();
}

void MenuLauncher::openMenu(QPointF globalPoint) {
  QTimer::singleShot(0, this, [this, point = globalPoint.toPoint()] {
    if (auto* menu = qobject_cast<QMenu*>(menu_.data())) {
      menu->popup(point);
    }
  });
}

}  // namespace korvanite
