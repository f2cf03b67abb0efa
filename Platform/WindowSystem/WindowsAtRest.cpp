#include "Platform/WindowSystem/WindowsAtRest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QThread>
#include <algorithm>

namespace korvanite::platform {

WindowsAtRest::WindowsAtRest(std::chrono::milliseconds bound, FrameWait frameWait) {
  QCoreApplication::instance()->installEventFilter(this);
  // A shown window may have a frame in flight whatever Qt says of its exposure.
  std::vector<QPointer<QWindow>> shown;
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    if (window->isVisible() && window->handle()) {
      waiting_.push_back({window, window->isExposed()});
      shown.emplace_back(window);
      window->requestUpdate();
    }
  }
  const auto stillWaiting = [this] {
    std::erase_if(waiting_,
                  [](const Waiting& waiting) { return !waiting.window || !waiting.window->isVisible(); });
    return !waiting_.empty();
  };
  QElapsedTimer elapsed;
  elapsed.start();
  while (stillWaiting() && elapsed.elapsed() < bound.count()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  }
  // Qt hands an update out as a callback came even where the window has asked for a later frame since.
  bool nothingInFlight = true;
  for (const QPointer<QWindow>& window : shown) {
    if (window && window->isVisible()) {
      const auto left = std::max<qint64>(0, bound.count() - elapsed.elapsed());
      nothingInFlight = frameWait(*window, std::chrono::milliseconds(left)) && nothingInFlight;
    }
  }
  settled_ = waiting_.empty() && nothingInFlight;
  QThread::msleep(static_cast<unsigned long>(callbackLeft.count()));
  QCoreApplication::processEvents();
}

WindowsAtRest::~WindowsAtRest() {
  if (auto* application = QCoreApplication::instance()) {
    application->removeEventFilter(this);
  }
}

bool WindowsAtRest::eventFilter(QObject* watched, QEvent* event) {
  if (watched->isWidgetType()) {
    // A widget paints (and its window hands the compositor a frame) only on an update request of its own.
    return event->type() == QEvent::UpdateRequest;
  }
  if (!watched->isWindowType()) {
    return false;
  }
  switch (event->type()) {
    case QEvent::UpdateRequest:
      std::erase_if(waiting_, [watched](const Waiting& waiting) { return waiting.window == watched; });
      return true;
    case QEvent::Expose: {
      const bool exposed = static_cast<QWindow*>(watched)->isExposed();
      // Shown again after Qt had given up waiting for its frame: the frame's callback came.
      std::erase_if(waiting_, [watched, exposed](Waiting& waiting) {
        const bool came = waiting.window == watched && exposed && !waiting.exposed;
        if (waiting.window == watched) {
          waiting.exposed = exposed;
        }
        return came;
      });
      return true;
    }
    case QEvent::Paint:
      return true;
    default:
      return false;
  }
}

}  // namespace korvanite::platform
