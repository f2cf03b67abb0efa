// krv-update-offer FOLDER: the update engine of a stand-in application in FOLDER offers an update from a
// feed on a loopback HTTPS server of its own, as the update tests do, in the windows the window module
// makes for it: "update available" at once, then "installing" once Install is chosen, while the update
// comes a byte a second, far longer than a test waits. For the desktop runs, which look at the windows
// as the X server shows them, in English, in the colour scheme and contrast that KRV_UI_COLOR_SCHEME and
// KRV_UI_CONTRAST force (and the motion KRV_UI_REDUCE_MOTION forces) as they do for the application:
// light and standard contrast without them, since the desktop's own settings never show through. A value
// of them that is not an accepted one ends the tool with 2 before any window shows. Runs until SIGTERM,
// then ends with 0.
#include <QApplication>
#include <QSocketNotifier>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Bundle/Bundle.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/UiEnvironment/UiOverrides.h"
#include "Platform/Updates/Engine/ModuleUpdateArchiveTools.h"
#include "Platform/Updates/Engine/StandardUpdater.h"
#include "Platform/Updates/Engine/UpdateClock.h"
#include "Product/ProductCopy.h"
#include "Sources/Korvanite/Program/Model/InterfaceTranslation.h"
#include "Sources/Korvanite/WindowModule/App/AppWindows.h"
#include "Tests/Design/SceneUi.h"
#include "Tests/Desktop/TerminateDescriptor.h"
#include "Tests/Updates/LoopbackHttpsServer.h"
#include "Tests/Updates/ScriptedUpdaterParts.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace korvanite;

constexpr const char* kArchivePath = "/Korvanite-200.tar.xz";

// A feed with one build above the stand-in's, whose archive never arrives within a test.
void publish(testsupport::LoopbackHttpsServer& server) {
  server.answer("/appcast.xml",
                {200,
                 "<rss version=\"2.0\" xmlns:krv=\"https://korvanite.io/xml-namespaces/update\"><channel>"
                 "<item><title>Korvanite</title><krv:version>200</krv:version>"
                 "<krv:shortVersionString>2.0</krv:shortVersionString>"
                 "<description>Faster switching.</description><enclosure url=\"" +
                     server.address(kArchivePath) + "\" length=\"1000\" krv:edSignature=\"" +
                     std::string(86, 'A') + "==\"/></item></channel></rss>",
                 "",
                 {}});
  server.answer(kArchivePath, {200, std::string(1000, 'u'), "", {}, {}, 1s, true});
}

platform::UpdaterSetup standIn(const fs::path& folder, const testsupport::LoopbackHttpsServer& server) {
  platform::UpdaterSetup setup;
  setup.applicationFolder = folder / "Korvanite.app";
  setup.applicationIdentifier = "io.korvanite.update-offer";
  setup.runningBuild = "100";
  setup.runningVersion = "1.0";
  setup.executableName = "Korvanite";
  setup.infoFeedAddress = server.address("/appcast.xml");
  setup.infoPublicKey = std::string(43, 'A') + "=";
  return setup;
}

}  // namespace

int main(int argc, char* argv[]) {
  const int terminateFd = korvanite::testsupport::terminateDescriptor("krv-update-offer");
  if (terminateFd < 0) {
    return 1;
  }
  QApplication application(argc, argv);
  QSocketNotifier terminated(terminateFd, QSocketNotifier::Read);
  QObject::connect(&terminated, &QSocketNotifier::activated, &application, &QCoreApplication::quit);
  if (argc != 2) {
    std::fprintf(stderr, "usage: krv-update-offer FOLDER\n");
    return 2;
  }
  std::vector<std::string> rejected;
  const auto overrides = platform::UiOverrides::fromProcessEnvironment(&rejected);
  for (const auto& name : rejected) {
    std::fprintf(stderr, "krv-update-offer: %s is not one of its accepted values\n", name.c_str());
  }
  if (!rejected.empty()) {
    return 2;
  }
  const fs::path folder = fs::absolute(argv[1]);
  fs::create_directories(folder / "Korvanite.app" / "Contents");

  const auto texts = platform::Bundle::open(fs::path(KRV_APP_DIR) / "Contents" / "Resources" /
                                            "Korvanite_ProductCore.bundle");
  if (!texts) {
    std::fprintf(stderr, "krv-update-offer: the product's texts are missing\n");
    return 1;
  }
  const InterfaceTranslation translation(ProductCopy("en", *texts, AppCopyMetadata::load(*texts)));
  testing::SceneUi ui(overrides);
  AppWindowsFactory windowModule;
  testsupport::LoopbackHttpsServer server;
  publish(server);

  const auto defaults = platform::UserDefaults::inMemory();
  platform::UpdaterServices services;
  services.defaults = defaults.get();
  services.clock = platform::UpdateClock::system();
  services.windows = windowModule.makeUpdateWindows(ui.engineUi());
  services.transport = server.trustingSettings();
  services.quitApplication = [] {};
  services.relaunchAfterExit = [](const fs::path&, const std::vector<std::string>&) {};
  services.archiveTools = std::make_shared<platform::ModuleUpdateArchiveTools>(
      fs::path(KRV_APP_DIR) / "Contents" / "PlugIns" / platform::updateArchiveModuleFileName);
  testsupport::RecordingDelegate delegate;
  platform::StandardUpdater updater(delegate, standIn(folder, server), std::move(services));
  updater.start();
  updater.checkForUpdates();
  return application.exec();
}
