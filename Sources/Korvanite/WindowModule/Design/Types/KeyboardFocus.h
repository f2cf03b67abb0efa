// Whether focus rings are drawn: after a key press the person is steering with the keyboard and the
// focused control shows its ring; a pointer press hides the rings again until the next key. It also
// says which keys act on a focused control (Space, Return and keypad Enter, unmodified, not held).
// One instance per QML engine; it watches the input of the whole application.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>

class QEvent;

namespace korvanite {

class KeyboardFocus : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool ringsShown READ ringsShown NOTIFY ringsShownChanged)

 public:
  explicit KeyboardFocus(QObject* parent = nullptr);

  bool ringsShown() const { return ringsShown_; }

  // True for a key press that acts on the focused control.
  Q_INVOKABLE static bool activates(int key, int modifiers, bool autoRepeat);
  // True for Return and keypad Enter without modifiers: a focused control that acts on them claims
  // them before a window shortcut on the same key (the setup assistant's default button).
  Q_INVOKABLE static bool claimsReturn(int key, int modifiers);

 signals:
  void ringsShownChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setRingsShown(bool shown);

  bool ringsShown_ = false;
};

}  // namespace korvanite
