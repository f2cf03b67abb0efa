#include "Platform/WindowSystem/WindowActivation.h"

#include <qpa/qplatformnativeinterface.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <algorithm>

#include "Platform/WindowSystem/WindowSystem.h"

namespace korvanite::platform {

namespace {

QPlatformNativeInterface* native() {
  return QGuiApplication::platformNativeInterface();
}

// Qt's connection's newest input serial: that of the event being handled, as long as no later one has
// been read meanwhile.
std::uint32_t currentSerial() {
  return static_cast<std::uint32_t>(
      reinterpret_cast<quintptr>(native()->nativeResourceForIntegration(QByteArrayLiteral("serial"))));
}

wl_seat* currentSeat() {
  return static_cast<wl_seat*>(native()->nativeResourceForIntegration(QByteArrayLiteral("wl_seat")));
}

// The window's surface while it is on the screen: a hidden window has none (Qt destroys it).
wl_surface* surfaceOf(QWindow* window) {
  if (!window || !window->handle() || !window->isVisible()) {
    return nullptr;
  }
  return static_cast<wl_surface*>(native()->nativeResourceForWindow(QByteArrayLiteral("surface"), window));
}

// The surface that got the press, or, once it is gone (a menu closes before its entry's action runs), that
// of the window it belonged to, else that of the window that has the focus. Compositors take a token only
// for a surface that holds the keyboard: a plain popup (a menu shown as a tool tip) never does, the window
// it belongs to keeps it, so that window asks in its place.
wl_surface* surfaceThatGot(QWindow* window) {
  for (QWindow* candidate = window; candidate; candidate = candidate->transientParent()) {
    if (candidate->type() == Qt::ToolTip) {
      continue;
    }
    if (wl_surface* surface = surfaceOf(candidate)) {
      return surface;
    }
  }
  return surfaceOf(QGuiApplication::focusWindow());
}

}  // namespace

WindowActivation::WindowActivation() : QObject(QCoreApplication::instance()) {
  tokenWait_.setSingleShot(true);
  tokenWait_.setInterval(tokenWait);
  connect(&tokenWait_, &QTimer::timeout, this, &WindowActivation::giveUp);
  QCoreApplication::instance()->installEventFilter(this);
}

// A child of the application: it ends before Qt's connection does.
WindowActivation::~WindowActivation() = default;

WindowActivation* WindowActivation::ofApplication() {
  static QPointer<WindowActivation> instance;
  if (!instance && qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && onWayland()) {
    instance = new WindowActivation();
  }
  return instance;
}

void WindowActivation::notePresses() {
  ofApplication();
}

void WindowActivation::choiceMade() {
  if (WindowActivation* activation = ofApplication()) {
    activation->choose();
  }
}

void WindowActivation::bringForward(QWindow& window) {
  window.raise();
  WindowActivation* activation = ofApplication();
  if (!activation || !activation->activateChosen(window)) {
    window.requestActivate();
  }
}

bool WindowActivation::eventFilter(QObject* watched, QEvent* event) {
  if (!watched->isWindowType()) {
    return false;
  }
  auto* window = static_cast<QWindow*>(watched);
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
      // Read as the window gets it from the compositor; the same press reaches the widgets after it.
      if (event->spontaneous()) {
        lastPress_ = Press{currentSerial(), currentSeat(), window};
      }
      break;
    case QEvent::Expose:
      exposed(*window);
      break;
    case QEvent::Hide:
      // Its surface is gone: shown again, it gets a new one, which the compositor maps anew.
      std::erase(mapped_, window);
      break;
    default:
      break;
  }
  return false;
}

void WindowActivation::choose() {
  if (!protocolAsked_) {
    protocolAsked_ = true;
    protocol_ = WaylandActivation::offeredOn(
        static_cast<wl_display*>(native()->nativeResourceForIntegration(QByteArrayLiteral("wl_display"))));
  }
  dropTarget();
  chosenAt_.reset();
  if (!protocol_) {
    return;
  }
  protocol_->forget();
  // Without a press noted (the notes began after it), Qt's own activation asks with the newest serial.
  if (!lastPress_) {
    return;
  }
  chosenAt_ = std::chrono::steady_clock::now();
  protocol_->requestToken({lastPress_->seat, lastPress_->serial, surfaceThatGot(lastPress_->window)},
                          [this](WaylandActivation::Outcome outcome) { ended(outcome); });
}

bool WindowActivation::activateChosen(QWindow& window) {
  if (!protocol_ || !chosenAt_) {
    return false;
  }
  const bool recent = std::chrono::steady_clock::now() - *chosenAt_ <= choiceLifetime;
  chosenAt_.reset();
  if (!recent) {
    protocol_->forget();
    return false;
  }
  target_ = &window;
  // A window hidden before its token is handed in has nothing to come forward with: its surface is gone.
  targetHidden_ = connect(&window, &QWindow::visibleChanged, this, [this](bool visible) {
    if (!visible) {
      protocol_->forget();
      dropTarget();
    }
  });
  // Started before the window is named: its token may go in at once, which ends the wait.
  tokenWait_.start();
  protocol_->handInFor(surfaceOf(&window), wasMapped(window));
  return true;
}

void WindowActivation::ended(WaylandActivation::Outcome outcome) {
  const QPointer<QWindow> window = target_;
  dropTarget();
  if (outcome == WaylandActivation::Outcome::refused) {
    // A window the choice brings forward later asks as Qt does.
    chosenAt_.reset();
    if (window) {
      window->requestActivate();
    }
  }
}

void WindowActivation::giveUp() {
  protocol_->forget();
  const QPointer<QWindow> window = target_;
  dropTarget();
  if (window) {
    window->requestActivate();
  }
}

void WindowActivation::exposed(QWindow& window) {
  if (!window.isExposed()) {
    return;
  }
  if (!wasMapped(window)) {
    std::erase(mapped_, nullptr);
    mapped_.emplace_back(&window);
  }
  if (&window == target_) {
    protocol_->handInFor(surfaceOf(&window), true);
  }
}

bool WindowActivation::wasMapped(const QWindow& window) const {
  return std::find(mapped_.begin(), mapped_.end(), &window) != mapped_.end();
}

void WindowActivation::dropTarget() {
  tokenWait_.stop();
  disconnect(targetHidden_);
  target_ = nullptr;
}

}  // namespace korvanite::platform
