#include "Platform/WindowSystem/ClosingAtRest.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "Platform/WindowSystem/WindowsAtRest.h"

namespace korvanite::platform {

namespace {

// The hold of the program, while there is one: the window module reaches it through the static calls.
ClosingAtRest* current = nullptr;

// The popups open on the window, and on those: Qt's Wayland client takes their surfaces down with the
// window's own.
std::vector<QWindow*> popupsOn(const QWindow& window) {
  std::vector<QWindow*> popups;
  for (QWindow* each : QGuiApplication::allWindows()) {
    if ((each->type() != Qt::Popup && each->type() != Qt::ToolTip) || !each->isVisible() || !each->handle()) {
      continue;
    }
    for (const QWindow* parent = each->transientParent(); parent; parent = parent->transientParent()) {
      if (parent == &window) {
        popups.push_back(each);
        break;
      }
    }
  }
  return popups;
}

}  // namespace

ClosingAtRest::ClosingAtRest(std::chrono::milliseconds bound, FrameWait frameWait)
    : bound_(bound), frameWait_(std::move(frameWait)) {
  QCoreApplication::instance()->installEventFilter(this);
  current = this;
  for (QWindow* window : QGuiApplication::allWindows()) {
    if (window->handle()) {
      follow(*window);
    }
  }
}

ClosingAtRest::~ClosingAtRest() {
  if (current == this) {
    current = nullptr;
  }
  if (auto* application = QCoreApplication::instance()) {
    application->removeEventFilter(this);
  }
  // Taken out first: a window deleted here may ask for the ending of another, which then happens at once.
  const std::vector<Held> left = std::exchange(held_, {});
}

void ClosingAtRest::hide(QWindow& window, std::function<void()> then) {
  if (ClosingAtRest* self = current) {
    if (Held* held = self->find(&window)) {
      if (held->ending != Ending::dispose) {
        held->then = std::move(then);
      }
      return;
    }
    if (holds(window)) {
      self->hold(window, Ending::hide).then = std::move(then);
      return;
    }
  }
  window.hide();
  if (then) {
    then();
  }
}

void ClosingAtRest::dispose(std::unique_ptr<QWindow> window) {
  if (!window) {
    return;
  }
  if (ClosingAtRest* self = current) {
    Held* held = self->find(window.get());
    if (!held && holds(*window)) {
      held = &self->hold(*window, Ending::dispose);
    }
    if (held) {
      held->ending = Ending::dispose;
      held->owned = std::move(window);
      held->then = nullptr;
      return;
    }
  }
  window->close();
}

void ClosingAtRest::show(QWindow& window) {
  if (ClosingAtRest* self = current) {
    self->keep(window);
  }
  window.show();
}

bool ClosingAtRest::holds(const QWindow& window) {
  // A widget's window closes through its widget, which may refuse or delete it; its ending waits as it
  // reaches the window system. A window that is not shown, or has no native window yet, has no frame in
  // flight; one that is shown may have one whatever Qt says of its exposure.
  return window.isTopLevel() && window.isVisible() && window.handle() != nullptr &&
         !window.inherits("QWidgetWindow");
}

ClosingAtRest::Held* ClosingAtRest::find(const QObject* window) {
  const auto found =
      std::find_if(held_.begin(), held_.end(), [window](const Held& held) { return held.window == window; });
  return found == held_.end() ? nullptr : &*found;
}

ClosingAtRest::Held& ClosingAtRest::hold(QWindow& window, Ending ending) {
  std::erase_if(held_, [](const Held& held) { return !held.window; });
  const std::uint64_t serial = nextSerial_++;
  Held& held = held_.emplace_back(Held{
      &window, ending, serial, nullptr, {}, window.isExposed(), std::chrono::steady_clock::now() + bound_});
  window.requestUpdate();
  QTimer::singleShot(bound_, this, [this, serial] { release(serial); });
  return held;
}

bool ClosingAtRest::eventFilter(QObject* watched, QEvent* event) {
  if (!watched->isWindowType() || watched == passing_) {
    return false;
  }
  switch (event->type()) {
    case QEvent::Close:
    case QEvent::UpdateRequest:
    case QEvent::Expose:
    case QEvent::Paint:
      break;
    case QEvent::PlatformSurface:
      if (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
          QPlatformSurfaceEvent::SurfaceCreated) {
        follow(*static_cast<QWindow*>(watched));
      }
      return false;
    default:
      return false;
  }
  auto* window = static_cast<QWindow*>(watched);
  Held* held = find(window);
  switch (event->type()) {
    case QEvent::Close:
      if (held) {
        held->ending = std::max(held->ending, Ending::close);
      } else if (holds(*window)) {
        hold(*window, Ending::close);
      } else {
        return false;
      }
      // Taken: a close asked for in code tells its caller the window closes.
      event->accept();
      return true;
    case QEvent::UpdateRequest:
      if (held) {
        settled(*held);
        return true;
      }
      return false;
    case QEvent::Expose:
      if (held) {
        // Shown again after Qt had given up waiting for its frame: the frame's callback came.
        const bool exposed = window->isExposed();
        const bool shownAgain = exposed && !held->exposed;
        held->exposed = exposed;
        if (shownAgain) {
          settled(*held);
        }
      }
      return held != nullptr;
    case QEvent::Paint:
      return held != nullptr;
    default:
      return false;
  }
}

void ClosingAtRest::settled(Held& held) {
  // Qt hands an update out as a callback came, even where the window has asked for a frame again since:
  // only its Wayland client knows whether one is in flight. One that is waits for its own callback.
  if (!frameWait_(*held.window, std::chrono::milliseconds(0))) {
    held.window->requestUpdate();
    return;
  }
  release(held.serial);
}

void ClosingAtRest::release(std::uint64_t serial) {
  QTimer::singleShot(WindowsAtRest::callbackLeft, this, [this, serial] { end(serial); });
}

void ClosingAtRest::end(std::uint64_t serial) {
  const auto found =
      std::find_if(held_.begin(), held_.end(), [serial](const Held& held) { return held.serial == serial; });
  if (found == held_.end()) {
    return;
  }
  Held held = std::move(*found);
  held_.erase(found);
  if (!held.window) {
    return;
  }
  QWindow* const endingBefore = std::exchange(ending_, held.window.data());
  const auto deadlineBefore = std::exchange(endingDeadline_, held.deadline);
  if (held.ending == Ending::hide) {
    held.window->hide();
  } else {
    QWindow* const before = std::exchange(passing_, held.window.data());
    held.window->close();
    passing_ = before;
  }
  ending_ = endingBefore;
  endingDeadline_ = deadlineBefore;
  // Deleted as the close has gone through: the frame thread is done with it.
  held.owned.reset();
  if (held.then && held.window) {
    held.then();
  }
}

void ClosingAtRest::keep(QWindow& window) {
  Held* held = find(&window);
  // A window thrown away is the hold's alone: nothing shows it again.
  if (!held || held->ending == Ending::dispose) {
    return;
  }
  std::function<void()> then = std::move(held->then);
  std::erase_if(held_, [&window](const Held& each) { return each.window == &window; });
  // It drew nothing while its ending waited.
  window.requestUpdate();
  if (then) {
    // After the show that keeps it, as a hide that went through runs it after the hide.
    QMetaObject::invokeMethod(&window, std::move(then), Qt::QueuedConnection);
  }
}

void ClosingAtRest::follow(QWindow& window) {
  connect(&window, &QWindow::visibleChanged, this, &ClosingAtRest::nativeEnding, Qt::UniqueConnection);
}

void ClosingAtRest::nativeEnding(bool visible) {
  auto* window = qobject_cast<QWindow*>(sender());
  if (visible || window == nullptr || window->handle() == nullptr) {
    return;
  }
  // A window whose held ending goes on waits for what is left of its hold's bound.
  const auto deadline = window == ending_ ? endingDeadline_ : std::chrono::steady_clock::now() + bound_;
  const auto left = [&deadline] {
    return std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(
                                                      deadline - std::chrono::steady_clock::now()));
  };
  frameWait_(*window, left());
  for (QWindow* popup : popupsOn(*window)) {
    frameWait_(*popup, left());
  }
}

}  // namespace korvanite::platform
