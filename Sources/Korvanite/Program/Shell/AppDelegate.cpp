/*
 * Drives the application's lifetime around the model. Launch sets the model's callbacks, builds
 * the status menu, starts the model and opens the first window. The window module loads lazily:
 * loudly through windowsToOpen when a window is asked for, quietly ahead of time once the menu
 * shows. Quit, sleep and wake suspend and resume remote observation. The shared alive_ flag,
 * cleared in the destructor, lets coroutines and deferred callbacks that outlive the delegate stop
 * before touching it. awaitSessionBus counts only before applicationDidFinishLaunching, and
 * setSessionBus only after awaitSessionBus.
 */
#include "Sources/Korvanite/Program/Shell/AppDelegate.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QTimer>

#include "Platform/IconTheme/UserIconTheme.h"
#include "Platform/Log/Logger.h"
#include "Platform/WindowSystem/WindowActivation.h"
#include "Sources/Korvanite/Program/Shell/DiagnosticsSavePanel.h"
#include "Sources/Korvanite/Program/Shell/SymbolicStatusIcon.h"

namespace korvanite {

namespace {

// Converted to 25000 ms for the SleepCoordinator made in followSleep.
constexpr std::chrono::seconds kSleepTimeout{25};

const platform::Logger& logger() {
  // A function-local static, made on first use.
  static const platform::Logger instance("io.korvanite.Korvanite", "application");
  return instance;
}

}  // namespace

// An empty window module or tray maker falls back to the bundled module and the application's
// tray; the maker is only called at launch.
AppDelegate::AppDelegate(std::unique_ptr<AppModel> model, std::vector<std::string> arguments,
                         std::filesystem::path statusIcon, platform::EngineUi ui,
                         std::shared_ptr<WindowModuleLoader> windowModule, StatusTrayMaker statusTray,
                         std::optional<QDBusConnection> sessionBus, QObject* parent)
    : QObject(parent),
      model_(std::move(model)),
      arguments_(std::move(arguments)),
      statusIcon_(std::move(statusIcon)),
      ui_(ui),
      windowModule_(windowModule ? std::move(windowModule)
                                 : std::make_shared<WindowModuleLoader>(WindowModuleLoader::bundledModule())),
      makeStatusTray_(statusTray ? std::move(statusTray)
                                 : [] { return platform::StatusTray::ofApplication(); }),
      sessionBus_(std::move(sessionBus)) {}

// alive_ is cleared first, so awaiting coroutines return at their next check. The failure handler
// captures this and is dropped. Windows go before the menu controller, the power monitor (whose
// callback uses sleepCoordinator_) before the coordinator, and the model, which the others hold
// references to, last.
AppDelegate::~AppDelegate() {
  *alive_ = false;
  windowModule_->setFailureHandler({});
  // The windows may show the status menu: they go first.
  windows_.reset();
  menuBarController_.reset();
  powerMonitor_.reset();
  sleepCoordinator_.reset();
  model_.reset();
}

// After launch this does nothing. Before it, it records that the bus comes later and keeps the
// tray host hint for the menu controller.
void AppDelegate::awaitSessionBus(std::optional<bool> hostShowsItems) {
  if (launched_) {
    return;
  }
  sessionBusPending_ = true;
  trayHostHint_ = hostShowsItems;
}

// Takes effect only once per awaitSessionBus. A bus that arrives before launch stays in
// sessionBus_ and reaches the menu controller through its constructor.
void AppDelegate::setSessionBus(std::optional<QDBusConnection> bus) {
  if (!sessionBusPending_) {
    return;
  }
  sessionBusPending_ = false;
  sessionBus_ = bus;
  if (launched_ && menuBarController_) {
    menuBarController_->setSessionBus(std::move(bus));
  }
}

void AppDelegate::applicationDidFinishLaunching() {
  launched_ = true;
  // Before any press: a choice in the menu brings its window forward with the press that made it.
  platform::WindowActivation::notePresses();
  model_->telemetry().appLaunched();
  // Both openers go through windowsToOpen, so a model request loads the module and a failure is
  // reported through the handler below.
  model_->setWindowOpeners(
      [this] {
        if (auto* windows = windowsToOpen()) {
          windows->openSetup();
        }
      },
      [this] {
        if (auto* windows = windowsToOpen()) {
          windows->openSettings();
        }
      });
  // A module that cannot be loaded is reported through the menu, whichever window asked for it.
  windowModule_->setFailureHandler([this] {
    if (menuBarController_) {
      menuBarController_->showWindowsUnavailable();
    }
  });
  // The answer arrives as terminationFinished, which the program's entry turns into the end.
  model_->setQuitRequester([this] { applicationShouldTerminate({}); });
  model_->diagnostics().setSavePanel(DiagnosticsSavePanel::open);
  model_->diagnostics().setPasteboard(DiagnosticsSavePanel::copyToClipboard);
  QString symbolicIconName;
  // A symbolic icon is published only when the user has an icon theme and an icon path was given;
  // otherwise the name stays empty.
  if (const auto theme = platform::UserIconTheme::forUser(); theme && !statusIcon_.empty()) {
    symbolicIconName = publishSymbolicStatusIcon(statusIcon_, *theme);
  }
  statusTray_ = makeStatusTray_();
  menuBarController_ = std::make_unique<MenuBarController>(*model_, statusIcon_, symbolicIconName,
                                                           ui_.environment(), *statusTray_, sessionBus_);
  // A bus still pending at launch is passed on as pending, along with the host hint.
  if (sessionBusPending_) {
    menuBarController_->awaitSessionBus(trayHostHint_);
  }
  connect(menuBarController_.get(), &MenuBarController::placeChanged, this, &AppDelegate::statusItemPlaced);
  connect(menuBarController_.get(), &MenuBarController::menuNeedsWindow, this,
          &AppDelegate::openStatusMenuInWindow);
  // A tray host's own drawing of the menu is the menu showing, as the program's own menu is.
  connect(&menuBarController_->notifierItem().menu(), &platform::DBusMenuExporter::aboutToShow, this,
          &AppDelegate::menuShown);
  menuBarController_->show();
  if (!model_->isUIPreview()) {
    model_->observeDisplayProblems();
  }
  // launch is a coroutine that is not awaited. It runs to its first suspension and finishes later,
  // after the connections below are made.
  launch();

  // Locale changes arrive as events of the application object.
  QCoreApplication::instance()->installEventFilter(this);
  // Only a GUI application has screens; otherwise screen changes are not followed.
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    for (QScreen* screen : QGuiApplication::screens()) {
      observeScreen(screen);
    }
    // The new screen is observed first, so its later changes are heard too.
    connect(gui, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
      observeScreen(screen);
      screenParametersChanged();
    });
    connect(gui, &QGuiApplication::screenRemoved, this, &AppDelegate::screenParametersChanged);
    connect(gui, &QGuiApplication::primaryScreenChanged, this, &AppDelegate::screenParametersChanged);
    connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      if (state == Qt::ApplicationActive) {
        applicationDidBecomeActive();
      }
    });
  }

  followSleep();
}

