#include "Platform/WindowSystem/WindowsAtRest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QThread>
#include <algorithm>

namespace korvanite::platform {

WindowsAtRest::WindowsAtRest(std::chrono::milliseconds bound) {
  QCoreApplication::instance()->installEventFilter(this);
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    if (window->isExposed()) {
      waiting_.emplace_back(window);
      window->requestUpdate();
    }
  }
  const auto stillWaiting = [this] {
    std::erase_if(waiting_, [](const QPointer<QWindow>& window) { return !window || !window->isExposed(); });
    return !waiting_.empty();
  };
  QElapsedTimer elapsed;
  elapsed.start();
  while (stillWaiting() && elapsed.elapsed() < bound.count()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  }
  settled_ = waiting_.empty();
  QThread::msleep(static_cast<unsigned long>(callbackLeft.count()));
  QCoreApplication::processEvents();
}

WindowsAtRest::~WindowsAtRest() {
  if (auto* application = QCoreApplication::instance()) {
    application->removeEventFilter(this);
  }
}

bool WindowsAtRest::eventFilter(QObject* watched, QEvent* event) {
  if (!watched->isWindowType()) {
    return false;
  }
  switch (event->type()) {
    case QEvent::UpdateRequest:
      std::erase_if(waiting_, [watched](const QPointer<QWindow>& window) { return window == watched; });
      return true;
    case QEvent::Expose:
    case QEvent::Paint:
      return true;
    default:
      return false;
  }
}

}  // namespace korvanite::platform
