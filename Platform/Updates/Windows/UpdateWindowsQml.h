// The engine's windows in QML with the design system: "update available" and "installing", one at a
// time, their texts from the application's translations in its current language.
#pragma once

#include <QQmlEngine>
#include <QQuickWindow>
#include <memory>
#include <optional>

#include "Platform/UiEnvironment/EngineUi.h"
#include "Platform/Updates/Engine/UpdateWindows.h"
#include "Platform/Updates/Windows/UpdatePrompt.h"

namespace korvanite::platform {

class UpdateWindowsQml final : public QObject, public UpdateWindows {
  Q_OBJECT

 public:
  // ui: the interface environment the windows follow; without one they cannot be built.
  explicit UpdateWindowsQml(std::optional<EngineUi> ui);
  ~UpdateWindowsQml() override;

  void showUpdateAvailable(const UpdateOfferText& offer, std::function<void(UpdateChoice)> choose) override;
  void showInstalling(const std::string& displayVersion) override;
  void close() override;

  // The window on screen, for tests that look at it.
  QQuickWindow* window() const { return window_.get(); }

 private:
  void present(const char* file);

  UpdatePrompt prompt_;
  std::optional<EngineUi> ui_;
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickWindow> window_;
  QString shownFile_;
};

}  // namespace korvanite::platform
