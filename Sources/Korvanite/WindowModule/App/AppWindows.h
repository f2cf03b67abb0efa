// The application's windows: the setup assistant (built anew at every opening, so that it starts at its
// first step), the settings (built once and shown again), and, opened once at launch, the
// interface-preview window or the native-control window with its menu launcher. Each hosts its page
// inside the common surface, is titled with the public product name and is kept reachable on its
// screen. Closing a window hides it; the application goes on in the status menu. They live in the window
// module, which the program loads the first time a window is needed (WindowModule). Main thread only.
#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/UiEnvironment/EngineUi.h"
#include "Sources/Korvanite/Program/Model/AppModel.h"
#include "Sources/Korvanite/Program/Shell/WindowModule.h"
#include "Sources/Korvanite/WindowModule/App/PreviewControls.h"

namespace korvanite {

class AppWindows : public QObject, public WindowModule {
  Q_OBJECT

 public:
  // arguments: the process's, which say whether the interface preview shows the settings in a window of
  // their own; ui: the environment and haptics the windows' views follow.
  AppWindows(AppModel& model, std::vector<std::string> arguments, platform::EngineUi ui,
             QObject* parent = nullptr);
  ~AppWindows() override;

  void openSetup() override;
  // In the interface preview the settings show as a page of the preview window, unless the arguments
  // ask for their own window.
  void openSettings() override;
  // Both need the status menu; without one nothing opens. The native-control window is titled in the
  // interface's language while it stands only in place of the status item; once the launch argument has
  // asked for it, it keeps the argument's fixed German title, "<public name> · Displaysteuerung".
  void openPreview(QMenu* menu) override;
  void openNativeControl(QMenu* menu, bool inPlaceOfStatusItem) override;
  void openStatusMenu(QMenu* menu) override;
  void setStatusItemShown(bool shown) override;
  void screenParametersChanged() override;
  bool prepare(std::function<void()> next) override;
  // Shrinks and centres a window that is not wholly inside its screen's usable area.
  static void fit(QWindow& window);

  // Everything prepare() gets ready is there: the engine, the compiled component and the fonts.
  bool isPrepared() const { return prepared_; }
  // The settings and setup windows' component, once getting ready or a window has begun it.
  const QQmlComponent* windowComponent() const { return shellWindow_.get(); }
  QQuickWindow* setupWindow() const { return setupWindow_.get(); }
  QQuickWindow* settingsWindow() const { return settingsWindow_.get(); }
  // The interface-preview or the native-control window.
  QQuickWindow* previewWindow() const { return previewWindow_.get(); }

 private:
  std::unique_ptr<QQuickWindow> makeWindow(const QString& file, const QVariantMap& properties,
                                           std::optional<QSize> size, QMenu* menu = nullptr);
  QQmlEngine& engine();
  // The settings and setup windows' component, compiled at once where getting ready has not finished it.
  QQmlComponent& shellWindow();
  // Built and laid out at its fitted size, centred, not shown.
  std::unique_ptr<QQuickWindow> makeSettingsWindow();
  static void present(QQuickWindow& window);
  // The window that was there goes once its last frame was taken (on Wayland), and next takes its place.
  static void replace(std::unique_ptr<QQuickWindow>& window, std::unique_ptr<QQuickWindow> next);
  // On the primary screen's usable area.
  static void centre(QWindow& window);

  AppModel& model_;
  bool settingsInOwnWindow_;
  platform::EngineUi ui_;
  // Made with the first window: the program starts faster without it.
  std::unique_ptr<QQmlEngine> engine_;
  // The settings and setup windows' component, compiled once.
  std::unique_ptr<QQmlComponent> shellWindow_;
  bool fontsLoaded_ = false;
  bool prepared_ = false;
  std::unique_ptr<QQuickWindow> setupWindow_;
  std::unique_ptr<QQuickWindow> settingsWindow_;
  std::unique_ptr<QQuickWindow> previewWindow_;
  // Why the native-control window is asked for: the launch argument, the status item that shows nowhere,
  // or a panel that draws no menus and asks for the program's.
  enum class NativeControlReason { launchArgument, inPlaceOfStatusItem, askedFromPanel };
  void showNativeControl(QMenu* menu, NativeControlReason reason);
  // The native-control window shown with the status menu open below its button.
  void showStatusMenu(QMenu* menu);

  // The preview window is the native-control window: open, asked for only in place of the status item
  // (it closes once the item shows), asked for by the launch argument (its fixed title).
  bool nativeControlOpen_ = false;
  bool nativeControlInPlace_ = false;
  bool nativeControlByArgument_ = false;
  bool statusItemShown_ = true;
  std::unique_ptr<PreviewControls> previewControls_;
};

// The window module as a program that links it in offers it; the module file's root object is one.
class AppWindowsFactory : public WindowModuleFactory {
 public:
  // Every window made from now on, by whichever part of the module, shows its background from the instant
  // it is mapped.
  AppWindowsFactory();

  std::unique_ptr<WindowModule> makeWindows(AppModel& model, std::vector<std::string> arguments,
                                            platform::EngineUi ui) override;
  std::unique_ptr<platform::UpdateWindows> makeUpdateWindows(platform::EngineUi ui) override;
};

}  // namespace korvanite
