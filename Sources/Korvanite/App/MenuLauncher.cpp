/*
 * Holds a QMenu handed in from QML, where any other object becomes null, and pops it up at a
 * global point on request.
 */
#include "Sources/Korvanite/App/MenuLauncher.h"

#include <QTimer>

namespace korvanite {

MenuLauncher::MenuLauncher(QObject* parent) : QObject(parent) {}

void MenuLauncher::setMenu(QObject* menu) {
  auto* asMenu = qobject_cast<QMenu*>(menu);
  if (asMenu == menu_) {
    return;
  }
  menu_ = asMenu;
  emit menuChanged();
}

void MenuLauncher::openMenu(QPointF globalPoint) {
  // The popup waits for the next event-loop turn and checks the menu again then.
  QTimer::singleShot(0, this, [this, point = globalPoint.toPoint()] {
    if (menu_) {
      menu_->popup(point);
    }
  });
}

}  // namespace korvanite
