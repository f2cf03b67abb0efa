/*
 * Tracks keyboard versus pointer use through an application-wide event filter installed on
 * construction, flipping ringsShown on key and press events. The static key tests do not depend on
 * that state.
 */
#include "Sources/Korvanite/WindowModule/Design/Types/KeyboardFocus.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

namespace korvanite {

namespace {

// Shift and the keypad flag say nothing about intent; any other modifier makes a shortcut.
bool plainModifiers(int modifiers) {
  // Only the keypad flag is masked off, since keypad Enter carries it; any other bit, Shift
  // included, makes the key count as modified.
  return (modifiers & ~int(Qt::KeypadModifier)) == Qt::NoModifier;
}

}  // namespace

KeyboardFocus::KeyboardFocus(QObject* parent) : QObject(parent) {
  // Without an application instance no filter is installed, and ringsShown stays false.
  if (auto* application = QCoreApplication::instance()) {
    application->installEventFilter(this);
  }
}

bool KeyboardFocus::activates(int key, int modifiers, bool autoRepeat) {
  if (autoRepeat || !plainModifiers(modifiers)) {
    return false;
  }
  return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
}

bool KeyboardFocus::claimsReturn(int key, int modifiers) {
  return plainModifiers(modifiers) && (key == Qt::Key_Return || key == Qt::Key_Enter);
}

bool KeyboardFocus::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      // A modifier alone steers nothing.
      if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta) {
        setRingsShown(true);
      }
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
      setRingsShown(false);
      break;
    default:
      break;
  }
  // The filter only observes; each event still reaches its target.
  return QObject::eventFilter(watched, event);
}

void KeyboardFocus::setRingsShown(bool shown) {
  if (ringsShown_ != shown) {
    ringsShown_ = shown;
    emit ringsShownChanged();
  }
}

}  // namespace korvanite
