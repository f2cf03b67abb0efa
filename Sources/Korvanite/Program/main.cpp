// Korvanite, the menu-bar application: one instance per user, living in the status menu. A second start
// asks the running application to reopen and ends. The program itself holds no window: they come from
// the window module, loaded the first time one is needed, whose references to the program's own code
// are bound to this program's symbols.
#include <QApplication>
#include <QDBusConnection>
#include <QEventLoop>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Bundle/ApplicationIdentity.h"
#include "Platform/Bundle/Bundle.h"
#include "Platform/Displays/WorldStore.h"
#include "Platform/Displays/WorldWatcher.h"
#include "Platform/Log/Logger.h"
#include "Platform/Process/EndingDeadline.h"
#include "Platform/Process/ExitWhileRunning.h"
#include "Platform/SessionBus/SessionBusConnection.h"
#include "Platform/SessionBus/SessionBusProbe.h"
#include "Platform/UiEnvironment/AccessibilityBridge.h"
#include "Platform/UiEnvironment/EngineUi.h"
#include "Platform/UiEnvironment/HapticFeedbackPerformer.h"
#include "Platform/UiEnvironment/UiEnvironment.h"
#include "Platform/WindowSystem/ClosingAtRest.h"
#include "Platform/WindowSystem/WaylandDecorations.h"
#include "Platform/WindowSystem/WindowSystem.h"
#include "Platform/WindowSystem/WindowsAtRest.h"
#include "Sources/Korvanite/Program/Model/AppComposition.h"
#include "Sources/Korvanite/Program/Shell/AppDelegate.h"
#include "Sources/Korvanite/Program/Shell/QuitSignals.h"
#include "Sources/Korvanite/Program/Shell/SingleInstance.h"
#include "Sources/Korvanite/Program/Shell/WindowModuleLoader.h"

