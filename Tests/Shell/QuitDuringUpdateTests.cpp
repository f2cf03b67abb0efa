// The application quits while its update engine downloads an update: the same steps as the program's
// own quit, with the real engine over a loopback HTTPS server that sends the update a byte at a time.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Updates/Engine/ApplicationUpdater.h"
#include "Platform/Updates/Engine/ModuleUpdateArchiveTools.h"
#include "Platform/Updates/Engine/UpdaterInfoKeys.h"
#include "Sources/Korvanite/Program/Shell/AppDelegate.h"
#include "Tests/AppServices/Updates/UpdateTestSupport.h"
#include "Tests/Design/SceneUi.h"
#include "Tests/Shell/ShellTestSupport.h"
#include "Tests/Support/ScopedFileSystem.h"
#include "Tests/Updates/LoopbackHttpsServer.h"
#include "Tests/Updates/ScriptedUpdaterParts.h"

namespace korvanite {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::text;

constexpr const char* archivePath = "/Korvanite-200.tar.xz";

class QuitDuringUpdateTest : public testing::ModelStage {
 protected:
  // The test builds the model once its engine is arranged.
  void SetUp() override {}

  // The model with the real engine of an application in folder_, its feed and channel on server_, its
  // settings under configuration_; the engine's window installs whatever it offers.
  void buildWithTheRealEngine() {
    const std::string key = testing::publishedChannels().at("stable").key;
    const std::string feed = server_.address("/stable/appcast.xml");
    server_.answer("/stable/appcast.xml",
                   {200,
                    "<rss version=\"2.0\" xmlns:krv=\"https://korvanite.io/xml-namespaces/update\"><channel>"
                    "<item><title>Korvanite</title><krv:version>200</krv:version><enclosure url=\"" +
                        server_.address(archivePath) + "\" length=\"1000\" krv:edSignature=\"" +
                        std::string(86, 'A') + "==\"/></item></channel></rss>",
                    "",
                    {}});
    // The update comes a byte every 10 ms: ten seconds for all of it, far longer than the test waits.
    server_.answer(archivePath, {200, std::string(1000, 'u'), "", {}, {}, 10ms, true});
    std::map<std::string, testing::ChannelEntry> channels = testing::publishedChannels();
    channels["stable"].feed = feed;
    table_ = std::make_unique<testing::ChannelTable>(testing::ChannelTable::json(channels));
    testing::PlistEntries entries = testing::configuredBuild("stable");
    entries[platform::updaterinfo::feedAddress] = text(feed);
    entries[platform::updaterinfo::defaultsDomain] = text("io.korvanite.quit-test");
    entries["CFBundleIdentifier"] = text("io.korvanite.quit-test");
    entries["CFBundleVersion"] = text("100");
    entries["CFBundleExecutable"] = text("Korvanite");
    const platform::InfoPlist info = testing::plist(entries);
    folder_.makeFolder("Korvanite.app/Contents");

    platform::ApplicationUpdaterOptions options{.application = *platform::Bundle::open(application()),
                                                .arguments = {},
                                                .quitApplication = [] {},
                                                .transport = transport_};
    options.info = info;
    options.channels = [feed, key] {
      return platform::UpdateChannelTable{{{"stable", feed}}, {{"stable", key}}};
    };
    options.windows = [] {
      auto windows = std::make_unique<testsupport::ScriptedWindows>();
      windows->choices = {platform::UpdateChoice::install};
      return windows;
    };
    // As the application does; loaded only to install, which this download never gets to.
    options.archiveTools = std::make_shared<platform::ModuleUpdateArchiveTools>(
        fs::path(KRV_APP_DIR) / "Contents" / "PlugIns" / platform::updateArchiveModuleFileName);
    adjustParts = [this, info,
                   factory = platform::makeApplicationUpdaterFactory(options)](AppModel::Parts& parts) {
      parts.updateInfo = info;
      parts.updaterFactory = factory;
      parts.updateChannelSources = {channelStore_.get(), &table_->bundle()};
    };
    build();
  }

  fs::path application() const { return folder_ / "Korvanite.app"; }
  std::vector<std::string> besideTheApplication() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  testsupport::TemporaryFolder folder_;
  testsupport::TemporaryFolder configuration_;
  testing::ScopedEnvironment configurationHome_{"XDG_CONFIG_HOME", configuration_.path().string()};
  testsupport::LoopbackHttpsServer server_;
  platform::TransportSettings transport_ = [this] {
    platform::TransportSettings settings = server_.trustingSettings();
    settings.idleTimeout = 500ms;
    settings.overallAllowance = 1500ms;
    settings.minimumBytesPerSecond = 1 << 30;
    return settings;
  }();
  std::unique_ptr<testing::ChannelTable> table_;
  std::unique_ptr<platform::UserDefaults> channelStore_ = platform::UserDefaults::inMemory();
  testing::SceneUi ui_;
};

TEST_F(QuitDuringUpdateTest, QuittingDuringADownloadEndsTheDownloadWithTheApplication) {
  buildWithTheRealEngine();
  started();
  auto delegate = std::make_unique<AppDelegate>(std::move(model), std::vector<std::string>{"k"}, fs::path(),
                                                ui_.engineUi(), nullptr, testing::presentTray);
  delegate->model().updateService().checkForUpdates();
  for (const QDeadlineTimer deadline(60s); server_.trickled(archivePath) < 2 && !deadline.hasExpired();) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  const auto midTransfer = std::chrono::steady_clock::now();
  ASSERT_GE(server_.trickled(archivePath), 2u) << "the download did not begin";
  ASSERT_EQ(besideTheApplication().size(), 2u) << "the download has its staging folder";

  // The program's quit: an approved quit ends the loop, then everything of the application goes and the
  // loop turns a few more times.
  QObject::connect(delegate.get(), &AppDelegate::terminationFinished, delegate.get(),
                   [&delegate](bool approved) {
                     if (approved) {
                       delegate->applicationWillTerminate();
                       QCoreApplication::exit(0);
                     }
                   });
  QTimer::singleShot(0, delegate.get(), [&delegate] { delegate->applicationShouldTerminate({}); });
  {
    // The display system answers the quit's calls as they come.
    QTimer displaySystem;
    QObject::connect(&displaySystem, &QTimer::timeout, [this] {
      if (backend->openCalls() > 0) {
        backend->succeed(backend->oldestOpenCall());
      }
    });
    displaySystem.start(10ms);
    QTimer refused;
    refused.setSingleShot(true);
    QObject::connect(&refused, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    refused.start(60s);
    ASSERT_EQ(QCoreApplication::exec(), 0) << "the quit was not approved";
  }
  delegate.reset();
  for (int round = 0; round < 3; ++round) {
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(besideTheApplication(), std::vector<std::string>{"Korvanite.app"});

  // The download's timeouts pass; nothing of it is left to fire.
  testing::runLoopUntil(midTransfer + transport_.overallAllowance + transport_.idleTimeout);
  EXPECT_EQ(besideTheApplication(), std::vector<std::string>{"Korvanite.app"});
}

}  // namespace
}  // namespace korvanite
