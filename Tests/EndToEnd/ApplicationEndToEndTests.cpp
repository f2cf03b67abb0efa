// The real program with the real helper and a private display world, in a home of its own: it switches
// the display on at launch when asked to, gives the original arrangement back before it ends on SIGTERM,
// and a second start asks the running one to reopen and ends without touching the displays.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Bundle/Bundle.h"
#include "Platform/Bundle/InfoPlist.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Product/ProductCatalog.h"
#include "Product/ProductResources.h"
#include "Sources/AppServices/AppPreferences.h"
#include "Sources/AppServices/AppRuntimeConfiguration.h"
#include "Sources/DisplayCore/Control/DisplayPreferences.h"
#include "Tests/EndToEnd/EndToEndSupport.h"

namespace korvanite::endtoend {
namespace {

const std::string kProgram = std::string(KRV_APP_DIR) + "/Contents/MacOS/Korvanite";

// A home, a runtime folder and a display world of the test's own.
class Home {
 public:
  Home() {
    std::filesystem::create_directories(runtime());
    ::chmod(runtime().c_str(), 0700);
  }

  std::filesystem::path runtime() const { return stage.folder() / "runtime"; }
  std::filesystem::path config() const { return stage.folder() / "config"; }
  std::filesystem::path data() const { return stage.folder() / "data"; }

  // Settings as a user leaves them: the setup done for an iPad and, when asked, the display switched on
  // at every launch.
  void settle(bool autoActivateOnLaunch) {
    const auto app = std::filesystem::path(KRV_APP_DIR);
    const AppRuntimeConfiguration configuration(
        {}, platform::InfoPlist::read(app).string("KorvaniteBuildEnvironment"), "unused");
    ASSERT_TRUE(configuration.preferencesSuiteName());
    auto defaults = platform::UserDefaults::openUnshared(config() / "korvanite" / "defaults",
                                                         *configuration.preferencesSuiteName());
    const auto bundle =
        platform::Bundle::open(app / "Contents" / "Resources" / std::string(kProductBundleName)).value();
    DisplayPreferences(*defaults, ProductCatalog::load(bundle))
        .completeOnboarding(DisplaySelection{"ipad-pro-13-m4", DisplaySize::roomy});
    AppPreferences(*defaults).setAutoActivateOnLaunch(autoActivateOnLaunch);
  }

  std::unique_ptr<platform::ChildProcess> start(const std::string& log) {
    const std::vector<std::string> arguments{"HOME=" + stage.folder().path().string(),
                                             "XDG_CONFIG_HOME=" + config().string(),
                                             "XDG_DATA_HOME=" + data().string(),
                                             "XDG_RUNTIME_DIR=" + runtime().string(),
                                             "KRV_DISPLAY_WORLD=" + stage.world().string(),
                                             "QT_QPA_PLATFORM=offscreen",
                                             kProgram};
    return testsupport::launchWithErrorLog("/usr/bin/env", stage.folder() / log, arguments);
  }

  // Polls the world until the predicate holds or the limit passes.
  bool waitFor(const std::function<bool()>& wanted, std::chrono::seconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (wanted()) {
        return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    return wanted();
  }

  std::string log(const std::string& name) { return readFile(stage.folder() / name); }

  Stage stage;
};

TEST(ApplicationEndToEnd, SigtermWhileTheDisplayIsOnRestoresTheArrangementBeforeTheEnd) {
  Home home;
  const auto original = home.stage.arrangement();
  home.settle(true);
  auto program = home.start("first.log");
  ASSERT_TRUE(home.waitFor([&] { return !home.stage.displaysOfKind("virtual").empty(); }))
      << "the display never came on\n"
      << home.log("first.log");

  program->sendSignal(SIGTERM);
  const auto status = program->waitFor(60s);
  ASSERT_TRUE(status) << home.log("first.log");
  EXPECT_TRUE(status->success()) << home.log("first.log");
  EXPECT_EQ(home.stage.arrangement(), original);
}

TEST(ApplicationEndToEnd, AQuitWhileTheRestoreFailsIsRefusedAndTheNextOneSucceeds) {
  Home home;
  const auto original = home.stage.arrangement();
  home.settle(true);
  auto program = home.start("first.log");
  // On: a display mirrors the virtual one.
  std::uint32_t virtualID = 0;
  ASSERT_TRUE(home.waitFor([&] {
    const auto virtuals = home.stage.displaysOfKind("virtual");
    if (virtuals.empty()) {
      return false;
    }
    virtualID = virtuals.front()["id"].get<std::uint32_t>();
    for (const auto& display : home.stage.arrangement()) {
      if (display["mirror"] == virtualID) {
        return true;
      }
    }
    return false;
  })) << home.log("first.log");
  std::this_thread::sleep_for(500ms);

  // The virtual display never goes away: the arrangement cannot be given back.
  home.stage.tool({"timing", "--removal-delay", "never"});
  program->sendSignal(SIGTERM);
  ASSERT_TRUE(home.waitFor([&] {
    return home.log("first.log").find("Display operation failed") != std::string::npos;
  })) << home.log("first.log");
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(program->isRunning()) << "the program ended without restoring\n" << home.log("first.log");

  home.stage.tool({"unplug", std::to_string(virtualID)});
  program->sendSignal(SIGTERM);
  const auto status = program->waitFor(60s);
  ASSERT_TRUE(status) << home.log("first.log");
  EXPECT_TRUE(status->success()) << home.log("first.log");
  EXPECT_EQ(home.stage.displaysOfKind("virtual").size(), 0u);
}

TEST(ApplicationEndToEnd, ASecondStartReopensTheFirstAndEndsWithoutTouchingTheDisplays) {
  Home home;
  home.settle(false);
  const auto original = home.stage.arrangement();
  auto first = home.start("first.log");
  // The first start owns the instance socket once it answers.
  ASSERT_TRUE(home.waitFor(
      [&] { return std::filesystem::exists(home.runtime() / "io.korvanite.Korvanite.instance"); }));
  std::this_thread::sleep_for(200ms);

  auto second = home.start("second.log");
  const auto secondStatus = second->waitFor(30s);
  ASSERT_TRUE(secondStatus);
  EXPECT_TRUE(secondStatus->success()) << home.log("second.log");
  EXPECT_TRUE(first->isRunning());
  EXPECT_EQ(home.stage.arrangement(), original);

  first->sendSignal(SIGTERM);
  const auto firstStatus = first->waitFor(60s);
  ASSERT_TRUE(firstStatus);
  EXPECT_TRUE(firstStatus->success()) << home.log("first.log");
}

}  // namespace
}  // namespace korvanite::endtoend
