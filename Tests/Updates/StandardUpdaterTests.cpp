// The engine end to end over a loopback HTTPS server: check, offer, download, verify, unpack, exchange
// and relaunch, and every way an update must be refused with the application left as it was.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "Platform/Bundle/InfoPlist.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Log/Logger.h"
#include "Platform/Updates/Engine/ApplicationUpdater.h"
#include "Platform/Updates/Engine/ModuleUpdateArchiveTools.h"
#include "Platform/Updates/Engine/StandardUpdater.h"
#include "Platform/Updates/Engine/UpdaterInfoKeys.h"
#include "Tests/DisplayCore/QtTestLoop.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScopedFileSystem.h"
#include "Tests/Support/TemporaryFolder.h"
#include "Tests/Updates/LoopbackHttpsServer.h"
#include "Tests/Updates/ScriptedUpdaterParts.h"
#include "Tests/Updates/UpdateTestSupport.h"

namespace korvanite::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The signature check and the unpacking linked into this test, as the engine is given them.
std::shared_ptr<const UpdateArchiveTools> linkedTools() {
  return {&linkedUpdateArchiveTools(), [](const UpdateArchiveTools*) {}};
}

// The application folder's own update-tools module, as the application loads it.
const fs::path kBuiltUpdateTools =
    fs::path(KRV_APP_DIR) / "Contents" / "PlugIns" / updateArchiveModuleFileName;
using testsupport::ArchiveEntry;
using Kind = ArchiveEntry::Kind;

constexpr const char* identifier = "io.korvanite.test";

using korvanite::testing::readFile;

struct Release {
  std::string build = "200";
  std::string archive = {};                                   // empty: a good archive of that build
  std::optional<std::string> signature = std::nullopt;        // empty: signed with the channel key
  std::optional<std::string> enclosureURL = std::nullopt;     // empty: the server's archive address
  std::optional<std::uint64_t> claimedLength = std::nullopt;  // empty: the archive's length
  std::optional<std::string> channel = std::nullopt;
};