void AppDelegate::followSleep() {
  // The preview never follows sleep. A second call returns because powerMonitor_ already exists.
  if (model_->isUIPreview() || powerMonitor_) {
    return;
  }
  sleepCoordinator_ =
      std::make_unique<SleepCoordinator>(std::chrono::duration_cast<std::chrono::milliseconds>(kSleepTimeout),
                                         [this, alive = std::weak_ptr<bool>(alive_)]() -> QCoro::Task<void> {
                                           // The coordinator may call this after the delegate is
                                           // gone; the weak flag then yields nothing and no
                                           // preparation runs.
                                           if (alive.lock()) {
                                             co_await prepareForSleep();
                                           }
                                         });
  powerMonitor_ = std::make_unique<SystemPowerMonitor>(
      [this](SystemPowerMonitor::Acknowledge acknowledge) {
        // sleepCoordinator_ is made before the monitor, so this callback always finds it.
        sleepCoordinator_->systemWillSleep(std::move(acknowledge));
      },
      [this] { wake(); });
  connect(powerMonitor_.get(), &SystemPowerMonitor::unavailable, this, [](const QString& reason) {
    logger().info("Sleep and wake-up are not followed in this run: " + reason.toStdString());
  });
  // Without a sleep delay the application still hears sleep and wake, but sleep does not wait for it.
  if (!powerMonitor_->start() && !powerMonitor_->listenWithoutHolding()) {
    logger().info(
        "Sleep and wake-up are not followed in this run: no thread can be started for the system bus");
  }
}

