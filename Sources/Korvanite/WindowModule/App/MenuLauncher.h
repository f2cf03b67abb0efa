// Opens the application's status menu from inside a window, for looking at the menu and its switch row
// where no status item can be clicked. It opens the very menu of the status item, so every entry acts
// exactly as from there. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QMenu>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWindow>

namespace korvanite {

class MenuLauncher : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* menu READ menu WRITE setMenu NOTIFY menuChanged)

 public:
  explicit MenuLauncher(QObject* parent = nullptr);

  QObject* menu() const { return menu_.data(); }
  // Anything but a menu counts as none.
  void setMenu(QObject* menu);

  // Opens the menu at a point of the screen on the next turn of the main loop, after the pressed
  // button has finished with its own events, as a popup of the window (on Wayland a menu has no place but
  // relative to a window of the program); nothing without a menu, or once the window is gone. On Wayland
  // the menu opens as a plain popup of the window, which takes the window's keys and closes once the
  // window is pressed, left or hidden; the press that closes it presses nothing in the window.
  Q_INVOKABLE void openMenu(QPointF globalPoint, QWindow* window);

 signals:
  void menuChanged();

 private:
  // Held as a plain object, which stays safe to look at while a menu is being destroyed.
  QPointer<QObject> menu_;
};

}  // namespace korvanite
