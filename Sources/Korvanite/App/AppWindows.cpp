/*
 * Builds the application's QML windows on demand from one shared engine, which is made with the
 * first window and exposes the model as "appModel". makeWindow loads the shell component with a
 * page property, sizes the window and centres it on the primary screen. present restores a
 * minimised window, shows it, fits it to its screen, then raises and activates it. The setup
 * window is rebuilt on every opening, while the settings window is built once and shown again.
 */
#include "Sources/Korvanite/App/AppWindows.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QScreen>

#include "Platform/Log/Logger.h"
#include "Sources/AppServices/WindowContentSizing.h"

namespace korvanite {

namespace {

const platform::Logger& logger() {
  static const platform::Logger instance("io.korvanite.Korvanite", "windows");
  return instance;
}

}  // namespace

AppWindows::AppWindows(AppModel& model, QObject* parent) : QObject(parent), model_(model) {}

// The windows are released before the engine whose component made them.
AppWindows::~AppWindows() {
  setupWindow_.reset();
  settingsWindow_.reset();
  engine_.reset();
}

std::unique_ptr<QQuickWindow> AppWindows::makeWindow(const QString& page, QSize size) {
  if (!engine_) {
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath("qrc:/qt/qml");
    engine_->rootContext()->setContextProperty("appModel", &model_);
  }
  QQmlComponent component(engine_.get(), QUrl("qrc:/qt/qml/Korvanite/App/App/qml/ShellWindow.qml"));
  if (!component.isReady()) {
    logger().fault("The window cannot be built: " + component.errorString().toStdString());
    return nullptr;
  }
  // The caller owns the created object; the unique_ptr deletes it if it is not a QQuickWindow, and
  // ownership is handed on only after the cast succeeds.
  std::unique_ptr<QObject> object(component.createWithInitialProperties({{"page", page}}));
  auto* window = qobject_cast<QQuickWindow*>(object.get());
  if (!window) {
    logger().fault("The window cannot be built: " + component.errorString().toStdString());
    return nullptr;
  }
  object.release();
  window->resize(size);
  // Centring moves the frame's middle to the centre of the usable area: a 640×720 frame around
  // (960, 540) starts near (640, 180). With no primary screen, the position is left alone.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(), size);
    frame.moveCenter(screen->availableGeometry().center());
    window->setPosition(frame.topLeft());
  }
  return std::unique_ptr<QQuickWindow>(window);
}

void AppWindows::present(QQuickWindow& window) {
  if (window.windowStates() & Qt::WindowMinimized) {
    window.setWindowStates(window.windowStates() & ~Qt::WindowMinimized);
  }
  window.show();
  fit(window);
  window.raise();
  window.requestActivate();
}

void AppWindows::openSetup() {
  // A new window every time, so that the assistant starts at its first step.
  if (setupWindow_) {
    setupWindow_->close();
    setupWindow_.reset();
  }
  setupWindow_ = makeWindow("setup", {640, 720});
  if (setupWindow_) {
    present(*setupWindow_);
  }
}

void AppWindows::openSettings() {
  if (!settingsWindow_) {
    settingsWindow_ = makeWindow("settings", {640, 640});
    if (!settingsWindow_) {
      return;
    }
    // Neither minimised nor maximised: its height follows its content.
    settingsWindow_->setFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                              Qt::CustomizeWindowHint);
  }
  present(*settingsWindow_);
}

// Uses the primary screen when the window has none. An already reachable frame is left alone;
// otherwise the frame margins are taken off the target, because setGeometry sets the content area
// without decorations.
void AppWindows::fit(QWindow& window) {
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  if (!screen) {
    return;
  }
  const QRectF frame = window.frameGeometry();
  const QRectF target = WindowContentSizing::reachable(frame, screen->availableGeometry());
  if (target != frame) {
    const QMargins margins = window.frameMargins();
    window.setGeometry(target.toRect().marginsRemoved(margins));
  }
}

}  // namespace korvanite