namespace {

using namespace korvanite;

const platform::Logger& logger() {
  static const platform::Logger instance("io.korvanite.Korvanite", "application");
  return instance;
}

// Watches the simulated display system; any change of its world is a change of the screens.
std::unique_ptr<QSocketNotifier> watchDisplayWorld(
    AppDelegate& delegate, std::unique_ptr<platform::displays::WorldWatcher>& watcher) {
  try {
    const platform::displays::WorldStore store(platform::displays::WorldStore::defaultDirectory());
    watcher = std::make_unique<platform::displays::WorldWatcher>(store.directory());
  } catch (const std::exception& error) {
    logger().error(std::string("Display changes made elsewhere are not followed: ") + error.what());
    return nullptr;
  }
  auto notifier = std::make_unique<QSocketNotifier>(watcher->descriptor(), QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, &delegate, [&delegate, &watcher] {
    if (watcher->takeChanges()) {
      delegate.screenParametersChanged();
    }
  });
  return notifier;
}

std::unique_ptr<AppModel> makeModel(const std::vector<std::string>& arguments,
                                    const std::shared_ptr<WindowModuleLoader>& windowModule,
                                    platform::EngineUi ui, std::function<void()> terminationPrepared) {
  auto runningModel = std::make_shared<AppModel*>(nullptr);
  auto model = std::make_unique<AppModel>(AppComposition::parts(
      arguments, runningModel,
      [windowModule, ui] { return std::make_unique<DeferredUpdateWindows>(windowModule, ui); },
      std::move(terminationPrepared)));
  *runningModel = model.get();
  return model;
}

// How long the rest of a quit may take once the arrangement is given back (or the main loop has ended)
// before the process ends without it.
constexpr std::chrono::milliseconds kTeardownLimit{5000};
// The status a quit ends the program with.
constexpr int kQuitStatus = 0;

// The running application, made once the session bus's probe has decided. It reaches the session bus only
// through the connection Qt makes on a thread of its own, handed over once it is made (sessionBusDecided),
// so that nothing of it waits for the bus on the main thread.
class RunningApplication {
 public:
  // sessionBusComing: the bus answered the probe and Qt's connection to it is being made; trayHostShowsItems:
  // what the probe heard of the tray host meanwhile. endingDeadline: armed as soon as a quit's restore has
  // given the arrangement back, on the display backend's thread, since the main thread may be held then
  // (by an X server that stopped answering); disarmed when the quit is refused after all. Throws what the
  // model's making throws.
  RunningApplication(const std::vector<std::string>& arguments,
                     std::shared_ptr<WindowModuleLoader> windowModule,
                     const std::filesystem::path& statusIcon, SingleInstance& instance,
                     QuitSignals& quitSignals, QApplication& application, bool sessionBusComing,
                     std::optional<bool> trayHostShowsItems,
                     const std::shared_ptr<platform::EndingDeadline>& endingDeadline)
      : uiEnvironment_(platform::UiEnvironment::fromProcess(platform::systemLogSink(),
                                                            platform::UiEnvironment::DesktopSource::none)),
        ui_(*uiEnvironment_, haptics_),
        delegate_(makeModel(arguments, windowModule, ui_,
                            [deadline = std::weak_ptr(endingDeadline)] {
                              if (const auto armed = deadline.lock()) {
                                armed->arm(kTeardownLimit, kQuitStatus);
                              }
                            }),
                  arguments, statusIcon, ui_, windowModule, {}, std::nullopt) {
    if (sessionBusComing) {
      delegate_.awaitSessionBus(trayHostShowsItems);
    }
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &delegate_,
                     [this] { delegate_.model().requestQuit(); });
    // The guard on quit signals keeps still while a quit path runs, whichever way it began.
    QObject::connect(&delegate_, &AppDelegate::terminationStarted, &quitSignals,
                     [&quitSignals] { quitSignals.setQuitPathRunning(true); });
    QObject::connect(&delegate_, &AppDelegate::terminationFinished, &quitSignals,
                     [&quitSignals, endingDeadline](bool approved) {
                       quitSignals.setQuitPathRunning(approved);
                       if (!approved) {
                         endingDeadline->disarm();
                       }
                     });
    QObject::connect(&instance, &SingleInstance::reopenRequested, &delegate_,
                     [this] { delegate_.applicationShouldHandleReopen(); });

    // The session asks before logging out: the same quit path answers, and a refused quit cancels the
    // logout where the session allows it.
    QObject::connect(
        &application, &QGuiApplication::commitDataRequest, &delegate_, [this](QSessionManager& manager) {
          bool approved = false;
          QEventLoop wait;
          const auto connection =
              QObject::connect(&delegate_, &AppDelegate::terminationFinished, &wait, [&](bool result) {
                approved = result;
                wait.quit();
              });
          if (!delegate_.terminationRunning()) {
            delegate_.applicationShouldTerminate({});
          }
          if (delegate_.terminationRunning()) {
            wait.exec();
          }
          QObject::disconnect(connection);
          if (!approved && manager.allowsInteraction()) {
            manager.cancel();
          }
        });
    QObject::connect(&delegate_, &AppDelegate::terminationFinished, &application, [this](bool approved) {
      if (approved) {
        delegate_.applicationWillTerminate();
        QCoreApplication::exit(kQuitStatus);
      }
    });

    worldNotifier_ = watchDisplayWorld(delegate_, watcher_);
    delegate_.applicationDidFinishLaunching();
  }

  // Qt's connection to the session bus was made (bus), or not.
  void sessionBusDecided(std::optional<QDBusConnection> bus) {
    if (bus) {
      uiEnvironment_->followPortal(*bus);
    }
    delegate_.setSessionBus(std::move(bus));
  }

 private:
  // The interface environment and haptics of every view of the application; they outlive all of them.
  std::unique_ptr<platform::UiEnvironment> uiEnvironment_;
  platform::SilentHapticFeedbackPerformer haptics_;
  const platform::EngineUi ui_;
  AppDelegate delegate_;
  std::unique_ptr<platform::displays::WorldWatcher> watcher_;
  std::unique_ptr<QSocketNotifier> worldNotifier_;
};

