// Korvanite, the menu-bar application: one instance per user, living in the status menu. A second start
// asks the running application to reopen and ends. The program itself holds no window: they come from
// the window module, loaded the first time one is needed, whose references to the program's own code
// are bound to this program's symbols.
#include <QApplication>
#include <QEventLoop>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Bundle/ApplicationIdentity.h"
#include "Platform/Bundle/Bundle.h"
#include "Platform/Displays/WorldStore.h"
#include "Platform/Displays/WorldWatcher.h"
#include "Platform/Log/Logger.h"
#include "Platform/UiEnvironment/EngineUi.h"
#include "Platform/UiEnvironment/HapticFeedbackPerformer.h"
#include "Platform/UiEnvironment/UiEnvironment.h"
#include "Platform/UiEnvironment/WaylandDecorations.h"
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

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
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

  // The interface environment and haptics of every view of the application; they outlive all of them.
  const auto uiEnvironment = platform::UiEnvironment::fromProcess();
  platform::SilentHapticFeedbackPerformer haptics;
  const platform::EngineUi ui(*uiEnvironment, haptics);

  const auto windowModule = std::make_shared<WindowModuleLoader>(WindowModuleLoader::bundledModule());
  std::unique_ptr<AppModel> model;
  try {
    auto runningModel = std::make_shared<AppModel*>(nullptr);
    model = std::make_unique<AppModel>(AppComposition::parts(arguments, runningModel, [windowModule, ui] {
      return std::make_unique<DeferredUpdateWindows>(windowModule, ui);
    }));
    *runningModel = model.get();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Korvanite cannot start: %s\n", error.what());
    return 1;
  }
  // Everything of the running application ends inside this block; the loop then runs once more so
  // that work the ending handed back to it (the display backend's last events) finishes too.
  int status = 0;
  {
    std::filesystem::path statusIcon;
    if (const auto bundle = platform::Bundle::main()) {
      if (const auto resources = bundle->resourcePath()) {
        statusIcon = *resources / "MenuBarIcon.png";
      }
    }
    AppDelegate delegate(std::move(model), arguments, statusIcon, ui, windowModule);

    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &delegate,
                     [&delegate] { delegate.model().requestQuit(); });
    QObject::connect(&instance, &SingleInstance::reopenRequested, &delegate,
                     [&delegate] { delegate.applicationShouldHandleReopen(); });

    // The session asks before logging out: the same quit path answers, and a refused quit cancels the
    // logout where the session allows it.
    QObject::connect(
        &application, &QGuiApplication::commitDataRequest, &delegate, [&delegate](QSessionManager& manager) {
          bool approved = false;
          QEventLoop wait;
          const auto connection =
              QObject::connect(&delegate, &AppDelegate::terminationFinished, &wait, [&](bool result) {
                approved = result;
                wait.quit();
              });
          if (!delegate.terminationRunning()) {
            delegate.applicationShouldTerminate({});
          }
          if (delegate.terminationRunning()) {
            wait.exec();
          }
          QObject::disconnect(connection);
          if (!approved && manager.allowsInteraction()) {
            manager.cancel();
          }
        });
    QObject::connect(&delegate, &AppDelegate::terminationFinished, &application, [&delegate](bool approved) {
      if (approved) {
        delegate.applicationWillTerminate();
        QCoreApplication::exit(0);
      }
    });

    std::unique_ptr<platform::displays::WorldWatcher> watcher;
    const auto worldNotifier = watchDisplayWorld(delegate, watcher);

    delegate.applicationDidFinishLaunching();
    status = application.exec();
  }
  for (int round = 0; round < 3; ++round) {
    QCoreApplication::processEvents();
  }
  return status;
}