QCoro::Task<void> AppDelegate::launch() {
  // The copied pointer keeps the flag alive across the await, so once the delegate is destroyed
  // *alive reads false.
  const auto alive = alive_;
  co_await model_->startApplication();
  if (!*alive) {
    co_return;
  }
  openFirstWindow();
  emit launched();
}

void AppDelegate::menuShown() {
  // Once the module has been tried and failed, showing the menu does not try it again.
  const bool unavailable = windowModule_->loadAttempts() > 0 && !windowModule_->isLoaded();
  if (preparing_ || windowsPrepared_ || unavailable) {
    return;
  }
  preparing_ = true;
  // Deferred to the next event-loop turn so the menu shows first; preparing_ keeps further shows
  // from queuing more.
  QTimer::singleShot(0, this, &AppDelegate::prepareWindows);
}

// One step per turn. The first turn makes the windows and queues another; later turns call
// prepare, which answers whether it is still working and gets a callback that runs this again. The
// first false marks the windows prepared.
void AppDelegate::prepareWindows() {
  preparing_ = false;
  if (!windows_) {
    // Quietly: nobody asked for a window yet, so a module that cannot be loaded is told only when one is.
    WindowModuleFactory* factory = windowModule_->factoryQuietly();
    if (!factory) {
      return;
    }
    windows_ = factory->makeWindows(*model_, arguments_, ui_);
    preparing_ = true;
    QTimer::singleShot(0, this, &AppDelegate::prepareWindows);
    return;
  }
  preparing_ = windows_->prepare([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) {
      prepareWindows();
    }
  });
  windowsPrepared_ = !preparing_;
}

void AppDelegate::statusItemPlaced() {
  const StatusItemPlace place = menuBarController_->place();
  // An unknown place, a running quit and the preview are ignored.
  if (model_->isUIPreview() || terminationRunning_ || place == StatusItemPlace::unknown) {
    return;
  }
  const bool shown = place != StatusItemPlace::nowhere;
  // While shown, only windows already made are told, without loading. With no place at all the
  // module is loaded, since the native-control window must open in the menu's stead.
  WindowModule* windows = shown ? windows_.get() : windowsToOpen();
  if (!windows) {
    return;
  }
  windows->setStatusItemShown(shown);
  if (!shown) {
    windows->openNativeControl(&menuBarController_->menu(), true);
  }
}

void AppDelegate::openStatusMenuInWindow() {
  // The interface preview's window stands where the native-control window would.
  if (model_->isUIPreview()) {
    return;
  }
  if (WindowModule* windows = windowsToOpen()) {
    windows->openStatusMenu(&menuBarController_->menu());
  }
}

// Makes the windows at most once, through factory(), which reports failure. It returns null when
// the module cannot give a factory.
WindowModule* AppDelegate::windowsToOpen() {
  if (!windows_) {
    if (WindowModuleFactory* factory = windowModule_->factory()) {
      windows_ = factory->makeWindows(*model_, arguments_, ui_);
    }
  }
  return windows_.get();
}

void AppDelegate::openFirstWindow() {
  const FirstWindowChoice choice{model_->isUIPreview(), menuBarController_ != nullptr,
                                 model_->controller().errorMessage().has_value(), model_->setupComplete(),
                                 model_->needsInstallHint()};
  firstWindow_ = choice.choose(arguments_);
  // A display problem opens no window and loads no module; the model presents it.
  if (*firstWindow_ == FirstWindow::displayProblem) {
    model_->presentDisplayProblemIfNeeded();
    return;
  }
  // Only a window to show loads the window module.
  WindowModule* windows = *firstWindow_ == FirstWindow::none ? nullptr : windowsToOpen();
  if (!windows) {
    return;
  }
  switch (*firstWindow_) {
    case FirstWindow::setup:
      windows->openSetup();
      break;
    case FirstWindow::settings:
      windows->openSettings();
      break;
    case FirstWindow::preview:
      windows->openPreview(menuBarController_ ? &menuBarController_->menu() : nullptr);
      break;
    case FirstWindow::nativeControl:
      windows->openNativeControl(menuBarController_ ? &menuBarController_->menu() : nullptr, false);
      break;
    case FirstWindow::displayProblem:
    case FirstWindow::none:
      break;
  }
}