// How long the probe of the session bus waits for its answer before the program goes on without the bus.
constexpr std::chrono::seconds kSessionBusDeadline{1};
// How long Qt's own connection to a bus that answered the probe may take: as long as the probe's three
// round trips took, and more. Only what needs the bus waits for it.
constexpr std::chrono::seconds kQtSessionBusDeadline{2};
// How long the end waits for the compositor to take the windows' last frames.
constexpr std::chrono::milliseconds kFramesTakenLimit{1000};
// How long a window's close waits for the compositor to take its last frame.
constexpr std::chrono::milliseconds kClosingFrameLimit{500};

}  // namespace

int main(int argc, char* argv[]) {
  // Until the program ends through its own end, an exit() that a library calls ends it at once with the
  // status asked for: Qt calls exit(1) wherever the main loop is when its X server goes, and the teardowns
  // exit() would run meanwhile can wait without end for Qt's D-Bus thread.
  std::optional<platform::ExitWhileRunning> exitWhileRunning;
  try {
    exitWhileRunning.emplace();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Korvanite cannot start: %s\n", error.what());
    return 1;
  }
  // Armed once a quit has given the arrangement back, or else once the main loop has ended, and outliving
  // the application object, whose teardown it bounds.
  const auto endingDeadline = std::make_shared<platform::EndingDeadline>();
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  // From the start, so that a quit signal takes the quit path however early it comes.
  std::optional<QuitSignals> quitSignals;
  try {
    quitSignals.emplace();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Korvanite cannot start: %s\n", error.what());
    return 1;
  }
  // On Wayland a window is destroyed only once no frame of it is in flight, a closed one too.
  std::optional<platform::ClosingAtRest> closingAtRest;
  if (platform::onWayland()) {
    closingAtRest.emplace(kClosingFrameLimit);
  }
  // Before the first window shows, which is when Qt decides who draws its title bar.
  platform::leaveTitleBarsToTheCompositor(QGuiApplication::platformName().toStdString());
  // The desktop matches a window to the application's entry and icon by this name (on Wayland, the app
  // id of every window); the entry the login item writes carries it too.
  const std::string_view identifier = platform::applicationIdentifier();
  QGuiApplication::setDesktopFileName(
      QString::fromUtf8(identifier.data(), static_cast<qsizetype>(identifier.size())));
  std::vector<std::string> arguments;
  for (const auto& argument : QCoreApplication::arguments()) {
    arguments.push_back(argument.toStdString());
  }

  const QString instanceName = SingleInstance::socketName();
  switch (SingleInstance::askRunningToReopen(instanceName)) {
    case SingleInstance::Answer::reopened:
      return 0;
    case SingleInstance::Answer::notAnswering:
      // Taking its socket over would leave two applications switching the same displays.
      std::fprintf(stderr, "Korvanite is already running but does not answer; try again in a moment.\n");
      return 1;
    case SingleInstance::Answer::noneRunning:
      break;
  }
  SingleInstance instance;
  if (!instance.listen(instanceName)) {
    std::fprintf(stderr, "Korvanite cannot start: the instance socket cannot be opened: %s\n",
                 instance.errorString().toLocal8Bit().constData());
    return 1;
  }

  const auto windowModule = std::make_shared<WindowModuleLoader>(WindowModuleLoader::bundledModule());
  std::filesystem::path statusIcon;
  if (const auto bundle = platform::Bundle::main()) {
    if (const auto resources = bundle->resourcePath()) {
      statusIcon = *resources / "MenuBarIcon.png";
    }
  }

  // Nothing reaches for the session bus before the probe has decided: the loop turns on its own meanwhile,
  // and Qt's accessibility bridge, which would ask the bus, is made only once the probe has said where the
  // accessibility bus is (below).
  platform::SessionBusProbe sessionBus(platform::SessionBusProbe::addressOfProcess(), kSessionBusDeadline);
  bool quitWhileProbing = false;
  {
    QEventLoop probing;
    QObject::connect(&sessionBus, &platform::SessionBusProbe::decided, &probing, &QEventLoop::quit);
    QObject::connect(&*quitSignals, &QuitSignals::quitRequested, &probing, [&] {
      quitWhileProbing = true;
      probing.quit();
    });
    sessionBus.start();
    probing.exec();
  }
  if (quitWhileProbing) {
    // Nothing has been changed yet: the quit path has nothing to put back.
    logger().info("Quit before the start had ended");
    return 0;
  }
  if (sessionBus.verdict() == platform::SessionBusProbe::Verdict::silent) {
    platform::SessionBusProbe::takeBusFromProcess();
  }
  const bool busAnswers = sessionBus.verdict() == platform::SessionBusProbe::Verdict::answering;
  // Before anything asks whether accessibility is active, which would make the bridge ask the bus itself.
  platform::AccessibilityBridge::make(sessionBus.desktop().accessibilityBus);
  // Begun before the running application is made, which may reach for the bus as well: Qt then waits for
  // this connection instead of making one of its own on the main thread.
  platform::SessionBusConnection qtSessionBus(kQtSessionBusDeadline);
  if (busAnswers) {
    qtSessionBus.start();
  }

  // Everything of the running application ends with it; the loop then runs once more so that work the
  // ending handed back to it (the display backend's last events) finishes too.
  std::unique_ptr<RunningApplication> running;
  try {
    running = std::make_unique<RunningApplication>(arguments, windowModule, statusIcon, instance,
                                                   *quitSignals, application, busAnswers,
                                                   sessionBus.desktop().trayHostShowsItems, endingDeadline);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Korvanite cannot start: %s\n", error.what());
    return 1;
  }
  if (busAnswers) {
    const auto handOver = [&] {
      if (qtSessionBus.state() == platform::SessionBusConnection::State::held) {
        // Its children would wait for it as well.
        platform::SessionBusProbe::takeBusFromProcess();
      }
      // A connection made only as a quit ends, after the main loop, has nobody left to take it.
      if (running) {
        running->sessionBusDecided(qtSessionBus.connection());
      }
    };
    QObject::connect(&qtSessionBus, &platform::SessionBusConnection::decided, &application, handOver);
    // Decided while the running application was made, in a loop of its own.
    if (qtSessionBus.state() != platform::SessionBusConnection::State::connecting) {
      handOver();
    }
  }
  const int status = application.exec();
  // Armed already when a quit's restore ended, and then kept: the rest of the quit has one bound in all.
  endingDeadline->arm(kTeardownLimit, status);
  const bool onWayland = platform::onWayland();
  // On Wayland a window is destroyed only once no frame of it is in flight: held still until the end.
  std::optional<platform::WindowsAtRest> windowsAtRest;
  if (onWayland) {
    windowsAtRest.emplace(kFramesTakenLimit);
    // They hold every window still from now on: the windows thrown away while their closing waited go now,
    // before the engines that made them, and the others go with their owners.
    closingAtRest.reset();
  }
  running.reset();
  for (int round = 0; round < 3; ++round) {
    QCoreApplication::processEvents();
  }
  // Qt's Wayland teardown now and then waits forever for its own event thread, or aborts on a proxy it
  // has already released; it gives nothing back that the compositor does not take back as the
  // connection closes (a Wayland clipboard ends with its program). The program ends without it there,
  // and wherever Qt's D-Bus thread is still held by its connection to the session bus, which its teardown
  // would wait for without end.
  if (onWayland || platform::SessionBusConnection::qtDBusThreadHeld()) {
    platform::EndingDeadline::endNow(status);
  }
  return status;
}
