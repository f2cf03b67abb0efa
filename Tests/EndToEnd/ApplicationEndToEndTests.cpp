// The real program with the real helper and a private display world, in a home of its own: it switches
// the display on at launch when asked to, gives the original arrangement back before it ends on SIGTERM,
// and a second start asks the running one to reopen and ends without touching the displays.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/UniqueFd.h"
#include "Tests/DesktopHarness/Programs/ProgramEnvironment.h"
#include "Tests/DesktopHarness/Programs/SettledApplication.h"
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
  void settle(bool autoActivateOnLaunch) { testsupport::settle(config(), autoActivateOnLaunch); }

  // Offscreen, and on no session bus: not the caller's, whose tray host would show the program's item.
  std::unique_ptr<platform::ChildProcess> start(const std::string& log) {
    std::vector<std::string> arguments{"-i"};
    const auto environment = testsupport::programEnvironment(
        testsupport::unreachableSessionBus(stage.folder().path()),
        {"HOME=" + stage.folder().path().string(), "XDG_CONFIG_HOME=" + config().string(),
         "XDG_DATA_HOME=" + data().string(), "XDG_RUNTIME_DIR=" + runtime().string(),
         "KRV_DISPLAY_WORLD=" + stage.world().string(), "QT_QPA_PLATFORM=offscreen"});
    arguments.insert(arguments.end(), environment.begin(), environment.end());
    arguments.push_back(kProgram);
    return testsupport::launchWithErrorLog("/usr/bin/env", stage.folder() / log, arguments);
  }

  std::string log(const std::string& name) { return readFile(stage.folder() / name); }

  // Waits until the log holds the text.
  bool waitForLog(const std::string& name, const std::string& text) {
    return eventually([&] { return log(name).find(text) != std::string::npos; });
  }

  // Whether a running program serves its instance socket: a line that is no request makes it close the
  // connection. Before its event loop runs, the connection only waits in the listen queue.
  bool instanceAnswers() {
    const std::string path = (runtime() / "io.korvanite.Korvanite.instance").string();
    const platform::UniqueFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (!connection || path.size() >= sizeof address.sun_path) {
      return false;
    }
    path.copy(address.sun_path, path.size());
    if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::send(connection.get(), "\n", 1, MSG_NOSIGNAL) != 1) {
      return false;
    }
    pollfd descriptor{connection.get(), POLLIN, 0};
    char byte;
    return ::poll(&descriptor, 1, 1000) == 1 && ::recv(connection.get(), &byte, 1, 0) == 0;
  }

  Stage stage;
};

TEST(ApplicationEndToEnd, SigtermWhileTheDisplayIsOnRestoresTheArrangementBeforeTheEnd) {
  Home home;
  const auto original = home.stage.arrangement();
  home.settle(true);
  auto program = home.start("first.log");
  ASSERT_TRUE(eventually([&] { return !home.stage.displaysOfKind("virtual").empty(); }))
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
  ASSERT_TRUE(eventually([&] {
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

  // The virtual display never goes away: the arrangement cannot be given back, and the quit is refused
  // once the attempt has ended.
  home.stage.tool({"timing", "--removal-delay", "never"});
  program->sendSignal(SIGTERM);
  ASSERT_TRUE(home.waitForLog("first.log", "Quit refused")) << home.log("first.log");
  EXPECT_NE(home.log("first.log").find("Display operation failed"), std::string::npos)
      << home.log("first.log");
  EXPECT_TRUE(program->isRunning()) << "the program ended without restoring\n" << home.log("first.log");
  EXPECT_EQ(home.log("first.log").find("postHelperVerification"), std::string::npos)
      << "nothing was restored yet\n"
      << home.log("first.log");

  // The program is still there to restore with fresh helpers once the display has gone.
  home.stage.tool({"unplug", std::to_string(virtualID)});
  program->sendSignal(SIGTERM);
  const auto status = program->waitFor(60s);
  ASSERT_TRUE(status) << home.log("first.log");
  EXPECT_TRUE(status->success()) << home.log("first.log");
  EXPECT_NE(
      home.log("first.log").find("postHelperVerification stage=independentReadback role=physical success=1"),
      std::string::npos)
      << home.log("first.log");
  EXPECT_EQ(home.stage.displaysOfKind("virtual").size(), 0u);
  EXPECT_EQ(home.stage.arrangement(), original);
}

TEST(ApplicationEndToEnd, ASecondStartReopensTheFirstAndEndsWithoutTouchingTheDisplays) {
  Home home;
  home.settle(false);
  const auto original = home.stage.arrangement();
  auto first = home.start("first.log");
  // The first start owns the instance socket once it answers.
  ASSERT_TRUE(eventually([&] { return home.instanceAnswers(); })) << home.log("first.log");

  auto second = home.start("second.log");
  const auto secondStatus = second->waitFor(30s);
  ASSERT_TRUE(secondStatus);
  EXPECT_TRUE(secondStatus->success()) << home.log("second.log");
  // The first took the request and serves on after it (once the window it opened is built).
  EXPECT_TRUE(eventually([&] { return home.instanceAnswers(); })) << home.log("first.log");
  EXPECT_TRUE(first->isRunning());
  EXPECT_EQ(home.stage.arrangement(), original);

  first->sendSignal(SIGTERM);
  const auto firstStatus = first->waitFor(60s);
  ASSERT_TRUE(firstStatus);
  EXPECT_TRUE(firstStatus->success()) << home.log("first.log");
}

}  // namespace
}  // namespace korvanite::endtoend