// Public, so that the refusal cases can arrange the fixture from their table.
class StandardUpdaterTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { testing::ensureCoreApplication(); }

  StandardUpdaterTest() {
    folder_.write("Korvanite.app/Contents/Info.plist", testsupport::infoPlist(identifier, "100"));
    folder_.write("Korvanite.app/Contents/MacOS/Korvanite", "old program");
  }

  // The error lines the engine logged.
  std::vector<std::string> errorLines() const { return errorLog_.messages(); }

  fs::path application() const { return folder_ / "Korvanite.app"; }
  std::string feedAddress() const { return server_.address("/stable/appcast.xml"); }

  void publish(const std::vector<Release>& releases, const std::string& feedPath = "/stable/appcast.xml") {
    std::string items;
    for (const Release& release : releases) {
      const std::string archive = release.archive.empty()
                                      ? testsupport::makeArchive(testsupport::fakeApplication(
                                            identifier, release.build, "new program"))
                                      : release.archive;
      const std::string path = "/Korvanite-" + release.build + ".tar.xz";
      server_.answer(path, {200, archive, "", {}});
      items += "<item><title>Korvanite</title><krv:version>" + release.build +
               "</krv:version><krv:shortVersionString>" + release.build.substr(0, 1) +
               ".0</krv:shortVersionString>" +
               (release.channel ? "<krv:channel>" + *release.channel + "</krv:channel>" : "") +
               "<description>Notes for " + release.build + "</description><enclosure url=\"" +
               release.enclosureURL.value_or(server_.address(path)) + "\" length=\"" +
               std::to_string(release.claimedLength.value_or(archive.size())) + "\" krv:edSignature=\"" +
               release.signature.value_or(key_.signBase64(archive)) + "\"/></item>";
    }
    server_.answer(
        feedPath, {200,
                   "<rss version=\"2.0\" xmlns:krv=\"https://korvanite.io/xml-namespaces/update\"><channel>" +
                       items + "</channel></rss>",
                   "",
                   {}});
  }

  // Answers /hop1 ... /hop<count> each with an https redirect to the next, the last to target.
  void redirectChain(int count, const std::string& target) {
    for (int hop = 1; hop <= count; ++hop) {
      server_.answer(
          "/hop" + std::to_string(hop),
          {302, "", server_.address(hop == count ? target : "/hop" + std::to_string(hop + 1)), {}});
    }
  }

  UpdaterSetup setup() const {
    UpdaterSetup result;
    result.applicationFolder = application();
    result.applicationIdentifier = identifier;
    result.runningBuild = "100";
    result.runningVersion = "1.0";
    result.executableName = "Korvanite";
    result.infoFeedAddress = feedAddress();
    result.infoPublicKey = key_.publicKeyBase64();
    result.builtInChannel = "stable";
    result.channelFeeds = {{"stable", feedAddress()}, {"beta", server_.address("/beta/appcast.xml")}};
    result.channelKeys = {{"stable", key_.publicKeyBase64()}, {"beta", betaKey_.publicKeyBase64()}};
    result.arguments = {"--from-test"};
    return result;
  }

  std::unique_ptr<StandardUpdater> makeUpdater(UpdaterSetup parts) {
    UpdaterServices services;
    services.defaults = defaults_.get();
    auto clock = std::make_unique<testsupport::ManualClock>(now_);
    clock_ = clock.get();
    services.clock = std::move(clock);
    auto windows = std::make_unique<testsupport::ScriptedWindows>();
    windows_ = windows.get();
    services.windows = std::move(windows);
    services.transport = trustServer_ ? transport_ : TransportSettings{};
    services.log = &errorLog_;
    services.quitApplication = [this] { ++quits_; };
    services.relaunchAfterExit = [this](const fs::path& program, const std::vector<std::string>& arguments) {
      relaunches_.emplace_back(program, arguments);
    };
    services.archiveTools = archiveTools_;
    return std::make_unique<StandardUpdater>(delegate_, std::move(parts), std::move(services));
  }

  // Runs the main loop until the engine has finished its cycle; a hang fails after a generous bound.
  void runUntilCycleEnds(std::size_t cycles = 1) {
    const QDeadlineTimer deadline(60s);
    while (delegate_.cycleErrors.size() < cycles && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    ASSERT_GE(delegate_.cycleErrors.size(), cycles) << "the cycle did not end";
  }

  std::vector<std::string> besideTheApplication() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  testsupport::TemporaryFolder folder_;
  testsupport::SigningKey key_;
  testsupport::SigningKey betaKey_;
  testsupport::LoopbackHttpsServer server_;
  TransportSettings transport_ = server_.trustingSettings();
  testsupport::RecordingDelegate delegate_;
  std::unique_ptr<UserDefaults> defaults_ = UserDefaults::inMemory();
  std::chrono::system_clock::time_point now_{std::chrono::seconds(1'800'000'000)};
  testsupport::ManualClock* clock_ = nullptr;
  testsupport::ScriptedWindows* windows_ = nullptr;
  bool trustServer_ = true;
  std::shared_ptr<const UpdateArchiveTools> archiveTools_ = linkedTools();
  int quits_ = 0;
  std::vector<std::pair<fs::path, std::vector<std::string>>> relaunches_;
  testsupport::LogCapture errorLog_{[](const LogEntry& entry) {
    return entry.category == "SoftwareUpdate" && entry.level >= LogLevel::error;
  }};
};

TEST_F(StandardUpdaterTest, ChecksOffersInstallsExchangesAndRelaunches) {
  publish({{.build = "150"}, {.build = "200"}});
  auto updater = makeUpdater(setup());
  updater->start();
  windows_->choices = {UpdateChoice::install};
  updater->checkForUpdates();
  runUntilCycleEnds();

  EXPECT_EQ(delegate_.calls,
            (std::vector<std::string>{"feedAddress", "allowedChannels", "mayProceed 200",
                                      "userMadeChoice install notDownloaded", "mayRelaunch",
                                      "postponeRelaunch", "willInstall 200", "cycleFinished"}));
  EXPECT_EQ(windows_->shown, (std::vector<std::string>{"available 2.0", "installing 2.0", "installing 2.0"}));
  EXPECT_EQ(windows_->lastOffer.releaseNotes, "Notes for 200");
  EXPECT_EQ(windows_->lastOffer.runningVersion, "1.0");
  EXPECT_EQ(quits_, 1);
  EXPECT_EQ(readFile(application() / "Contents/MacOS/Korvanite"), "new program");
  EXPECT_TRUE(relaunches_.empty()) << "the relaunch waits for the quit";

  updater->applicationWillQuit();
  ASSERT_EQ(relaunches_.size(), 1u);
  EXPECT_EQ(relaunches_[0].first, application() / "Contents/MacOS/Korvanite");
  EXPECT_EQ(relaunches_[0].second, std::vector<std::string>{"--from-test"});
  // The previous application waits beside the new one until the new one has started.
  EXPECT_EQ(besideTheApplication().size(), 2u);
  updater.reset();
  auto relaunched = makeUpdater(setup());
  relaunched->start();
  EXPECT_EQ(besideTheApplication(), std::vector<std::string>{"Korvanite.app"});
  EXPECT_TRUE(errorLines().empty());
}

TEST_F(StandardUpdaterTest, InstallsWithTheUpdateToolsOfTheApplicationFolderLoadedOnlyThen) {
  publish({{.build = "200"}});
  const auto tools = std::make_shared<ModuleUpdateArchiveTools>(kBuiltUpdateTools);
  archiveTools_ = tools;
  auto updater = makeUpdater(setup());
  updater->start();
  updater->checkForUpdates();
  // Checking and offering need none of the tools.
  for (const QDeadlineTimer deadline(60s); !windows_->unanswered && !deadline.hasExpired();) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  ASSERT_TRUE(windows_->unanswered) << "no update was offered";
  EXPECT_FALSE(tools->isLoaded());
  windows_->unanswered(UpdateChoice::install);
  runUntilCycleEnds();

  EXPECT_TRUE(tools->isLoaded());
  EXPECT_FALSE(delegate_.cycleErrors.back().has_value()) << *delegate_.cycleErrors.back();
  EXPECT_EQ(readFile(application() / "Contents/MacOS/Korvanite"), "new program");
}

TEST_F(StandardUpdaterTest, InstallsAnUpdateBehindFiveRedirects) {
  publish({{.build = "200", .enclosureURL = server_.address("/hop1")}});
  redirectChain(5, "/Korvanite-200.tar.xz");
  auto updater = makeUpdater(setup());
  updater->start();
  windows_->choices = {UpdateChoice::install};
  updater->checkForUpdates();
  runUntilCycleEnds();
  EXPECT_EQ(delegate_.cycleErrors.back(), std::nullopt);
  EXPECT_EQ(server_.requests("/Korvanite-200.tar.xz"), 1);
  EXPECT_EQ(readFile(application() / "Contents/MacOS/Korvanite"), "new program");
  EXPECT_TRUE(errorLines().empty());
}

TEST_F(StandardUpdaterTest, RefusesEveryUnsafeUpdateAndLeavesTheApplicationAsItWas) {
  const auto archiveWith = [](std::vector<ArchiveEntry> extra) {
    auto entries = testsupport::fakeApplication(identifier, "200", "new program");
    entries.insert(entries.end(), extra.begin(), extra.end());
    return testsupport::makeArchive(entries);
  };
  std::string tampered =
      testsupport::makeArchive(testsupport::fakeApplication(identifier, "200", "new program"));
  const std::string tamperedSignature = key_.signBase64(tampered);
  tampered[tampered.size() / 2] ^= 0x01;
  const std::string good =
      testsupport::makeArchive(testsupport::fakeApplication(identifier, "200", "new program"));

  const struct {
    const char* name;
    std::function<void(StandardUpdaterTest&, UpdaterSetup&)> arrange;
    const char* error;  // nullptr: nothing offered, no error
  } cases[] = {
      {"tampered archive",
       [&](StandardUpdaterTest& t, UpdaterSetup&) {
         t.publish({{.archive = tampered, .signature = tamperedSignature}});
       },
       "signature does not match"},
      {"downgrade", [](StandardUpdaterTest& t, UpdaterSetup&) { t.publish({{.build = "50"}}); }, nullptr},
      {"http enclosure",
       [](StandardUpdaterTest& t, UpdaterSetup&) {
         t.publish({{.enclosureURL = "http://127.0.0.1:" + std::to_string(1) + "/Korvanite-200.tar.xz"}});
       },
       "not an https address"},
      {"dot-dot in the archive",
       [&](StandardUpdaterTest& t, UpdaterSetup&) {
         t.publish({{.archive = archiveWith({{Kind::file, "Korvanite.app/../planted", "x"}})}});
       },
       "leads upwards"},
      {"absolute link in the archive",
       [&](StandardUpdaterTest& t, UpdaterSetup&) {
         t.publish({{.archive = archiveWith({{Kind::symlink, "Korvanite.app/Contents/root", "/"}})}});
       },
       "absolute path"},
      {"oversized download",
       [&](StandardUpdaterTest& t, UpdaterSetup&) {
         t.publish({{.archive = good, .claimedLength = good.size() - 100}});
       },
       "more than"},
      {"redirect to http",
       [](StandardUpdaterTest& t, UpdaterSetup&) {
         t.publish({{}});
         t.server_.answer("/Korvanite-200.tar.xz", {302, "", "http://127.0.0.1:1/Korvanite-200.tar.xz", {}});
       },
       "only https"},
      {"six redirects",
       [](StandardUpdaterTest& t, UpdaterSetup&) {
         t.publish({{.enclosureURL = t.server_.address("/hop1")}});
         t.redirectChain(6, "/Korvanite-200.tar.xz");
       },
       "too many redirects"},
      {"links in the archive that lead out together",
       [&](StandardUpdaterTest& t, UpdaterSetup&) {
         t.publish({{.archive = archiveWith({{Kind::symlink, "Korvanite.app/Contents/up", ".."},
                                             {Kind::symlink, "Korvanite.app/Contents/out", "up/.."},
                                             {Kind::symlink, "Korvanite.app/Contents/root", "out/.."}})}});
       },
       "leads out"},
      {"signed with another channel's key",
       [&](StandardUpdaterTest& t, UpdaterSetup&) {
         t.publish({{.archive = good, .signature = t.betaKey_.signBase64(good)}});
       },
       "signature does not match"},
      {"the built-in channel's keys disagree",
       [](StandardUpdaterTest& t, UpdaterSetup& parts) {
         t.publish({{}});
         parts.infoPublicKey = t.betaKey_.publicKeyBase64();
       },
       "disagree"},
      {"http feed",
       [](StandardUpdaterTest& t, UpdaterSetup&) {
         t.publish({{}});
         t.delegate_.feed = "http://127.0.0.1:1/stable/appcast.xml";
       },
       "not an https address"},
      {"server certificate not trusted",
       [](StandardUpdaterTest& t, UpdaterSetup&) {
         t.publish({{}});
         t.trustServer_ = false;
       },
       "handshake"},
      {"another application's archive",
       [](StandardUpdaterTest& t, UpdaterSetup&) {
         t.publish({{.archive = testsupport::makeArchive(testsupport::fakeApplication("io.other", "200"))}});
       },
       "another application"},
      {"update tools that cannot be loaded",
       [](StandardUpdaterTest& t, UpdaterSetup&) {
         t.publish({{}});
         t.archiveTools_ = std::make_shared<ModuleUpdateArchiveTools>(t.folder_ / "PlugIns" / "missing.so");
       },
       "cannot be loaded"},
      {"tampered archive, checked by the application folder's update tools",
       [&](StandardUpdaterTest& t, UpdaterSetup&) {
         t.publish({{.archive = tampered, .signature = tamperedSignature}});
         t.archiveTools_ = std::make_shared<ModuleUpdateArchiveTools>(kBuiltUpdateTools);
       },
       "signature does not match"},
      {"dot-dot in the archive, unpacked by the application folder's update tools",
       [&](StandardUpdaterTest& t, UpdaterSetup&) {
         t.publish({{.archive = archiveWith({{Kind::file, "Korvanite.app/../planted", "x"}})}});
         t.archiveTools_ = std::make_shared<ModuleUpdateArchiveTools>(kBuiltUpdateTools);
       },
       "leads upwards"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    delegate_ = {};
    errorLog_.clear();
    trustServer_ = true;
    archiveTools_ = linkedTools();
    UpdaterSetup parts = setup();
    testCase.arrange(*this, parts);
    auto updater = makeUpdater(parts);
    updater->start();
    windows_->choices = {UpdateChoice::install};
    updater->checkForUpdates();
    runUntilCycleEnds();

    EXPECT_EQ(quits_, 0);
    EXPECT_EQ(readFile(application() / "Contents/MacOS/Korvanite"), "old program");
    EXPECT_EQ(besideTheApplication(), std::vector<std::string>{"Korvanite.app"});
    if (testCase.error == nullptr) {
      EXPECT_FALSE(delegate_.cycleErrors.back().has_value());
      EXPECT_TRUE(windows_->shown.empty());
      EXPECT_TRUE(errorLines().empty());
      continue;
    }
    ASSERT_TRUE(delegate_.cycleErrors.back().has_value());
    EXPECT_NE(delegate_.cycleErrors.back()->find(testCase.error), std::string::npos)
        << *delegate_.cycleErrors.back();
    ASSERT_EQ(errorLines().size(), 1u) << "one log line per refusal";
    EXPECT_NE(errorLines()[0].find(testCase.error), std::string::npos) << errorLines()[0];
    EXPECT_EQ(std::count(delegate_.calls.begin(), delegate_.calls.end(), "willInstall 200"), 0);
  }
}

TEST_F(StandardUpdaterTest, ChecksEveryDayWhileAutomaticChecksAreOn) {
  publish({{.build = "90"}});
  auto updater = makeUpdater(setup());
  int observed = 0;
  updater->setAutomaticChecksObserver([&observed] { ++observed; });
  updater->start();
  EXPECT_FALSE(clock_->due().has_value()) << "automatic checks are off until switched on";

  updater->setAutomaticallyChecksForUpdates(true);
  EXPECT_EQ(observed, 1);
  EXPECT_EQ(defaults_->boolean(StandardUpdater::automaticChecksKey), true);
  clock_->advance(0ms);  // never checked: at once
  runUntilCycleEnds(1);
  EXPECT_EQ(server_.requests("/stable/appcast.xml"), 1);
  EXPECT_EQ(clock_->due(), clock_->now() + 24h);

  clock_->advance(23h);
  QCoreApplication::processEvents();
  EXPECT_EQ(server_.requests("/stable/appcast.xml"), 1);
  clock_->advance(1h);
  runUntilCycleEnds(2);
  EXPECT_EQ(server_.requests("/stable/appcast.xml"), 2);

  // A restart keeps the day that has begun.
  updater.reset();
  auto restarted = makeUpdater(setup());
  clock_->advance(10h);
  restarted->start();
  EXPECT_EQ(clock_->due(), clock_->now() + 14h);

  restarted->setAutomaticallyChecksForUpdates(false);
  EXPECT_FALSE(clock_->due().has_value());
  // Resetting the cycle checks soon only while automatic checks are on.
  restarted->resetUpdateCycleAfterShortDelay();
  EXPECT_FALSE(clock_->due().has_value());
  restarted->setAutomaticallyChecksForUpdates(true);
  restarted->resetUpdateCycleAfterShortDelay();
  EXPECT_EQ(clock_->due(), clock_->now() + 1s);
}

TEST_F(StandardUpdaterTest, ASkippedVersionIsOfferedAgainOnlyWhenTheUserAsks) {
  publish({{.build = "200"}});
  auto updater = makeUpdater(setup());
  updater->start();
  windows_->choices = {UpdateChoice::skip};
  updater->checkForUpdates();
  runUntilCycleEnds(1);
  EXPECT_EQ(defaults_->string(StandardUpdater::skippedVersionKey), "200");
  EXPECT_EQ(delegate_.calls.back(), "cycleFinished");

  updater->setAutomaticallyChecksForUpdates(true);
  updater->resetUpdateCycleAfterShortDelay();
  clock_->advance(1s);
  runUntilCycleEnds(2);
  EXPECT_EQ(windows_->shown, (std::vector<std::string>{"available 2.0", "close"}));

  windows_->choices = {UpdateChoice::dismiss};
  updater->checkForUpdates();
  runUntilCycleEnds(3);
  EXPECT_EQ(windows_->shown.size(), 4u);
  EXPECT_EQ(readFile(application() / "Contents/MacOS/Korvanite"), "old program");
}

TEST_F(StandardUpdaterTest, ARefusedRelaunchKeepsTheUpdateReadyForTheNextTry) {
  publish({{.build = "200"}});
  auto updater = makeUpdater(setup());
  updater->start();
  delegate_.relaunchAllowed = false;
  windows_->choices = {UpdateChoice::install};
  updater->checkForUpdates();
  const QDeadlineTimer deadline(60s);
  while (updater->state() != StandardUpdater::State::readyToInstall && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  ASSERT_EQ(updater->state(), StandardUpdater::State::readyToInstall);
  EXPECT_EQ(readFile(application() / "Contents/MacOS/Korvanite"), "old program");
  EXPECT_EQ(server_.requests("/Korvanite-200.tar.xz"), 1);

  delegate_.relaunchAllowed = true;
  windows_->choices = {UpdateChoice::install};
  updater->checkForUpdates();  // brings the window forward; the user tries again
  runUntilCycleEnds(1);
  EXPECT_EQ(std::count(delegate_.calls.begin(), delegate_.calls.end(), "userMadeChoice install downloaded"),
            1);
  EXPECT_EQ(server_.requests("/Korvanite-200.tar.xz"), 1) << "the ready update is not fetched again";
  EXPECT_EQ(readFile(application() / "Contents/MacOS/Korvanite"), "new program");
  EXPECT_EQ(quits_, 1);
}

TEST_F(StandardUpdaterTest, APostponedUpdateIsInstalledWhenTheApplicationQuits) {
  publish({{.build = "200"}});
  auto updater = makeUpdater(setup());
  updater->start();
  delegate_.postpone = true;
  windows_->choices = {UpdateChoice::install};
  updater->checkForUpdates();
  runUntilCycleEnds(1);
  EXPECT_EQ(delegate_.calls.back(), "cycleFinished");
  EXPECT_EQ(std::count(delegate_.calls.begin(), delegate_.calls.end(), "willInstallOnQuit"), 1);
  EXPECT_EQ(quits_, 0);
  EXPECT_EQ(readFile(application() / "Contents/MacOS/Korvanite"), "old program");

  updater->applicationWillQuit();
  EXPECT_EQ(delegate_.calls.back(), "willInstall 200");
  EXPECT_EQ(readFile(application() / "Contents/MacOS/Korvanite"), "new program");
  EXPECT_TRUE(relaunches_.empty()) << "an update installed on quit does not relaunch";
}

// The application quits, or the engine is replaced, in the middle of a slow transfer: the transfer ends
// with the engine. Nothing of it fires later (its timeouts pass with the loop running), the delegate
// hears nothing more, and no staging folder is left beside the application.
TEST_F(StandardUpdaterTest, AnEngineThatGoesMidTransferEndsTheTransferWithIt) {
  const struct {
    const char* name;
    const char* path;
    StandardUpdater::State state;
  } cases[] = {
      {"during the check", "/stable/appcast.xml", StandardUpdater::State::checking},
      {"during the download", "/Korvanite-200.tar.xz", StandardUpdater::State::downloading},
  };
  transport_.idleTimeout = 500ms;
  transport_.overallAllowance = 1500ms;
  transport_.minimumBytesPerSecond = 1 << 30;
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    delegate_ = {};
    errorLog_.clear();
    publish({{.build = "200"}});
    server_.trickle(testCase.path, 10ms);
    auto updater = makeUpdater(setup());
    updater->start();
    windows_->choices = {UpdateChoice::install};
    updater->checkForUpdates();
    const std::size_t before = server_.trickled(testCase.path);
    for (const QDeadlineTimer deadline(60s);
         server_.trickled(testCase.path) < before + 2 && !deadline.hasExpired();) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    const auto midTransfer = std::chrono::steady_clock::now();
    ASSERT_EQ(updater->state(), testCase.state);
    const std::vector<std::string> calls = delegate_.calls;

    updater.reset();
    EXPECT_EQ(besideTheApplication(), std::vector<std::string>{"Korvanite.app"});
    // The transfer began before its first byte came and had its last one before the engine went: both of
    // its timeouts are due before this.
    testing::runLoopUntil(midTransfer + transport_.overallAllowance + transport_.idleTimeout);
    EXPECT_EQ(delegate_.calls, calls);
    EXPECT_TRUE(errorLines().empty());
  }
}

TEST(ApplicationUpdater, BuildsTheEngineFromTheApplicationsInfoPlist) {
  testing::ensureCoreApplication();
  const testsupport::TemporaryFolder folder;
  const testing::ScopedEnvironment configuration("XDG_CONFIG_HOME", (folder / "config").string());
  folder.write("Korvanite.app/Contents/Info.plist",
               std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                           "<key>CFBundleIdentifier</key><string>io.korvanite.test</string>"
                           "<key>CFBundleVersion</key><string>100</string>"
                           "<key>CFBundleExecutable</key><string>Korvanite</string><key>") +
                   updaterinfo::defaultsDomain +
                   "</key><string>io.korvanite.test.preview</string></dict></plist>");
  testsupport::RecordingDelegate delegate;
  ApplicationUpdaterOptions options{*Bundle::open(folder / "Korvanite.app"), {"--flag"}, [] {}, {}};
  options.windows = [] { return std::make_unique<testsupport::ScriptedWindows>(); };
  options.archiveTools = linkedTools();
  const SoftwareUpdaterFactory factory = makeApplicationUpdaterFactory(options);
  const std::unique_ptr<SoftwareUpdater> updater = factory(delegate);
  ASSERT_NE(updater, nullptr);
  updater->start();
  // Its settings live in the suite the Info.plist names.
  updater->setAutomaticallyChecksForUpdates(true);
  EXPECT_TRUE(fs::exists(folder / "config/korvanite/defaults/io.korvanite.test.preview.json"));
  updater->setAutomaticallyChecksForUpdates(false);

  // Without an Info.plist there is no engine, and the error says why.
  ApplicationUpdaterOptions broken = options;
  broken.application = *Bundle::open(folder.path());
  EXPECT_THROW(makeApplicationUpdaterFactory(broken)(delegate), UpdaterError);
  // An Info.plist the caller has read already is used as it is: the folder is not read again.
  ApplicationUpdaterOptions given = broken;
  given.info = InfoPlist::read(folder / "Korvanite.app");
  EXPECT_NE(makeApplicationUpdaterFactory(given)(delegate), nullptr);
}

}  // namespace
}  // namespace korvanite::platform
