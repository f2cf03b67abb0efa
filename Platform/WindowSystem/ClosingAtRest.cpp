#include "Platform/WindowSystem/ClosingAtRest.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <algorithm>

#include "Platform/WindowSystem/WindowsAtRest.h"

namespace korvanite::platform {

ClosingAtRest::ClosingAtRest(std::chrono::milliseconds bound) : bound_(bound) {
  QCoreApplication::instance()->installEventFilter(this);
}

ClosingAtRest::~ClosingAtRest() {
  if (auto* application = QCoreApplication::instance()) {
    application->removeEventFilter(this);
  }
}

bool ClosingAtRest::held(const QObject* window) const {
  return std::find(held_.begin(), held_.end(), window) != held_.end();
}

bool ClosingAtRest::eventFilter(QObject* watched, QEvent* event) {
  if (!watched->isWindowType() || watched == passing_) {
    return false;
  }
  auto* window = static_cast<QWindow*>(watched);
  switch (event->type()) {
    case QEvent::Close:
      if (held(window)) {
        event->accept();
        return true;
      }
      // A widget's window closes through its widget, which may refuse or delete it.
      if (!window->isTopLevel() || !window->isExposed() || window->inherits("QWidgetWindow")) {
        return false;
      }
      std::erase(held_, nullptr);
      held_.emplace_back(window);
      window->requestUpdate();
      QTimer::singleShot(bound_, this, [this, guarded = QPointer<QWindow>(window)] {
        if (guarded) {
          release(guarded);
        }
      });
      // Taken: a close asked for in code tells its caller the window closes.
      event->accept();
      return true;
    case QEvent::UpdateRequest:
      if (held(window)) {
        release(window);
        return true;
      }
      return false;
    case QEvent::Expose:
      if (held(window) && !window->isExposed()) {
        // No frame comes for a window that is not shown.
        release(window);
      }
      return held(window);
    case QEvent::Paint:
      return held(window);
    default:
      return false;
  }
}

void ClosingAtRest::release(QWindow* window) {
  if (!held(window)) {
    return;
  }
  QTimer::singleShot(WindowsAtRest::callbackLeft, this,
                     [this, guarded = QPointer<QWindow>(window)] { closeNow(guarded); });
}

void ClosingAtRest::closeNow(const QPointer<QWindow>& window) {
  if (!window || !held(window)) {
    return;
  }
  std::erase(held_, window);
  passing_ = window;
  window->close();
  passing_ = nullptr;
}

}  // namespace korvanite::platform
