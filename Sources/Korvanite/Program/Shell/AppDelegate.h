// The running application around its model: when launching has finished it shows the status item,
// installs the window openers, starts the model and the problem presentation, follows screen, locale,
// sleep and wake changes and opens the first window. The windows come from the window module, loaded the
// first time one is needed, or got ready in idle time once the menu shows; while it cannot be loaded the
// menu says so (when a window is asked for) and the display switch goes on working. Where the desktop
// shows no status item, the native-control window stands in for it until it does; where a tray host asks
// for the menu that only a window can open (Wayland), that window opens it. Every way to quit (the
// menu, SIGTERM/SIGINT/SIGHUP, the session's logout) takes one path: the display arrangement is restored
// first, and the quit is refused while that fails. Main thread only.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QScreen>
#include <QSessionManager>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/StatusTray/StatusTray.h"
#include "Sources/AppServices/Power/SleepCoordinator.h"
#include "Sources/AppServices/Power/SystemPowerMonitor.h"
#include "Sources/Korvanite/Program/MenuBar/MenuBarController.h"
#include "Sources/Korvanite/Program/Model/AppModel.h"
#include "Sources/Korvanite/Program/Shell/FirstWindow.h"
#include "Sources/Korvanite/Program/Shell/WindowModule.h"
#include "Sources/Korvanite/Program/Shell/WindowModuleLoader.h"

namespace korvanite {

class AppDelegate : public QObject {
  Q_OBJECT

 public:
  // Called with the answer to a quit request: true ends the application.
  using TerminationReply = std::function<void(bool)>;
  // Makes the X11 tray the status item may be embedded in.
  using StatusTrayMaker = std::function<std::unique_ptr<platform::StatusTray>()>;

  // ui: the interface environment and haptics of the status menu and the windows. windowModule: where
  // the windows come from; none takes the module in the application folder. statusTray: the desktop's
  // X11 tray; none takes the application's (StatusTray::ofApplication). sessionBus: where tray hosts draw
  // the status item; none for none.
  AppDelegate(std::unique_ptr<AppModel> model, std::vector<std::string> arguments,
              std::filesystem::path statusIcon, platform::EngineUi ui,
              std::shared_ptr<WindowModuleLoader> windowModule = nullptr, StatusTrayMaker statusTray = {},
              std::optional<QDBusConnection> sessionBus = std::nullopt, QObject* parent = nullptr);
  ~AppDelegate() override;

  AppModel& model() { return *model_; }
  MenuBarController* menuBarController() { return menuBarController_.get(); }
  // The windows, once the first of them was asked for and the module could be loaded.
  WindowModule* windows() const { return windows_.get(); }
  WindowModuleLoader& windowModule() { return *windowModule_; }
  bool terminationRunning() const { return terminationRunning_; }

  // For a delegate made without a session bus whose bus is still being connected: the status item waits
  // for it (see MenuBarController::awaitSessionBus). Before applicationDidFinishLaunching().
  void awaitSessionBus(std::optional<bool> hostShowsItems);
  // The session bus has been decided: bus, or none.
  void setSessionBus(std::optional<QDBusConnection> bus);
  void applicationDidFinishLaunching();
  // Starts one attempt to quit; a request while one runs is answered by that attempt alone.
  void applicationShouldTerminate(TerminationReply reply);
  void applicationWillTerminate();
  void applicationDidBecomeActive();
  void applicationShouldHandleReopen();
  // A change of the screens (one came or went, or its size or usable area changed) or of the display
  // world.
  void screenParametersChanged();
  // Before the system sleeps: observation pauses and the display goes off. The power monitor waits
  // for it before it acknowledges the sleep.
  QCoro::Task<void> prepareForSleep();
  // After the system woke: the screens are looked at again and observation resumes, unless a quit is
  // running (a refused quit resumes it itself).
  void wake();

  // The chosen first window, once the launch step has ended.
  std::optional<FirstWindow> firstWindow() const { return firstWindow_; }

 signals:
  // The launch step has ended and the first window (if any) is open.
  void launched();
  // A quit attempt began; terminationFinished follows.
  void terminationStarted();
  // A quit attempt ended: with true the application ends now.
  void terminationFinished(bool approved);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QCoro::Task<void> launch();
  QCoro::Task<void> terminate(TerminationReply reply);
  void openFirstWindow();
  // Loads the window module at the first call; none when it cannot be loaded.
  WindowModule* windowsToOpen();
  // The menu is on the screen: the person is about to choose, perhaps a window. What the window needs
  // is got ready in idle time, one step per turn of the main loop, so the menu stays responsive.
  void menuShown();
  void prepareWindows();
  // The status item showed or went: where the desktop shows none, the native-control window opens.
  void statusItemPlaced();
  // A tray host asked for the status menu where only a window can open it.
  void openStatusMenuInWindow();
  void observeScreen(QScreen* screen);
  // Follows sleep and wake-up on the system bus, which a connection and a thread of the monitor's own
  // reach: whatever that bus does, it holds nothing of the main thread or of the session bus.
  void followSleep();

  std::unique_ptr<AppModel> model_;
  std::vector<std::string> arguments_;
  std::filesystem::path statusIcon_;
  platform::EngineUi ui_;
  std::shared_ptr<WindowModuleLoader> windowModule_;
  StatusTrayMaker makeStatusTray_;
  std::optional<QDBusConnection> sessionBus_;
  // The session bus is being connected; what the probe said of the tray host meanwhile.
  bool sessionBusPending_ = false;
  std::optional<bool> trayHostHint_;
  bool launched_ = false;
  std::unique_ptr<WindowModule> windows_;
  // The tray the status icon is drawn for; made with the menu bar, which it outlives.
  std::unique_ptr<platform::StatusTray> statusTray_;
  std::unique_ptr<MenuBarController> menuBarController_;
  std::unique_ptr<SleepCoordinator> sleepCoordinator_;
  std::unique_ptr<SystemPowerMonitor> powerMonitor_;
  bool terminationRunning_ = false;
  // A preparation step is scheduled, or everything is ready.
  bool preparing_ = false;
  bool windowsPrepared_ = false;
  std::optional<FirstWindow> firstWindow_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvanite
