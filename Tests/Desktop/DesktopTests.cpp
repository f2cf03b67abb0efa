// The program on a virtual X server with a tray: a click on the status icon opens the menu with the
// switch row, and a second start shows the settings. Pictures of both go to
// build/Testing/screenshots/ for a person to look at. Skipped where Xvfb, trayer or xdotool is missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Bundle/Bundle.h"
#include "Platform/Bundle/InfoPlist.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Product/ProductCatalog.h"
#include "Product/ProductResources.h"
#include "Sources/AppServices/AppRuntimeConfiguration.h"
#include "Sources/DisplayCore/Control/DisplayPreferences.h"
#include "Tests/Support/DisplayWorldTool.h"
#include "Tests/Support/LoggedProcess.h"
#include "Tests/Support/ScopedFileSystem.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path kApp = KRV_APP_DIR;
const fs::path kScreenshots = fs::path(KRV_BUILD_DIR) / "Testing" / "screenshots";

// The standard output of a shell command line.
std::string output(const std::string& command) {
  std::string result;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
      result += buffer;
    }
    ::pclose(pipe);
  }
  return result;
}

int visibleWindows(const std::string& display) {
  const std::string found =
      output("DISPLAY=" + display + " xdotool search --onlyvisible --class Korvanite 2>/dev/null");
  return static_cast<int>(std::count(found.begin(), found.end(), '\n'));
}

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/trayer", "/usr/bin/xdotool"}) {
      if (!fs::exists(tool)) {
        GTEST_SKIP() << tool << " is not installed (scripts/setup installs it): no desktop run";
      }
    }
    fs::create_directories(folder / "runtime");
    ::chmod((folder / "runtime").c_str(), 0700);
    fs::create_directories(kScreenshots);
    display = ":" + std::to_string(200 + ::getpid() % 500);
    server = platform::ChildProcess::launch({"/usr/bin/Xvfb",
                                             {display, "-screen", "0", "1024x640x24", "-nolisten", "tcp"},
                                             platform::StreamMode::null,
                                             platform::StreamMode::null,
                                             platform::StreamMode::null});
    waitFor([&] { return output("DISPLAY=" + display + " xdotool getdisplaygeometry 2>/dev/null") != ""; });
    tray = start("/usr/bin/trayer",
                 {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                  "--transparent", "false"},
                 "trayer.log");
    std::this_thread::sleep_for(500ms);
  }

  void TearDown() override {
    for (auto* process : {app.get(), tray.get(), server.get()}) {
      if (process && process->isRunning()) {
        process->sendSignal(SIGTERM);
        process->waitFor(20s);
      }
    }
  }

  // The setup done, so that no window opens by itself.
  void settle() {
    const AppRuntimeConfiguration configuration(
        {}, platform::InfoPlist::read(kApp).string("KorvaniteBuildEnvironment"), "unused");
    auto defaults = platform::UserDefaults::openUnshared(folder / "config" / "korvanite" / "defaults",
                                                         *configuration.preferencesSuiteName());
    const auto bundle =
        platform::Bundle::open(kApp / "Contents" / "Resources" / std::string(kProductBundleName)).value();
    DisplayPreferences(*defaults, ProductCatalog::load(bundle))
        .completeOnboarding(DisplaySelection{"ipad-pro-13-m4", DisplaySize::roomy});
  }

  std::unique_ptr<platform::ChildProcess> start(const std::string& program,
                                                std::vector<std::string> arguments, const std::string& log) {
    std::vector<std::string> all{"DISPLAY=" + display,
                                 "HOME=" + folder.path().string(),
                                 "XDG_CONFIG_HOME=" + (folder / "config").string(),
                                 "XDG_DATA_HOME=" + (folder / "data").string(),
                                 "XDG_RUNTIME_DIR=" + (folder / "runtime").string(),
                                 "KRV_DISPLAY_WORLD=" + (folder / "world").string(),
                                 program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return testsupport::launchWithErrorLog("/usr/bin/env", folder / log, all);
  }

  bool waitFor(const std::function<bool()>& wanted, std::chrono::seconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (wanted()) {
        return true;
      }
      std::this_thread::sleep_for(100ms);
    }
    return wanted();
  }

  void screenshot(const std::string& name) {
    const auto file = kScreenshots / name;
    EXPECT_EQ(
        std::system(
            ("DISPLAY=" + display + " " + KRV_BIN_DIR + "/krv-screen-grab '" + file.string() + "'").c_str()),
        0);
    EXPECT_TRUE(fs::exists(file));
  }

  testsupport::TemporaryFolder folder;
  std::string display;
  std::unique_ptr<platform::ChildProcess> server;
  std::unique_ptr<platform::ChildProcess> tray;
  std::unique_ptr<platform::ChildProcess> app;
};

TEST_F(DesktopTest, AClickOnTheStatusIconOpensTheMenuAndASecondStartShowsTheSettings) {
  settle();
  app = start((kApp / "Contents" / "MacOS" / "Korvanite").string(), {}, "app.log");
  // The status icon is the tray's only icon, at the top right of the screen.
  ASSERT_TRUE(waitFor([&] { return visibleWindows(display) >= 1; })) << "the status icon never showed";
  const int before = visibleWindows(display);
  std::system(("DISPLAY=" + display + " xdotool mousemove 1012 12 click 1").c_str());
  EXPECT_TRUE(waitFor([&] { return visibleWindows(display) > before; })) << "the menu did not open";
  std::this_thread::sleep_for(300ms);
  screenshot("status-menu.png");

  std::system(("DISPLAY=" + display + " xdotool key Escape").c_str());
  auto second = start((kApp / "Contents" / "MacOS" / "Korvanite").string(), {}, "second.log");
  const auto status = second->waitFor(20s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
  EXPECT_TRUE(waitFor([&] { return visibleWindows(display) > before; })) << "no settings window";
  std::this_thread::sleep_for(500ms);
  screenshot("settings-window.png");
}

TEST_F(DesktopTest, AClickOnTheSwitchRowSwitchesOnAndTheQuitEntryGivesTheArrangementBack) {
  settle();
  const fs::path world = folder / "world";
  app = start((kApp / "Contents" / "MacOS" / "Korvanite").string(), {}, "app.log");
  ASSERT_TRUE(waitFor([&] { return visibleWindows(display) >= 1; })) << "the status icon never showed";
  const auto original = testsupport::worldDisplays(world);

  // The menu opens below the icon at the right edge; its first entry is the switch row.
  const int before = visibleWindows(display);
  std::system(("DISPLAY=" + display + " xdotool mousemove 1012 12 click 1").c_str());
  ASSERT_TRUE(waitFor([&] { return visibleWindows(display) > before; })) << "the menu did not open";
  std::this_thread::sleep_for(300ms);
  std::system(("DISPLAY=" + display + " xdotool mousemove 900 45 click 1").c_str());
  EXPECT_TRUE(waitFor([&] { return !testsupport::worldDisplaysOfKind(world, "virtual").empty(); }, 60s))
      << "the display did not come on\n"
      << korvanite::testing::readFile(folder / "app.log");
  std::this_thread::sleep_for(1s);
  screenshot("display-on.png");

  // The settings window opened on switching on; the quit entry is the menu's last.
  std::system(("DISPLAY=" + display + " xdotool mousemove 1012 12 click 1").c_str());
  std::this_thread::sleep_for(500ms);
  screenshot("status-menu-on.png");
  std::system(("DISPLAY=" + display + " xdotool mousemove 830 102 click 1").c_str());
  const auto status = app->waitFor(60s);
  ASSERT_TRUE(status) << "the quit entry did not end the program";
  EXPECT_TRUE(status->success()) << korvanite::testing::readFile(folder / "app.log");
  EXPECT_EQ(testsupport::worldDisplays(world), original);
}

// Where a window of the program shows, by a part of its title: its left and top edge.
std::optional<std::pair<int, int>> windowOrigin(const std::string& display, const std::string& title) {
  const std::string found = output("DISPLAY=" + display + " xdotool search --onlyvisible --name '" + title +
                                   "' getwindowgeometry --shell 2>/dev/null");
  int x = 0;
  int y = 0;
  if (std::sscanf(found.c_str(), "WINDOW=%*d X=%d Y=%d", &x, &y) != 2) {
    return std::nullopt;
  }
  return std::make_pair(x, y);
}

TEST_F(DesktopTest, TheNativeControlWindowOpensTheStatusMenuBelowItsButton) {
  settle();
  app = start((kApp / "Contents" / "MacOS" / "Korvanite").string(), {"--native-control-window"}, "app.log");
  std::optional<std::pair<int, int>> origin;
  ASSERT_TRUE(waitFor([&] { return (origin = windowOrigin(display, "Displaysteuerung")).has_value(); }))
      << "no native-control window\n"
      << korvanite::testing::readFile(folder / "app.log");
  std::this_thread::sleep_for(500ms);
  screenshot("native-control-window.png");

  const int before = visibleWindows(display);
  // The launcher button sits 20 points from the window's top leading corner.
  std::system(("DISPLAY=" + display + " xdotool mousemove " + std::to_string(origin->first + 40) + " " +
               std::to_string(origin->second + 30) + " click 1")
                  .c_str());
  EXPECT_TRUE(waitFor([&] { return visibleWindows(display) > before; })) << "the menu did not open";
  std::this_thread::sleep_for(300ms);
  screenshot("native-control-menu.png");
}

TEST_F(DesktopTest, TheInterfacePreviewOpensItsWindow) {
  app = start((kApp / "Contents" / "MacOS" / "Korvanite").string(), {"--preview-ui"}, "app.log");
  // The status icon and the preview window.
  ASSERT_TRUE(waitFor([&] { return visibleWindows(display) >= 2; }))
      << "no preview window\n"
      << korvanite::testing::readFile(folder / "app.log");
  std::this_thread::sleep_for(500ms);
  screenshot("interface-preview.png");
}

}  // namespace
}  // namespace korvanite
