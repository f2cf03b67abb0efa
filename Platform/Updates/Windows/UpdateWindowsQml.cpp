/*
 * Builds the QML update windows on demand and keeps one on screen at a time. A single lazily made
 * engine carries the prompt as the context property updatePrompt. Showing another file replaces
 * the window, and a hidden "update available" window counts as the choice "later".
 */
#include "Platform/Updates/Windows/UpdateWindowsQml.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QScreen>

#include "Platform/Log/Logger.h"
#include "Platform/WindowSystem/ClosingAtRest.h"

namespace korvanite::platform {

UpdateWindowsQml::UpdateWindowsQml(std::optional<EngineUi> ui) : ui_(ui) {}

UpdateWindowsQml::~UpdateWindowsQml() {
  // The window goes before the engine that built it.
  window_.reset();
  engine_.reset();
}

void UpdateWindowsQml::showUpdateAvailable(const UpdateOfferText& offer,
                                           std::function<void(UpdateChoice)> choose) {
  prompt_.setOffer(QString::fromStdString(offer.displayVersion), QString::fromStdString(offer.runningVersion),
                   QString::fromStdString(offer.releaseNotes));
  prompt_.setChoiceHandler(std::move(choose));
  present("UpdateAvailableWindow.qml");
}

void UpdateWindowsQml::showInstalling(const std::string& displayVersion) {
  // Cleared so that hiding the previous window, or closing this one, sends no choice while the
  // update installs.
  prompt_.setChoiceHandler(nullptr);
  // Keeps the running version and notes from the earlier offer; only the version shown changes.
  prompt_.setOffer(QString::fromStdString(displayVersion), prompt_.currentVersion(), prompt_.releaseNotes());
  present("UpdateInstallingWindow.qml");
}

void UpdateWindowsQml::close() {
  prompt_.setChoiceHandler(nullptr);
  if (window_) {
    // Disconnected first, so its hiding does not come back as a choice.
    disconnect(window_.get(), nullptr, this, nullptr);
    // On Wayland it goes once its last frame was taken.
    ClosingAtRest::dispose(std::move(window_));
  }
  shownFile_.clear();
}

void UpdateWindowsQml::present(const char* file) {
  // The same file already on screen is only shown and raised again; it is not rebuilt.
  if (!window_ || shownFile_ != QLatin1String(file)) {
    if (!engine_) {
      engine_ = std::make_unique<QQmlEngine>();
      if (ui_) {
        ui_->attachTo(*engine_);
      }
      engine_->addImportPath("qrc:/qt/qml");
      engine_->rootContext()->setContextProperty("updatePrompt", &prompt_);
    }
    QQmlComponent component(engine_.get(), QUrl(QStringLiteral("qrc:/qt/qml/Korvanite/Updates/") + file));
    std::unique_ptr<QObject> object(component.create());
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    if (!window) {
      appLogger("SoftwareUpdate")
          .fault("The update window cannot be built: " + component.errorString().toStdString());
      // The previous window, if any, stays as it was.
      return;
    }
    object.release();
    // The new window is built before the old one is let go, so a failed build does not leave the
    // screen empty.
    if (window_) {
      disconnect(window_.get(), nullptr, this, nullptr);
      ClosingAtRest::dispose(std::move(window_));
    }
    window_.reset(window);
    shownFile_ = QLatin1String(file);
    // Closing the "update available" window is the same as choosing later.
    connect(window, &QQuickWindow::visibleChanged, this, [this](bool visible) {
      if (!visible) {
        // Ignored by the prompt when no handler is set, as in the installing window.
        prompt_.choose(1);
      }
    });
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame(QPoint(), window->size());
      // Centers the window in the primary screen's available area, leaving out panels.
      frame.moveCenter(screen->availableGeometry().center());
      window->setPosition(frame.topLeft());
    }
  }
  // Shown again while it closes, it stays.
  ClosingAtRest::show(*window_);
  window_->raise();
  window_->requestActivate();
}

}  // namespace korvanite::platform
