#include "Platform/WindowSystem/WindowBackgroundFollower.h"

#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QQuickWindow>

#include "Platform/WindowSystem/WindowBackground.h"

namespace korvanite::platform {

void WindowBackgroundFollower::install() {
  if (!qGuiApp ||
      qGuiApp->findChild<WindowBackgroundFollower*>(QString(), Qt::FindDirectChildrenOnly) != nullptr) {
    return;
  }
  new WindowBackgroundFollower(qGuiApp);
}

WindowBackgroundFollower::WindowBackgroundFollower(QObject* application) : QObject(application) {
  application->installEventFilter(this);
  for (QWindow* window : QGuiApplication::allWindows()) {
    auto* quick = qobject_cast<QQuickWindow*>(window);
    if (quick && quick->handle()) {
      follow(*quick);
    }
  }
}

bool WindowBackgroundFollower::eventFilter(QObject* watched, QEvent* event) {
  // The application's filter sees every event of the main thread: the kind of event is looked at first.
  if (event->type() == QEvent::PlatformSurface &&
      static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
          QPlatformSurfaceEvent::SurfaceCreated) {
    if (auto* window = qobject_cast<QQuickWindow*>(watched)) {
      follow(*window);
    }
  }
  return false;
}

void WindowBackgroundFollower::follow(QQuickWindow& window) {
  setWindowBackground(window, window.color());
  // A window whose native window is made again is followed once.
  connect(&window, &QQuickWindow::colorChanged, this, &WindowBackgroundFollower::colourChanged,
          Qt::UniqueConnection);
}

void WindowBackgroundFollower::colourChanged(const QColor& colour) {
  // A window without its native window yet gets its colour when that is made.
  auto* window = qobject_cast<QQuickWindow*>(sender());
  if (window && window->handle()) {
    setWindowBackground(*window, colour);
  }
}

}  // namespace korvanite::platform
