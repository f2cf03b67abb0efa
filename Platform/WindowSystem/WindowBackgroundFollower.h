// Every Qt Quick window of the program shows its colour from the instant the window system maps it, never
// what lay on the screen there: the colour goes into the window system as the window's background
// (WindowBackground.h) the moment its native window is made, and again at every change of it. One object
// on the application sees the native windows of all windows as they are made, whoever makes them, so that
// no window has to ask for it. Main thread only.
#pragma once

#include <QColor>
#include <QObject>

class QQuickWindow;

namespace korvanite::platform {

class WindowBackgroundFollower final : public QObject {
  Q_OBJECT

 public:
  // Follows the windows that have a native window now and every one made from now on. Once per
  // application: later calls find the follower there and do nothing. Without a QGuiApplication there
  // are no windows to follow.
  static void install();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit WindowBackgroundFollower(QObject* application);
  void follow(QQuickWindow& window);
  void colourChanged(const QColor& colour);
};

}  // namespace korvanite::platform
