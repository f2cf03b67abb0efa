#include "Platform/UiEnvironment/WindowActivation.h"

#include <qpa/qplatformnativeinterface.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>

#include "Platform/UiEnvironment/WindowSystem.h"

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
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
      // Read as the window gets it from the compositor; the same press reaches the widgets after it.
      if (event->spontaneous() && watched->isWindowType()) {
        lastPress_ = Press{currentSerial(), currentSeat(), static_cast<QWindow*>(watched)};
      }
      break;
    case QEvent::Expose:
      if (watched == target_) {
        handInWhenReady();
      }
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
  if (!protocol_) {
    return;
  }
  // Without a press noted (the notes began after it), the event being handled is the newest one.
  const Press press =
      lastPress_.value_or(Press{currentSerial(), currentSeat(), QGuiApplication::focusWindow()});
  chosenAt_ = std::chrono::steady_clock::now();
  target_ = nullptr;
  protocol_->requestToken({press.seat, press.serial, surfaceThatGot(press.window)},
                          [this] { handInWhenReady(); });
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
  handInWhenReady();
  return true;
}

void WindowActivation::handInWhenReady() {
  // A surface that has not been mapped yet cannot be activated: its first expose hands the token in.
  if (target_ && target_->isExposed() && protocol_->activate(surfaceOf(target_))) {
    target_ = nullptr;
  }
}

}  // namespace korvanite::platform