void AppDelegate::applicationShouldTerminate(TerminationReply reply) {
  // A second request while one runs is ignored, and its reply is never called.
  if (terminationRunning_) {
    // The running attempt gives the only answer.
    return;
  }
  terminationRunning_ = true;
  emit terminationStarted();
  // Suspended before the lifecycle is asked, so no automatic switch starts during the quit.
  model_->remoteObservation().suspend();
  terminate(std::move(reply));
}

QCoro::Task<void> AppDelegate::terminate(TerminationReply reply) {
  const auto alive = alive_;
  const bool approved = co_await model_->lifecycle().requestTermination();
  if (!*alive) {
    co_return;
  }
  // When refused, quitFailed is set, and observation resumes with suppressUntilDisconnect true.
  // Any display problem is then presented.
  if (!approved) {
    model_->setQuitFailed(true);
    model_->remoteObservation().resume(true);
    model_->presentDisplayProblemIfNeeded();
  }
  terminationRunning_ = false;
  emit terminationFinished(approved);
  // The reply comes after terminationFinished has been emitted.
  if (reply) {
    reply(approved);
  }
}

// Undoes what launch set up: observation, the power monitor, the menu, the event filter, and every
// connection to the application and its screens.
void AppDelegate::applicationWillTerminate() {
  model_->remoteObservation().stop();
  if (powerMonitor_) {
    powerMonitor_->invalidate();
  }
  model_->stopObservingDisplayProblems();
  if (menuBarController_) {
    menuBarController_->tearDown();
  }
  QCoreApplication::instance()->removeEventFilter(this);
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    disconnect(gui, nullptr, this, nullptr);
    for (QScreen* screen : QGuiApplication::screens()) {
      disconnect(screen, nullptr, this, nullptr);
    }
  }
}

void AppDelegate::applicationDidBecomeActive() {
  model_->loginItem().refresh();
}

void AppDelegate::applicationShouldHandleReopen() {
  if (!model_->isUIPreview()) {
    model_->reopenApplication();
  }
}

void AppDelegate::screenParametersChanged() {
  if (menuBarController_) {
    // The menu is hidden first. Windows are told only if already made; this never loads the
    // module.
    menuBarController_->menu().hide();
  }
  model_->controller().screenParametersChanged();
  if (windows_) {
    windows_->screenParametersChanged();
  }
}

// A screen that changes its size or its usable area (a panel that moved, a resolution that changed)
// is a change of the screens like one that comes or goes.
void AppDelegate::observeScreen(QScreen* screen) {
  // UniqueConnection keeps a screen observed twice, from the launch list and screenAdded, from
  // notifying twice.
  connect(screen, &QScreen::geometryChanged, this, &AppDelegate::screenParametersChanged,
          Qt::UniqueConnection);
  connect(screen, &QScreen::availableGeometryChanged, this, &AppDelegate::screenParametersChanged,
          Qt::UniqueConnection);
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
  if (watched == QCoreApplication::instance() && event->type() == QEvent::LocaleChange) {
    model_->refreshLocale();
  }
  // Once the menu has painted itself, it shows.
  if (menuBarController_ && watched == &menuBarController_->menu() && event->type() == QEvent::Paint) {
    menuShown();
  }
  // Always false, so every event still reaches its target.
  return false;
}

QCoro::Task<void> AppDelegate::prepareForSleep() {
  // Suspended before the stop, so observation cannot switch the display back on while it stops.
  model_->remoteObservation().suspend();
  co_await model_->controller().stop();
}

void AppDelegate::wake() {
  model_->controller().screenParametersChanged();
  // A wake during a running quit leaves observation suspended; a refused quit resumes it in
  // terminate.
  if (terminationRunning_) {
    return;
  }
  model_->remoteObservation().resume(false);
}

}  // namespace korvanite
