// The program on a virtual X server with a tray: a click on the status icon opens the menu with the
// switch row, and a second start shows the settings. Pictures of both go to
// build/Testing/screenshots/ for a person to look at, and each is checked for what it must show. Every
// step waits for what it needs (a window, a change of the display world, a painted picture), never a
// fixed time. Skipped where Xvfb, trayer or xdotool is missing, and failed instead when CI is set. Some
// cases run a second time as on a desktop with a graphics device (label desktop-gpu), which needs root.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRgba64>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Foundation/DescriptorIO.h"
#include "Platform/Foundation/UniqueFd.h"
#include "Platform/Json/StrictJson.h"
#include "Sources/Korvanite/Program/Palette/Palette.h"
#include "Tests/DesktopHarness/Pictures/PictureProbe.h"
#include "Tests/DesktopHarness/Pictures/TrayHostReading.h"
#include "Tests/DesktopHarness/Pictures/WindowPixels.h"
#include "Tests/DesktopHarness/Programs/ProgramEnvironment.h"
#include "Tests/DesktopHarness/Programs/SettledApplication.h"
#include "Tests/DesktopHarness/Programs/StartedPrograms.h"
#include "Tests/DesktopHarness/Servers/BusRelay.h"
#include "Tests/DesktopHarness/Servers/MuteSocket.h"
#include "Tests/DesktopHarness/Servers/PrivateSessionBus.h"
#include "Tests/DesktopHarness/Servers/PrivateXServer.h"
#include "Tests/Support/DisplayWorldTool.h"
#include "Tests/Support/FakeLogind.h"
#include "Tests/Support/LoggedProcess.h"
#include "Tests/Support/RequiredTools.h"
#include "Tests/Support/ScopedFileSystem.h"
#include "Tests/Support/Screenshots.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path kApp = KRV_APP_DIR;
const fs::path kProgram = kApp / "Contents" / "MacOS" / "Korvanite";
const fs::path kScreenshots = testsupport::screenshotFolder();
constexpr const char* kTrayer = "/usr/bin/trayer";
constexpr const char* kXdotool = "/usr/bin/xdotool";
constexpr const char* kAccessibilityLauncher = "/usr/libexec/at-spi-bus-launcher";

// Generous bounds: the program under the address sanitizer on a loaded machine starts, draws and answers
// several times slower than an optimised build. Every wait ends as soon as its condition holds.
constexpr auto kWindowWait = 60s;
constexpr auto kWorldWait = 90s;
// A program asked to end takes its quit path, and under the sanitizer builds checks its memory for leaks;
// it then ends within seconds, whatever the toolkit's teardown does. One that has not ended by then hangs,
// and the failure shows its threads.
constexpr auto kQuitWait = 20s;

// Where a window lies on the screen.
struct WindowGeometry {
  std::string id;
  QRect frame;
};

// A tray host's reading of the status menu in English, with the display off.
const std::vector<std::string> kHostMenuOff{"iPad Display [off]", "Off (disabled)", "Settings…",
                                            "Quit Korvanite"};

// The program sees no desktop portal under Xvfb, so it draws in the light scheme.
const Palette kPalette =
    Palette::current(platform::ColorScheme::light, platform::ColorSchemeContrast::standard);

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KRV_REQUIRE_TOOLS(testsupport::PrivateXServer::program, kTrayer, kXdotool);
    fs::create_directories(folder / "runtime");
    ::chmod((folder / "runtime").c_str(), 0700);
    fs::create_directories(kScreenshots);
    // The world is there before the program starts: the program's first read would otherwise create it,
    // and a change of the world closes the status menu, perhaps the one the test has just opened.
    testsupport::runWorldTool(folder / "world", {"show"});
    startServer();
    if (withTray) {
      startTray();
    }
  }

  // The X tray at the screen's top right.
  void startTray() {
    std::vector<std::string> trayArguments{"--edge",      "top",     "--align",  "right",
                                           "--widthtype", "request", "--height", std::to_string(trayHeight)};
    trayArguments.insert(trayArguments.end(), panel.begin(), panel.end());
    tray = start(kTrayer, trayArguments, "trayer.log");
    // The tray takes icons once its window is there.
    ASSERT_FALSE(findWindows({"--maxdepth", "1", "--class", "^trayer$"}).empty()) << "the tray never showed";
  }

  // A session bus of the test's own, its socket in the programs' runtime folder: the programs started
  // from now on are on it.
  void startSessionBus() {
    sessionBus = std::make_unique<testsupport::PrivateSessionBus>(folder / "runtime");
    ASSERT_TRUE(sessionBus->running()) << sessionBus->error();
  }

  // The desktop's accessibility registry (at-spi's bus launcher) on the test's session bus, once it says
  // where the accessibility bus is.
  void startAccessibilityRegistry() {
    start(kAccessibilityLauncher, {"--launch-immediately"}, "launcher.log", {"GSETTINGS_BACKEND=memory"});
    ASSERT_TRUE(pollUntil(kWindowWait, [&] {
      auto owner = testsupport::launchWithErrorLog(
          "/usr/bin/env", folder / "owner.log",
          {"DBUS_SESSION_BUS_ADDRESS=" + sessionBus->address(), "/usr/bin/dbus-send", "--session",
           "--dest=org.a11y.Bus", "--print-reply", "/org/a11y/bus", "org.a11y.Bus.GetAddress"});
      const auto status = owner->waitFor(20s);
      return status && status->success();
    })) << "the accessibility registry never came";
  }

  // The test's tray host (krv-tray-host) on the session bus, once it has taken the watcher's name.
  void startTrayHost() {
    trayHost =
        start(std::string(KRV_BIN_DIR) + "/krv-tray-host", {hostReadingFile().string()}, "tray-host.log");
    ASSERT_TRUE(pollUntil(kWindowWait, [&] { return fs::exists(hostReadingFile()); }))
        << korvanite::testing::readFile(folder / "tray-host.log");
  }
  fs::path hostReadingFile() const { return folder / "tray-host.json"; }

  // The program in English on a session bus of the test's own, once the test's tray host shows its item
  // with the display off.
  void startOnATrayHost() {
    ASSERT_NO_FATAL_FAILURE(startSessionBus());
    startTrayHost();
    app = start(kProgram, {}, "app.log", {"LANGUAGE=en", "LANG=en_US.UTF-8"});
    hostReading([](const auto& reading) { return testsupport::trayHostMenuLines(reading) == kHostMenuOff; });
  }

  // The tray host's reading of the status item once holds() is true of it; the last one otherwise.
  platform::json::Json hostReading(const std::function<bool(const platform::json::Json&)>& holds) {
    platform::json::Json reading;
    const bool held = pollUntil(kWindowWait, [&] {
      const auto text = korvanite::testing::readFile(hostReadingFile());
      if (text.find("\"menu\"") == std::string::npos) {
        return false;
      }
      reading = platform::json::parse(text);
      return holds(reading);
    });
    EXPECT_TRUE(held) << "the tray host's reading: " << reading.dump(2) << "\n"
                      << korvanite::testing::readFile(folder / "tray-host.log")
                      << korvanite::testing::readFile(folder / "app.log");
    return reading;
  }

  // A click on the entry of the host's menu with that label, as a person gives it in the panel.
  void clickInHost(const std::string& label) {
    auto click = start(std::string(KRV_BIN_DIR) + "/krv-tray-host", {"--click", label}, "click.log");
    const auto status = click->waitFor(30s);
    EXPECT_TRUE(status && status->success()) << "the click on " << label << " failed\n"
                                             << korvanite::testing::readFile(folder / "click.log");
  }

  // The host sends the item Activate at the point, as a bar does that activates an item on a press.
  void activateInHost(int x, int y) {
    auto activate = start(std::string(KRV_BIN_DIR) + "/krv-tray-host",
                          {"--activate", std::to_string(x), std::to_string(y)}, "activate.log");
    const auto status = activate->waitFor(30s);
    EXPECT_TRUE(status && status->success()) << "Activate(" << x << ", " << y << ") failed\n"
                                             << korvanite::testing::readFile(folder / "activate.log");
  }

  // Every program the test started is asked to end, the last started first, while the tray, the session
  // bus and the X server still run; the programs of this build must then end cleanly (status 0 and no
  // sanitizer report in their error output), unless the test said how else one ends.
  void TearDown() override {
    if (virtualDisplayStays) {
      // Taken away from outside, as a person unplugs it: the program can then give the arrangement back.
      for (const auto& shown : testsupport::worldDisplaysOfKind(folder / "world", "virtual")) {
        testsupport::runWorldTool(folder / "world",
                                  {"unplug", std::to_string(shown["id"].get<std::uint32_t>())});
      }
    }
    for (const auto& failure : programs.endAll(kQuitWait)) {
      ADD_FAILURE() << failure;
    }
    sessionBus.reset();
    if (server) {
      server->stop();
    }
  }

  // The virtual display stays after its release, so that a switch-off or a quit cannot give the
  // arrangement back, until the test ends. Set before the program starts, since a change of the world
  // closes an open menu.
  void keepTheVirtualDisplayAfterItsRelease() {
    testsupport::runWorldTool(folder / "world", {"timing", "--removal-delay", "never"});
    virtualDisplayStays = true;
  }

  // The program ends with the code when the test ends (as an interrupted script does), not with 0.
  void expectEndingWith(const platform::ChildProcess& process, int code) {
    programs.expectEndingWith(process, code);
  }

  // A server of the test's own, which takes connections once it has said its display.
  void startServer() {
    server = std::make_unique<testsupport::PrivateXServer>(screenSize);
    ASSERT_TRUE(server->running()) << server->error();
    display = server->display();
    xdotool({"getdisplaygeometry"});
  }

  // The setup done, so that no window opens by itself; when asked, the display switched on at every
  // launch.
  void settle(bool autoActivateOnLaunch = false) {
    testsupport::settle(folder / "config", autoActivateOnLaunch);
  }

  // The arguments of env that start a program in the test's desktop and nowhere else: this process's
  // environment less the desktop session it runs in, the test's display, the test's session bus once it
  // has one (else one that cannot be reached), then entries.
  std::vector<std::string> environmentArguments(const std::vector<std::string>& entries) const {
    std::vector<std::string> given{"DISPLAY=" + display};
    given.insert(given.end(), entries.begin(), entries.end());
    std::vector<std::string> arguments{"-i"};
    const auto environment = testsupport::programEnvironment(
        sessionBus ? sessionBus->address() : testsupport::unreachableSessionBus(folder.path()), given);
    arguments.insert(arguments.end(), environment.begin(), environment.end());
    return arguments;
  }

  // Starts a program on the test's display and session bus (see environmentArguments) with its error
  // output in the log, the program of this build through the launcher when there is one; environment
  // comes before what the test sets. The fixture keeps it, so that it sees how the program ends.
  std::shared_ptr<platform::ChildProcess> start(const std::string& program,
                                                std::vector<std::string> arguments, const std::string& log,
                                                std::vector<std::string> environment = {}) {
    environment.insert(
        environment.end(),
        {"HOME=" + folder.path().string(), "XDG_CONFIG_HOME=" + (folder / "config").string(),
         "XDG_DATA_HOME=" + (folder / "data").string(), "XDG_RUNTIME_DIR=" + (folder / "runtime").string(),
         "KRV_DISPLAY_WORLD=" + (folder / "world").string()});
    std::vector<std::string> all = environmentArguments(environment);
    if (program == kProgram.string()) {
      all.insert(all.end(), launcher.begin(), launcher.end());
    }
    all.push_back(program);
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::shared_ptr<platform::ChildProcess> process =
        testsupport::launchWithErrorLog("/usr/bin/env", folder / log, all);
    // Outside tools (the tray) end as they like; the programs of this build cleanly.
    const bool ours = program == kProgram.string() || program.rfind(KRV_BIN_DIR, 0) == 0;
    programs.keep(process, program, folder / log, ours ? std::optional<int>(0) : std::nullopt);
    return process;
  }

  // xdotool with the arguments on the test's display; its standard output. The test fails when it does
  // not succeed within the limit. xdotool gives up when a window closes while it looks at it (a menu or a
  // tooltip going): it then looks again.
  std::string xdotool(const std::vector<std::string>& arguments, std::chrono::seconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      const XdotoolRun run = runXdotool(arguments, deadline);
      if (run.windowGone && std::chrono::steady_clock::now() < deadline) {
        continue;
      }
      std::ostringstream command;
      for (const auto& argument : arguments) {
        command << " " << argument;
      }
      EXPECT_TRUE(run.succeeded) << "xdotool" << command.str() << (run.ended ? " failed" : " did not end")
                                 << "\n"
                                 << korvanite::testing::readFile(folder / "xdotool.log");
      return run.text;
    }
  }

  // One run of xdotool with the arguments, ended should it still run at the deadline (a second later at
  // the earliest).
  struct XdotoolRun {
    bool ended = false;
    bool succeeded = false;
    // It failed since a window it looked at is gone.
    bool windowGone = false;
    std::string text;
  };
  XdotoolRun runXdotool(const std::vector<std::string>& arguments,
                        std::chrono::steady_clock::time_point deadline) {
    std::vector<std::string> all = environmentArguments({});
    all.push_back(kXdotool);
    all.insert(all.end(), arguments.begin(), arguments.end());
    const std::size_t logged = korvanite::testing::readFile(folder / "xdotool.log").size();
    auto child = testsupport::launchWithErrorLog("/usr/bin/env", folder / "xdotool.log", all);
    child->takeStandardInput().reset();
    const platform::UniqueFd output = child->takeStandardOutput();
    XdotoolRun run;
    // Reads until xdotool ends; a search that waits past the limit is ended.
    std::thread reader([&] { run.text = platform::readAtMost(output.get(), 1 << 20); });
    const auto left = std::max(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
        std::chrono::milliseconds(1000));
    auto status = child->waitFor(left);
    if (!status) {
      child->sendSignal(SIGKILL);
      status = child->waitFor(10s);
    }
    reader.join();
    run.ended = status.has_value();
    run.succeeded = status && status->success();
    // Only what this run wrote: the log keeps every run's.
    const auto errors = korvanite::testing::readFile(folder / "xdotool.log");
    run.windowGone = !run.succeeded && run.ended && errors.size() > logged &&
                     errors.find("BadWindow", logged) != std::string::npos;
    return run;
  }

  // The visible windows that match the search terms, waiting until there is one.
  std::vector<std::string> findWindows(const std::vector<std::string>& terms,
                                       std::chrono::seconds limit = kWindowWait) {
    std::vector<std::string> arguments{"search", "--sync", "--onlyvisible"};
    arguments.insert(arguments.end(), terms.begin(), terms.end());
    std::istringstream lines(xdotool(arguments, limit));
    std::vector<std::string> windows;
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) {
        windows.push_back(line);
      }
    }
    return windows;
  }

  WindowGeometry geometry(const std::string& window) {
    return geometryFrom(window, xdotool({"getwindowgeometry", "--shell", window}));
  }

  // The window's place; none when the window is gone before the deadline.
  std::optional<WindowGeometry> geometryUnlessGone(const std::string& window,
                                                   std::chrono::steady_clock::time_point deadline) {
    const XdotoolRun run = runXdotool({"getwindowgeometry", "--shell", window}, deadline);
    if (run.windowGone) {
      return std::nullopt;
    }
    EXPECT_TRUE(run.succeeded) << "xdotool getwindowgeometry " << window
                               << (run.ended ? " failed" : " did not end") << "\n"
                               << korvanite::testing::readFile(folder / "xdotool.log");
    return geometryFrom(window, run.text);
  }

  static WindowGeometry geometryFrom(const std::string& window, const std::string& shell) {
    std::istringstream lines(shell);
    std::map<std::string, int> values;
    for (std::string line; std::getline(lines, line);) {
      const auto equals = line.find('=');
      if (equals != std::string::npos) {
        values[line.substr(0, equals)] = std::atoi(line.substr(equals + 1).c_str());
      }
    }
    return {window, QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"])};
  }

  // The top-level window whose title matches the pattern, once it shows (the status icon lives inside
  // the tray, the menu has no title).
  WindowGeometry window(const std::string& title) {
    const auto found = findWindows({"--maxdepth", "1", "--name", title});
    EXPECT_EQ(found.size(), 1u) << "windows titled " << title << "\n"
                                << korvanite::testing::readFile(folder / "app.log");
    return found.empty() ? WindowGeometry{} : geometry(found.front());
  }

  // The status icon, once it is in the tray: the program's one window that is not a top-level window
  // (a window of the program may show as well). An icon window that is gone by the time its place is read
  // (one that a tray's restart ended) is looked for again, within the same wait.
  WindowGeometry statusIcon() {
    const auto deadline = std::chrono::steady_clock::now() + kWindowWait;
    while (true) {
      const auto left =
          std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
      const auto icons =
          windowsOutside({"--class", "^Korvanite$"}, {"--maxdepth", "1", "--class", "^Korvanite$"},
                         std::max(left, std::chrono::seconds(1)));
      if (icons.empty()) {
        ADD_FAILURE() << "the status icon never showed\n" << korvanite::testing::readFile(folder / "app.log");
        return {};
      }
      std::vector<WindowGeometry> places;
      for (const auto& icon : icons) {
        if (auto place = geometryUnlessGone(icon, deadline)) {
          places.push_back(*place);
        }
      }
      if (places.empty() && std::chrono::steady_clock::now() < deadline) {
        continue;
      }
      if (places.size() > 1) {
        // Each named with its title and place, so that a second icon says where it comes from.
        std::ostringstream seen;
        for (const auto& where : places) {
          seen << where.id << " \"" << xdotool({"getwindowname", where.id}) << "\" at (" << where.frame.x()
               << ", " << where.frame.y() << ") " << where.frame.width() << "x" << where.frame.height()
               << "\n";
        }
        ADD_FAILURE() << places.size() << " status icons:\n"
                      << seen.str() << korvanite::testing::readFile(folder / "app.log");
      }
      if (places.empty()) {
        ADD_FAILURE() << "every status icon found went before its place was read\n"
                      << korvanite::testing::readFile(folder / "app.log");
        return {};
      }
      return places.front();
    }
  }

  // The status menu, once it shows: the program's only top-level window without a title (a window of
  // the program may show first).
  WindowGeometry menu() {
    const auto found =
        windowsOutside({"--maxdepth", "1", "--class", "^Korvanite$"}, {"--maxdepth", "1", "--name", "."});
    if (found.empty()) {
      ADD_FAILURE() << "the menu did not open\n" << korvanite::testing::readFile(folder / "app.log");
      return {};
    }
    return geometry(found.front());
  }

  // The windows that match terms but not others, once there is one; none when the wait ends first.
  std::vector<std::string> windowsOutside(const std::vector<std::string>& terms,
                                          const std::vector<std::string>& others,
                                          std::chrono::seconds limit = kWindowWait) {
    std::vector<std::string> result;
    pollUntil(limit, [&] {
      const auto candidates = findWindows(terms, limit);
      // Mapped or not: a window that maps or unmaps between the two searches stays excluded.
      const auto excluded = visibleWindows(others, /*mappedOnly=*/false);
      result.clear();
      std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(result),
                   [&](const std::string& window) {
                     return std::find(excluded.begin(), excluded.end(), window) == excluded.end();
                   });
      return !result.empty();
    });
    return result;
  }

  // Asks holds() every 50 ms until it is true (true) or the limit has passed (false).
  static bool pollUntil(std::chrono::seconds limit, const std::function<bool()>& holds) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!holds()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  // The status menu once a picture of it shows what check() asks for. A menu can show before it has its
  // final size and contents (the program may still be busy), so its place is read again for each picture.
  WindowGeometry drawnMenu(const std::string& name,
                           const std::function<::testing::AssertionResult(const QImage&)>& check) {
    WindowGeometry shown = menu();
    screenshot(name, [&](const QImage& screen) {
      shown = menu();
      if (shown.frame.isEmpty()) {
        return ::testing::AssertionFailure() << "no menu";
      }
      return check(screen.copy(shown.frame));
    });
    return shown;
  }

  // The windows that match the search terms now, without waiting; only the mapped ones unless told.
  std::vector<std::string> visibleWindows(const std::vector<std::string>& terms, bool mappedOnly = true) {
    std::vector<std::string> all = environmentArguments({});
    all.insert(all.end(), {kXdotool, "search"});
    if (mappedOnly) {
      all.push_back("--onlyvisible");
    }
    all.insert(all.end(), terms.begin(), terms.end());
    auto child = testsupport::launchWithErrorLog("/usr/bin/env", folder / "xdotool.log", all);
    child->takeStandardInput().reset();
    const platform::UniqueFd output = child->takeStandardOutput();
    std::istringstream lines(platform::readAtMost(output.get(), 1 << 20));
    // xdotool search ends with 1 when nothing matches.
    EXPECT_TRUE(child->waitFor(20s)) << "xdotool search did not end";
    std::vector<std::string> windows;
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) {
        windows.push_back(line);
      }
    }
    return windows;
  }

  void click(QPoint point) {
    xdotool({"mousemove", "--sync", std::to_string(point.x()), std::to_string(point.y()), "click", "1"});
  }

  // A picture of the whole screen, once check() holds on it (a window can show before it is drawn);
  // the last one taken otherwise.
  QImage screenshot(const std::string& name,
                    const std::function<::testing::AssertionResult(const QImage&)>& check) {
    const auto file = kScreenshots / name;
    const auto deadline = std::chrono::steady_clock::now() + kWindowWait;
    QImage image;
    while (true) {
      std::vector<std::string> arguments = environmentArguments({});
      arguments.insert(arguments.end(), {std::string(KRV_BIN_DIR) + "/krv-screen-grab", file.string()});
      const auto grab =
          platform::ChildProcess::launch({"/usr/bin/env", std::move(arguments), platform::StreamMode::null,
                                          platform::StreamMode::inherit, platform::StreamMode::inherit});
      const auto status = grab->waitFor(30s);
      EXPECT_TRUE(status && status->success()) << "krv-screen-grab " << file;
      if (!status || !status->success() || !testsupport::loadPicture(file, image)) {
        ADD_FAILURE() << "no picture in " << file;
        return image;
      }
      if (check(image) || std::chrono::steady_clock::now() > deadline) {
        break;
      }
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(check(image)) << file << "\n" << korvanite::testing::readFile(folder / "app.log");
    return image;
  }

  // The world's generation now: a later change of the world is above it.
  std::uint64_t worldGeneration() {
    return platform::json::parse(
               testsupport::runWorldTool(folder / "world", {"show", "--json"}))["generation"]
        .get<std::uint64_t>();
  }

  // Waits for changes of the world until wanted() holds.
  bool waitForWorld(const std::function<bool()>& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + kWorldWait;
    while (!wanted()) {
      const auto generation = worldGeneration();
      if (wanted()) {
        return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        return false;
      }
      std::ostringstream err;
      std::ostringstream out;
      platform::displays::runDisplaysTool(
          {"--world", (folder / "world").string(), "wait", "--until", "generation-above",
           std::to_string(generation), "--timeout", std::to_string(left.count())},
          out, err);
    }
    return true;
  }

  // Waits until the display is on: the virtual display is there and every physical display mirrors it.
  // The world changes several times while the display comes on, and each change closes an open menu.
  bool waitUntilOn() {
    const fs::path world = folder / "world";
    return waitForWorld([&] {
      const auto virtuals = testsupport::worldDisplaysOfKind(world, "virtual");
      if (virtuals.size() != 1) {
        return false;
      }
      const auto physical = testsupport::worldDisplaysOfKind(world, "physical");
      return std::all_of(physical.begin(), physical.end(), [&](const platform::json::Json& display) {
        return display["mirror"] == virtuals.front()["id"];
      });
    });
  }

  // Waits until the program's log holds the text.
  bool waitForLog(const std::string& text) {
    return pollUntil(kWorldWait, [&] {
      return korvanite::testing::readFile(folder / "app.log").find(text) != std::string::npos;
    });
  }

  // Waits until no visible window matches the search terms.
  bool waitUntilGone(const std::vector<std::string>& terms) {
    return pollUntil(kWindowWait, [&] { return visibleWindows(terms).empty(); });
  }

  // The command the program of this build is started through, with its arguments; none: started itself.
  std::vector<std::string> launcher;
  // How the tray's panel is drawn; a test may tint it before the tray starts.
  std::vector<std::string> panel{"--transparent", "false"};
  // Whether the X tray starts with the test, and its panel's height.
  bool withTray = true;
  int trayHeight = 24;
  testsupport::TemporaryFolder folder;
  // The virtual screen: width x height x depth.
  std::string screenSize = "1024x640x24";
  std::string display;
  std::unique_ptr<testsupport::PrivateXServer> server;
  std::shared_ptr<platform::ChildProcess> tray;
  std::shared_ptr<platform::ChildProcess> app;
  // A session bus of the test's own and a tray host on it, for a test that asks for them.
  std::unique_ptr<testsupport::PrivateSessionBus> sessionBus;
  std::shared_ptr<platform::ChildProcess> trayHost;

 private:
  testsupport::StartedPrograms programs;
  bool virtualDisplayStays = false;
};

// The menu is drawn: its surface with text in the switch row at its top and in the quit entry at its end.
::testing::AssertionResult showsTheMenu(const QImage& screen, const WindowGeometry& menu) {
  if (menu.frame.isEmpty()) {
    return ::testing::AssertionFailure() << "no menu";
  }
  const QImage picture = screen.copy(menu.frame);
  const int rows = picture.height() / 4;
  for (auto result : {testsupport::notUniform(picture, 0.98),
                      testsupport::hasTextPixels(picture, {0, 0, picture.width(), rows}, kPalette.text, 30),
                      testsupport::hasTextPixels(picture, {0, picture.height() - rows, picture.width(), rows},
                                                 kPalette.text, 30)}) {
    if (!result) {
      return result;
    }
  }
  return ::testing::AssertionSuccess();
}

// The menu shows its switch row in the given colour (the switch's track, off or on) at its top. While the
// program is still starting the menu shows a smaller form with the restore entry in its place, and the
// menu grows once the start has ended.
::testing::AssertionResult showsTheSwitchRow(const QImage& picture, const QColor& track) {
  return testsupport::coveredBy(picture, {0, 0, picture.width(), 40}, track, 0.01, 1.0);
}

// A whole menu picture: drawn, and grown to its switch row in the given colour.
::testing::AssertionResult showsTheMenuWithItsSwitch(const QImage& picture, const QColor& track) {
  const auto drawn = showsTheMenu(picture, {"", picture.rect()});
  return drawn ? showsTheSwitchRow(picture, track) : drawn;
}

// The settings window is drawn: the palette's background in its margin, the surface of the display card
// between its label and its switch, text.
::testing::AssertionResult showsTheSettings(const QImage& screen, const WindowGeometry& settings) {
  if (settings.frame.isEmpty()) {
    return ::testing::AssertionFailure() << "no settings window";
  }
  const QImage picture = screen.copy(settings.frame);
  for (auto result : {testsupport::notUniform(picture, 0.9),
                      testsupport::colourAt(picture, {4, picture.height() / 2}, kPalette.background),
                      testsupport::colourAt(picture, {500, 100}, kPalette.surface),
                      testsupport::hasTextPixels(picture, picture.rect(), kPalette.text, 200)}) {
    if (!result) {
      return result;
    }
  }
  return ::testing::AssertionSuccess();
}

// The picture a top-level window shows the instant it is mapped, before its program could draw anything
// into it. Without a window manager top-level windows are the root's own children; while it watches, this
// takes their requests to be mapped, moved and resized (as a window manager does) and carries them out
// for them. The window it looks for is mapped with the server grabbed and read before the grab ends, so
// that no drawing of its program comes in between: the picture is what the server itself shows there.
class MappedPictures {
 public:
  explicit MappedPictures(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(connection_)) {
      ADD_FAILURE() << "no connection to " << display;
      return;
    }
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    xcb_generic_error_t* error = xcb_request_check(
        connection_, xcb_change_window_attributes_checked(connection_, root(), XCB_CW_EVENT_MASK, &mask));
    EXPECT_EQ(error, nullptr) << "the root window's children cannot be watched";
    std::free(error);
  }
  ~MappedPictures() {
    release();
    xcb_disconnect(connection_);
  }
  MappedPictures(const MappedPictures&) = delete;
  MappedPictures& operator=(const MappedPictures&) = delete;

  // The picture of the next window of the process whose title matches the pattern (as xdotool's search
  // takes it, whatever the case) that asks to be mapped within limit, as it is mapped; a null image when
  // none is. Other windows are mapped as they ask, the process's own too: a program that has just started
  // may still show another window of its own, one that stands in for a tray that has not taken its icon
  // yet, say. Watching ends with it.
  QImage next(pid_t process, const std::string& title, std::chrono::seconds limit) {
    const std::regex titled(title, std::regex::extended | std::regex::icase);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    QImage picture;
    bool found = false;
    while (!found && std::chrono::steady_clock::now() < deadline) {
      xcb_generic_event_t* event = xcb_poll_for_event(connection_);
      if (!event) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      if ((event->response_type & 0x7f) == XCB_MAP_REQUEST) {
        const xcb_window_t window = reinterpret_cast<xcb_map_request_event_t*>(event)->window;
        if (testsupport::ownedByProcess(connection_, window, process) &&
            std::regex_search(testsupport::windowTitle(connection_, window), titled)) {
          xcb_grab_server(connection_);
          xcb_map_window(connection_, window);
          picture = testsupport::windowPicture(connection_, window);
          xcb_ungrab_server(connection_);
          found = true;
        } else {
          xcb_map_window(connection_, window);
        }
      } else {
        carryOut(*event);
      }
      std::free(event);
    }
    release();
    return picture;
  }

 private:
  xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root; }

  // Does what a window asked for of its place, size or stacking, as the server would have done.
  void carryOut(const xcb_generic_event_t& event) {
    switch (event.response_type & 0x7f) {
      case XCB_MAP_REQUEST:
        xcb_map_window(connection_, reinterpret_cast<const xcb_map_request_event_t&>(event).window);
        break;
      case XCB_CONFIGURE_REQUEST: {
        const auto& request = reinterpret_cast<const xcb_configure_request_event_t&>(event);
        // In the order of the bits of the mask, one value for each bit set.
        const std::pair<uint16_t, uint32_t> fields[] = {
            {XCB_CONFIG_WINDOW_X, static_cast<uint32_t>(request.x)},
            {XCB_CONFIG_WINDOW_Y, static_cast<uint32_t>(request.y)},
            {XCB_CONFIG_WINDOW_WIDTH, request.width},
            {XCB_CONFIG_WINDOW_HEIGHT, request.height},
            {XCB_CONFIG_WINDOW_BORDER_WIDTH, request.border_width},
            {XCB_CONFIG_WINDOW_SIBLING, request.sibling},
            {XCB_CONFIG_WINDOW_STACK_MODE, request.stack_mode}};
        std::vector<uint32_t> values;
        for (const auto& [bit, value] : fields) {
          if (request.value_mask & bit) {
            values.push_back(value);
          }
        }
        xcb_configure_window(connection_, request.window, request.value_mask, values.data());
        break;
      }
      case XCB_CIRCULATE_REQUEST: {
        const auto& request = reinterpret_cast<const xcb_circulate_request_event_t&>(event);
        xcb_circulate_window(connection_, request.place, request.window);
        break;
      }
      default:
        break;
    }
  }

  // Stops taking the windows' requests, and carries out those that came before the server knew.
  void release() {
    if (released_ || xcb_connection_has_error(connection_)) {
      return;
    }
    released_ = true;
    const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(connection_, root(), XCB_CW_EVENT_MASK, &none);
    // A round trip: every request the server redirected before it has arrived.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      carryOut(*event);
      std::free(event);
    }
    xcb_flush(connection_);
  }

  xcb_connection_t* connection_;
  bool released_ = false;
};

// A window the instant it is mapped shows at least its background, not what lay on the screen before (the
// server's black root here): the left margin beside its cards is the background whether its content is
// drawn yet or not.
::testing::AssertionResult showsItsBackgroundAtMap(const QImage& atMap) {
  if (atMap.isNull()) {
    return ::testing::AssertionFailure() << "no window was mapped";
  }
  const int height = atMap.height();
  for (const int y : {height / 2, height * 3 / 4, height - 5}) {
    if (auto result = testsupport::colourAt(atMap, {4, y}, kPalette.background); !result) {
      return result;
    }
  }
  return ::testing::AssertionSuccess();
}

// The setup assistant is drawn: the palette's background in its margin, the surface of the list of
// models right of their names, text.
::testing::AssertionResult showsTheSetupAssistant(const QImage& screen, const WindowGeometry& assistant) {
  if (assistant.frame.isEmpty()) {
    return ::testing::AssertionFailure() << "no setup assistant";
  }
  const QImage picture = screen.copy(assistant.frame);
  const QPoint list(picture.width() - 60, picture.height() / 2);
  for (auto result : {testsupport::notUniform(picture, 0.9),
                      testsupport::colourAt(picture, {4, picture.height() / 2}, kPalette.background),
                      testsupport::colourAt(picture, list, kPalette.surface),
                      testsupport::hasTextPixels(picture, picture.rect(), kPalette.text, 200)}) {
    if (!result) {
      return result;
    }
  }
  return ::testing::AssertionSuccess();
}

// The machine the program draws on: this one, without a graphics device, or one with a graphics device,
// as a user's desktop has.
enum class Graphics { software, device };

// A desktop test on either machine. With a graphics device, the program is started through
// krv-with-render-node, which gives it a render node in a mount namespace of its own, as on a user's
// desktop; the program still draws with Qt Quick's software scene graph there (SceneGraph.h), and a person
// must see the same on both. Pictures of the second are named for it.
class DesktopGraphicsTest : public DesktopTest, public ::testing::WithParamInterface<Graphics> {
 protected:
  void SetUp() override {
    if (GetParam() == Graphics::device) {
      KRV_REQUIRE_ROOT("a mount namespace of the program's own");
      launcher = {std::string(KRV_BIN_DIR) + "/krv-with-render-node"};
      // Only Qt's own variables can make the program draw otherwise than with the software scene graph:
      // none that the test's environment happens to hold may choose for it.
      quickBackend.emplace("QT_QUICK_BACKEND", std::nullopt);
      rhiBackend.emplace("QSG_RHI_BACKEND", std::nullopt);
    }
    DesktopTest::SetUp();
  }

  std::string pictureName(const std::string& name) const {
    return GetParam() == Graphics::device ? "render-node-" + name : name;
  }

 private:
  std::optional<korvanite::testing::ScopedEnvironment> quickBackend;
  std::optional<korvanite::testing::ScopedEnvironment> rhiBackend;
};

void PrintTo(Graphics graphics, std::ostream* out) {
  *out << (graphics == Graphics::device ? "render node" : "software");
}

// The cases with a graphics device, ".../render_node", are labelled desktop-gpu by the build.
INSTANTIATE_TEST_SUITE_P(Drawing, DesktopGraphicsTest,
                         ::testing::Values(Graphics::software, Graphics::device),
                         [](const ::testing::TestParamInfo<Graphics>& info) {
                           return std::string(info.param == Graphics::device ? "render_node" : "software");
                         });

// The files a running program has mapped: its libraries and the modules it loaded.
std::string mappedFiles(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::ostringstream text;
  text << maps.rdbuf();
  return text.str();
}

TEST_P(DesktopGraphicsTest, AClickOnTheStatusIconOpensTheMenuAndASecondStartShowsTheSettings) {
  settle();
  app = start(kProgram, {}, "app.log");
  const auto icon = statusIcon();
  ASSERT_FALSE(icon.frame.isEmpty()) << "the status icon never showed";
  // With a completed setup, the status item runs without the windows and without Qt Quick, without the
  // update tools and their libraries, and without vector-image code.
  const std::string idle = mappedFiles(app->pid());
  ASSERT_NE(idle.find("libQt6Widgets"), std::string::npos) << "the program's maps cannot be read";
  for (const char* file : {"KorvaniteWindows.so", "libQt6Quick", "libQt6Qml", "KorvaniteUpdateTools.so",
                           "libcrypto", "libarchive", "libQt6Svg"}) {
    EXPECT_EQ(idle.find(file), std::string::npos) << file << " is loaded before the menu or any window";
  }
  // Nor has it set up fonts: no font file and no cache of the font configuration is mapped.
  for (const char* file : {".ttf", ".otf", ".pcf", "/fontconfig/"}) {
    EXPECT_EQ(idle.find(file), std::string::npos) << file << " is mapped before the menu or any window\n"
                                                  << idle;
  }
  click(icon.frame.center());
  drawnMenu(pictureName("status-menu.png"),
            [](const QImage& picture) { return showsTheMenuWithItsSwitch(picture, kPalette.switchOff); });
  // The open menu gets the windows ready, but not the update tools.
  EXPECT_TRUE(pollUntil(kWindowWait, [&] {
    const std::string shown = mappedFiles(app->pid());
    return shown.find("KorvaniteWindows.so") != std::string::npos &&
           shown.find("libQt6Quick") != std::string::npos;
  })) << "the windows were not got ready while the menu showed";
  const std::string withMenu = mappedFiles(app->pid());
  for (const char* file : {"KorvaniteUpdateTools.so", "libcrypto", "libarchive"}) {
    EXPECT_EQ(withMenu.find(file), std::string::npos) << file << " is loaded with the menu";
  }

  // The menu holds the keyboard while it is open.
  xdotool({"key", "Escape"});
  MappedPictures pictures(display);
  auto second = start(kProgram, {}, "second.log");
  const QImage atMap = pictures.next(app->pid(), "^iPad$", kWindowWait);
  atMap.save(
      QString::fromStdString((kScreenshots / pictureName("settings-window-after-menu-at-map.png")).string()));
  EXPECT_TRUE(showsItsBackgroundAtMap(atMap)) << pictureName("settings-window-after-menu-at-map.png");
  const auto status = second->waitFor(kWindowWait);
  ASSERT_TRUE(status) << "the second start did not end";
  EXPECT_TRUE(status->success()) << korvanite::testing::readFile(folder / "second.log");
  // The settings window is titled after the section it shows once it has its size.
  const auto settings = window("^iPad$");
  screenshot(pictureName("settings-window.png"),
             [&](const QImage& screen) { return showsTheSettings(screen, settings); });
  EXPECT_NE(mappedFiles(app->pid()).find((kApp / "Contents" / "PlugIns" / "KorvaniteWindows.so").string()),
            std::string::npos)
      << "the window module came from the application folder";
}

TEST_F(DesktopTest, AClickOnTheSwitchRowSwitchesOnAndTheQuitEntryGivesTheArrangementBack) {
  settle();
  const fs::path world = folder / "world";
  app = start(kProgram, {}, "app.log");
  const auto icon = statusIcon();
  ASSERT_FALSE(icon.frame.isEmpty()) << "the status icon never showed";
  const auto original = testsupport::worldDisplays(world);

  // The switch row is the menu's first entry.
  click(icon.frame.center());
  const auto off = drawnMenu("status-menu-off.png", [](const QImage& picture) {
    return showsTheMenuWithItsSwitch(picture, kPalette.switchOff);
  });
  ASSERT_FALSE(off.frame.isEmpty());
  click(off.frame.topLeft() + QPoint(off.frame.width() / 2, 20));
  EXPECT_TRUE(waitUntilOn()) << "the display did not come on\n"
                             << korvanite::testing::readFile(folder / "app.log");
  // The settings window opens on switching on.
  const auto settings = window("^iPad$");
  screenshot("display-on.png", [&](const QImage& screen) { return showsTheSettings(screen, settings); });

  // The quit entry is the menu's last.
  click(icon.frame.center());
  const auto menuOn = drawnMenu("status-menu-on.png", [](const QImage& picture) {
    return showsTheMenuWithItsSwitch(picture, kPalette.filledAccent());
  });
  ASSERT_FALSE(menuOn.frame.isEmpty());
  click(menuOn.frame.bottomLeft() + QPoint(menuOn.frame.width() / 2, -12));
  const auto ended = app->waitFor(kWorldWait);
  ASSERT_TRUE(ended) << "the quit entry did not end the program";
  EXPECT_TRUE(ended->success()) << korvanite::testing::readFile(folder / "app.log");
  EXPECT_TRUE(waitForWorld([&] { return testsupport::worldDisplaysOfKind(world, "virtual").empty(); }));
  EXPECT_EQ(testsupport::worldDisplays(world), original);
}

TEST_F(DesktopTest, TheNativeControlWindowOpensTheStatusMenuBelowItsButton) {
  settle();
  app = start(kProgram, {"--native-control-window"}, "app.log");
  const auto control = window("Displaysteuerung");
  ASSERT_FALSE(control.frame.isEmpty()) << "no native-control window";
  screenshot("native-control-window.png", [&](const QImage& screen) {
    const QImage picture = screen.copy(control.frame);
    for (auto result : {testsupport::notUniform(picture, 0.95),
                        testsupport::colourAt(picture, {8, picture.height() - 8}, kPalette.background, 5),
                        testsupport::hasTextPixels(picture, picture.rect(), kPalette.text, 40)}) {
      if (!result) {
        return result;
      }
    }
    return ::testing::AssertionSuccess();
  });

  // The launcher button sits 20 points from the window's top leading corner; the menu opens below it.
  click(control.frame.topLeft() + QPoint(40, 30));
  const auto open = menu();
  ASSERT_FALSE(open.frame.isEmpty());
  EXPECT_GE(open.frame.top(), control.frame.top() + 30);
  screenshot("native-control-menu.png", [&](const QImage& screen) { return showsTheMenu(screen, open); });
}

TEST_F(DesktopTest, TheInterfacePreviewOpensItsWindow) {
  app = start(kProgram, {"--preview-ui"}, "app.log");
  const auto preview = window("^Korvanite$");
  ASSERT_FALSE(preview.frame.isEmpty()) << "no preview window";
  screenshot("interface-preview.png", [&](const QImage& screen) {
    const QImage picture = screen.copy(preview.frame);
    auto result = testsupport::notUniform(picture, 0.9);
    return result ? testsupport::hasTextPixels(picture, picture.rect(), kPalette.text, 200) : result;
  });
}

// The share of the pixels of a region in which two pictures differ by more than anti-aliasing would.
double differingShare(const QImage& one, const QImage& other, QRect region) {
  const QRect inside = region.intersected(one.rect()).intersected(other.rect());
  if (inside.isEmpty()) {
    return 1.0;
  }
  int differing = 0;
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      differing += testsupport::within(one.pixelColor(x, y), other.pixelColor(x, y), 24) ? 0 : 1;
    }
  }
  return static_cast<double>(differing) / (inside.width() * inside.height());
}

// The interface preview's header (the page buttons) and footer (the line on simulated displays), as
// pictures of their own, at the top and the bottom of the window.
struct PreviewStrips {
  QImage header;
  QImage footer;

  static PreviewStrips of(const QImage& screen, QRect window) {
    return {screen.copy(window.left(), window.top(), window.width(), 50),
            screen.copy(window.left(), window.bottom() - 25, window.width(), 26)};
  }
  // Both strips look like the other's: the same texts in the same places.
  ::testing::AssertionResult sameAs(const PreviewStrips& other) const {
    const double header = differingShare(this->header, other.header, this->header.rect());
    const double footer = differingShare(this->footer, other.footer, this->footer.rect());
    if (header > 0.002 || footer > 0.002) {
      return ::testing::AssertionFailure() << "the header differs in " << header * 100 << " % of its pixels, "
                                           << "the footer in " << footer * 100 << " %";
    }
    return ::testing::AssertionSuccess();
  }
};

// The interface preview shows its settings page in a language it started in: the header's settings
// button is highlighted and the window is titled after the settings' first section.
TEST_F(DesktopTest, ThePreviewsHeaderAndFooterFollowAChangeOfLanguage) {
  const auto previewSettings = [&](const std::string& language, const std::string& log) {
    app = start(kProgram, {"--preview-ui"}, log, {"LANGUAGE=" + language, "LANG=" + language + ".UTF-8"});
    EXPECT_FALSE(window("^Korvanite$").frame.isEmpty()) << "no preview window";
    xdotool({"key", "ctrl+comma"});
    // The pointer rests in the middle of the screen, on the page, away from the header and footer.
    return window("^iPad$");
  };
  // The reference: a preview started in German.
  const auto reference = previewSettings("de", "app-de.log");
  ASSERT_FALSE(reference.frame.isEmpty()) << "the preview did not show its settings page";
  PreviewStrips german;
  // The window is titled before the settings page is drawn in the place of the page the preview opened
  // with, and may still take its size: the picture is of the settings page once its footer bar, not a
  // card of the earlier page, is at the window's end.
  screenshot("preview-settings-de.png", [&](const QImage& screen) {
    german = PreviewStrips::of(screen, window("^iPad$").frame);
    for (auto result :
         {testsupport::hasTextPixels(german.header, german.header.rect(), kPalette.text, 100),
          testsupport::hasTextPixels(german.footer, german.footer.rect(), kPalette.muted, 30),
          testsupport::coveredBy(german.footer, german.footer.rect(), kPalette.surface, 0.0, 0.2)}) {
      if (!result) {
        return result;
      }
    }
    return ::testing::AssertionSuccess();
  });
  app->sendSignal(SIGTERM);
  ASSERT_TRUE(app->waitFor(kWindowWait)) << "the German preview did not end";

  // Started in English, then switched to German by keyboard on the general section: its seventh control
  // after the section tab (the login, launch and remote switches, the two lists of applications, the
  // request button, then the language menu).
  const auto preview = previewSettings("en", "app.log");
  ASSERT_FALSE(preview.frame.isEmpty()) << "the preview did not show its settings page";
  screenshot("preview-settings-en.png", [&](const QImage& screen) {
    const auto english = PreviewStrips::of(screen, preview.frame);
    if (english.sameAs(german)) {
      return ::testing::AssertionFailure() << "the English header and footer look German";
    }
    return testsupport::hasTextPixels(english.header, english.header.rect(), kPalette.text, 100);
  });
  // The header's five buttons, then the section tabs: the second is the general section.
  xdotool({"key", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Return"});
  ASSERT_FALSE(window("^General$").frame.isEmpty()) << "the general section did not open";
  xdotool({"key", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab"});
  // The menu's options: the system's language, then German.
  xdotool({"key", "Return", "Down", "Return"});
  ASSERT_FALSE(window("^Allgemein$").frame.isEmpty()) << "the language did not change";
  // The window takes the height of the German texts after their title, once they have settled: its
  // place is read again for each picture.
  screenshot("preview-settings-switched-to-de.png", [&](const QImage& screen) {
    return PreviewStrips::of(screen, window("^Allgemein$").frame).sameAs(german);
  });
}

// The interface preview on a screen 1000 pixels high: taller than the window's smallest size, shorter
// than the general settings and the result of an export below them ask for.
class PreviewOnATallScreenTest : public DesktopTest {
 protected:
  void SetUp() override {
    screenSize = "1024x1000x24";
    earlierCaptures = namesIn(captures);
    DesktopTest::SetUp();
  }
  // The program writes its pictures beside its application folder; the test's own go again.
  void TearDown() override {
    DesktopTest::TearDown();
    for (const auto& name : namesIn(captures)) {
      if (!std::binary_search(earlierCaptures.begin(), earlierCaptures.end(), name)) {
        std::error_code ignored;
        fs::remove_all(captures / name, ignored);
      }
    }
  }

  // The names in the folder, sorted; none when it is not there.
  static std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  const fs::path captures = kApp.parent_path() / "captures";
  std::vector<std::string> earlierCaptures;
};

// "Export PNG" on the general settings, whose page is taller than the screen, puts the export's result
// into the footer below the page: the window stays inside the screen, and the footer with the result is
// on screen.
TEST_F(PreviewOnATallScreenTest, AnExportKeepsThePreviewWindowAndItsResultOnTheScreen) {
  const QRect screenArea(0, 0, 1024, 1000);
  const auto where = [](QRect frame) {
    return std::to_string(frame.x()) + ", " + std::to_string(frame.y()) + ", " +
           std::to_string(frame.width()) + " x " + std::to_string(frame.height());
  };
  app = start(kProgram, {"--preview-ui"}, "app.log");
  ASSERT_FALSE(window("^Korvanite$").frame.isEmpty()) << "no preview window";
  xdotool({"key", "ctrl+comma"});
  ASSERT_FALSE(window("^iPad$").frame.isEmpty()) << "the preview did not show its settings page";
  // The header's five buttons, then the section tabs: the second is the general section.
  xdotool({"key", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Return"});
  WindowGeometry preview = window("^General$");
  ASSERT_FALSE(preview.frame.isEmpty()) << "the general section did not open";

  // The footer's last line, 25 pixels above the window's lower edge: the line on simulated displays.
  const auto footerOf = [](const QImage& screen, QRect frame) {
    return screen.copy(frame.left(), frame.bottom() - 25, frame.width(), 26);
  };
  QImage footerBefore;
  screenshot("preview-general-tall-screen.png", [&](const QImage& screen) {
    preview = geometry(preview.id);
    if (!screenArea.contains(preview.frame)) {
      return ::testing::AssertionFailure() << "the window lies at " << where(preview.frame);
    }
    footerBefore = footerOf(screen, preview.frame);
    return testsupport::hasTextPixels(footerBefore, footerBefore.rect(), kPalette.muted, 30);
  });

  // Back from the general tab to the header's last button, "Export PNG".
  xdotool({"key", "shift+Tab", "shift+Tab", "Return"});
  // The result is the new line at the footer's end, where the line on simulated displays was.
  screenshot("preview-general-tall-screen-exported.png", [&](const QImage& screen) {
    preview = geometry(preview.id);
    if (!screenArea.contains(preview.frame)) {
      return ::testing::AssertionFailure() << "the window lies at " << where(preview.frame);
    }
    const QImage footer = footerOf(screen, preview.frame);
    if (differingShare(footer, footerBefore, footer.rect()) < 0.01) {
      return ::testing::AssertionFailure() << "the footer shows no result";
    }
    return testsupport::hasTextPixels(footer, footer.rect(), kPalette.muted, 30);
  });
}

// The menu draws itself in the dark scheme like the windows, and the row the keyboard selects is highlighted.
TEST_F(DesktopTest, TheMenuFollowsTheDarkSchemeAndHighlightsTheRowTheKeyboardSelects) {
  const Palette dark = Palette::current(platform::ColorScheme::dark, platform::ColorSchemeContrast::standard);
  settle();
  const fs::path world = folder / "world";
  app = start(kProgram, {}, "app.log", {"KRV_UI_COLOR_SCHEME=dark"});
  const auto icon = statusIcon();
  ASSERT_FALSE(icon.frame.isEmpty()) << "the status icon never showed";
  click(icon.frame.center());
  const auto open = drawnMenu("status-menu-dark.png", [&](const QImage& picture) {
    const QRect switchRow(0, 0, picture.width(), 40);
    for (auto result : {testsupport::colourAt(picture, {4, picture.height() - 4}, dark.surface, 6),
                        testsupport::hasTextPixels(picture, picture.rect(), dark.text, 30),
                        showsTheSwitchRow(picture, dark.switchOff),
                        testsupport::coveredBy(picture, switchRow, dark.filledAccent(), 0.0, 0.05)}) {
      if (!result) {
        return result;
      }
    }
    return ::testing::AssertionSuccess();
  });
  ASSERT_FALSE(open.frame.isEmpty());
  const QRect switchRow(0, 0, open.frame.width(), 40);

  xdotool({"key", "Down"});
  screenshot("status-menu-dark-selected.png", [&](const QImage& screen) {
    return testsupport::coveredBy(screen.copy(open.frame), switchRow, dark.filledAccent(), 0.4, 1.0);
  });
  xdotool({"key", "Return"});
  EXPECT_TRUE(waitForWorld([&] { return !testsupport::worldDisplaysOfKind(world, "virtual").empty(); }))
      << "Return on the selected row did not switch the display on\n"
      << korvanite::testing::readFile(folder / "app.log");
}

// A switch-off whose restore fails leaves the recovery entry in the place of the switch row: the row is
// not painted beneath the entries, and the entry below takes the pointer's highlight.
TEST_F(DesktopTest, AFailedSwitchOffLeavesTheRestoreEntryAloneAndTheEntriesBelowTakeThePointer) {
  settle();
  // The switch-off cannot restore the arrangement.
  keepTheVirtualDisplayAfterItsRelease();
  app = start(kProgram, {}, "app.log");
  const auto icon = statusIcon();
  ASSERT_FALSE(icon.frame.isEmpty()) << "the status icon never showed";
  // The menu takes the click once it is drawn with its switch row.
  click(icon.frame.center());
  const auto off = drawnMenu("status-menu-before-switch-on.png", [](const QImage& picture) {
    return showsTheSwitchRow(picture, kPalette.switchOff);
  });
  ASSERT_FALSE(off.frame.isEmpty());
  click(off.frame.topLeft() + QPoint(off.frame.width() / 2, 20));
  ASSERT_TRUE(waitUntilOn()) << korvanite::testing::readFile(folder / "app.log");
  // The settings window opens on switching on.
  ASSERT_FALSE(window("^iPad$").frame.isEmpty());

  click(icon.frame.center());
  const auto on = drawnMenu("status-menu-before-failed-switch-off.png", [](const QImage& picture) {
    return showsTheSwitchRow(picture, kPalette.filledAccent());
  });
  ASSERT_FALSE(on.frame.isEmpty());
  click(on.frame.topLeft() + QPoint(on.frame.width() / 2, 20));
  ASSERT_TRUE(waitForLog("Display operation failed")) << korvanite::testing::readFile(folder / "app.log")
                                                      << testsupport::worldDisplays(folder / "world").dump();

  // Three plain entries (restore, settings, quit): the first third is the restore entry, with no switch
  // beneath it.
  click(icon.frame.center());
  const auto recovery = drawnMenu("status-menu-restore.png", [](const QImage& picture) {
    const QRect first(0, 0, picture.width(), picture.height() / 3);
    for (auto result : {testsupport::hasTextPixels(picture, first, kPalette.text, 20),
                        testsupport::coveredBy(picture, first, kPalette.switchOff, 0.0, 0.01),
                        testsupport::coveredBy(picture, first, kPalette.filledAccent(), 0.0, 0.05)}) {
      if (!result) {
        return result;
      }
    }
    return ::testing::AssertionSuccess();
  });
  ASSERT_FALSE(recovery.frame.isEmpty());
  EXPECT_LT(recovery.frame.height(), off.frame.height()) << "the switch row still takes its room";
  // The middle third, the settings entry, takes the pointer's highlight.
  xdotool({"mousemove", "--sync", std::to_string(recovery.frame.center().x()),
           std::to_string(recovery.frame.center().y())});
  screenshot("status-menu-restore-hover.png", [&](const QImage& screen) {
    const QImage picture = screen.copy(recovery.frame);
    const int entry = picture.height() / 3;
    return testsupport::coveredBy(picture, {0, entry, picture.width(), entry}, kPalette.filledAccent(), 0.4,
                                  1.0);
  });
}

// The setup assistant of a first start is never seen empty, and stays drawn while the status menu is
// open, whose opening gets the windows' resources ready behind it.
TEST_P(DesktopGraphicsTest, TheSetupAssistantStaysDrawnWhileTheStatusMenuIsOpen) {
  MappedPictures pictures(display);
  app = start(kProgram, {}, "app.log");
  const QImage atMap = pictures.next(app->pid(), "^Korvanite$", kWindowWait);
  atMap.save(QString::fromStdString((kScreenshots / pictureName("setup-assistant-at-map.png")).string()));
  EXPECT_TRUE(showsItsBackgroundAtMap(atMap)) << pictureName("setup-assistant-at-map.png");
  const auto icon = statusIcon();
  ASSERT_FALSE(icon.frame.isEmpty()) << "the status icon never showed";
  const auto assistant = window("^Korvanite$");
  ASSERT_FALSE(assistant.frame.isEmpty()) << "no setup assistant";
  screenshot(pictureName("setup-assistant.png"),
             [&](const QImage& screen) { return showsTheSetupAssistant(screen, assistant); });
  click(icon.frame.center());
  // Before the setup is done the switch row is blocked, its texts muted; the quit entry at the end reads
  // in the text colour.
  const auto open = drawnMenu(pictureName("status-menu-over-setup-assistant.png"), [](const QImage& picture) {
    const int rows = picture.height() / 4;
    for (auto result :
         {testsupport::notUniform(picture, 0.98),
          testsupport::hasTextPixels(picture, {0, 0, picture.width(), rows}, kPalette.muted, 30),
          testsupport::hasTextPixels(picture, {0, picture.height() - rows, picture.width(), rows},
                                     kPalette.text, 30)}) {
      if (!result) {
        return result;
      }
    }
    return ::testing::AssertionSuccess();
  });
  ASSERT_FALSE(open.frame.isEmpty());
  ASSERT_TRUE(waitForLog("Windows prepared")) << "the open menu did not get the windows ready";
  screenshot(pictureName("setup-assistant-with-menu.png"),
             [&](const QImage& screen) { return showsTheSetupAssistant(screen, assistant); });
}

// Without a chosen iPad the switch row is blocked: only its switch is disabled, and its texts (title,
// status, reason) read in the secondary text colour, not the light disabled grey.
TEST_F(DesktopTest, ABlockedSwitchRowKeepsItsReasonReadable) {
  app = start(kProgram, {}, "app.log");
  const auto icon = statusIcon();
  ASSERT_FALSE(icon.frame.isEmpty()) << "the status icon never showed";
  // The first start opens the setup assistant; a window that shows after the menu would cover it.
  ASSERT_FALSE(window("^Korvanite$").frame.isEmpty()) << "no setup assistant";
  click(icon.frame.center());
  const auto open = drawnMenu("status-menu-blocked.png", [](const QImage& picture) {
    // The row holds the title, the status and the reason: half the menu and more.
    const QRect row(0, 0, picture.width() * 3 / 4, picture.height() / 2);
    return testsupport::hasTextPixels(picture, row, kPalette.muted, 100);
  });
  EXPECT_FALSE(open.frame.isEmpty());
}

// The relative luminance and contrast ratio of the web content accessibility guidelines.
double contrastRatio(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& colour) {
    const auto channel = [](int value) {
      const double c = value / 255.0;
      return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) +
           0.0722 * channel(colour.blue());
  };
  const double lighter = std::max(luminance(a), luminance(b));
  const double darker = std::min(luminance(a), luminance(b));
  return (lighter + 0.05) / (darker + 0.05);
}

// The tray's colours as a tray publishes them: _NET_SYSTEM_TRAY_COLORS on the window that owns its manager
// selection, with the foreground given (error, warning and success as a tray might choose them), written
// over a connection of the test's own. The test fails when no tray owns the selection.
void publishTrayColours(const std::string& display, QColor foreground) {
  int screen = 0;
  xcb_connection_t* connection = xcb_connect(display.c_str(), &screen);
  ASSERT_EQ(xcb_connection_has_error(connection), 0) << display;
  const auto atom = [&](const std::string& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
  };
  const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S" + std::to_string(screen));
  const xcb_atom_t colours = atom("_NET_SYSTEM_TRAY_COLORS");
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
  const xcb_window_t tray = owner ? owner->owner : xcb_window_t{XCB_WINDOW_NONE};
  std::free(owner);
  EXPECT_NE(tray, XCB_WINDOW_NONE) << "no tray owns its selection";
  if (tray != XCB_WINDOW_NONE) {
    const QRgba64 ink = foreground.rgba64();
    const std::uint32_t values[12] = {ink.red(), ink.green(), ink.blue(), 0xffff, 0x3333, 0x3333,
                                      0xffff,    0xcccc,      0x0000,     0x3333, 0xcccc, 0x3333};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, tray, colours, XCB_ATOM_CARDINAL, 32, 12, values);
    // Answered only once the server has taken the change.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  }
  xcb_disconnect(connection);
}

// The status icon in a picture of the screen, against the panel of the tray around it.
struct IconOnPanel {
  QColor panel;
  // The icon's pixels that stand out 3:1 from the panel, and the strongest contrast of any.
  int standingOut = 0;
  double strongest = 1;
  // The commonest colour of the pixels that stand out: the ink of the drawing's filled parts.
  QColor ink;
};

QColor commonest(const std::map<QRgb, int>& counts) {
  return QColor(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                  return a.second < b.second;
                })->first);
}

// The icon's pixels in area against a panel of the colour given.
IconOnPanel measureAgainst(const QImage& picture, const QRect& area, QColor panel) {
  IconOnPanel measured;
  measured.panel = panel;
  std::map<QRgb, int> inks;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const double ratio = contrastRatio(picture.pixelColor(x, y), panel);
      measured.strongest = std::max(measured.strongest, ratio);
      if (ratio >= 3.0) {
        ++measured.standingOut;
        ++inks[picture.pixel(x, y)];
      }
    }
  }
  if (!inks.empty()) {
    measured.ink = commonest(inks);
  }
  return measured;
}

// The icon against the panel around it: the tray's commonest colour outside the icon.
IconOnPanel measure(const QImage& screen, const QRect& tray, const QRect& icon) {
  std::map<QRgb, int> around;
  for (int y = tray.top(); y <= tray.bottom(); ++y) {
    for (int x = tray.left(); x <= tray.right(); ++x) {
      if (!icon.contains(x, y)) {
        ++around[screen.pixel(x, y)];
      }
    }
  }
  return around.empty() ? IconOnPanel{} : measureAgainst(screen, icon, commonest(around));
}

// A panel of the tray, the colour scheme the desktop is in (none: unknown, neither said by the desktop nor
// forced) and the foreground colours the tray publishes, before the program starts and then while it runs
// (none: it publishes nothing).
struct Panel {
  const char* name;
  QColor colour;
  const char* scheme;
  std::optional<QColor> published;
  std::optional<QColor> republished;
};

void PrintTo(const Panel& panel, std::ostream* out) {
  *out << panel.name;
}

class DesktopPanelTest : public DesktopTest, public ::testing::WithParamInterface<Panel> {
 protected:
  DesktopPanelTest() {
    // Opaque: the tint alone, without the (absent) desktop background behind it.
    panel = {"--transparent", "true", "--tint", "0x" + GetParam().colour.name().mid(1).toStdString(),
             "--alpha",       "0"};
  }

  // A picture of the screen once the icon stands out from the panel, drawn in the ink given (any when
  // none), with a picture of the tray enlarged eight times beside it for a person to look at. Prints the
  // figures of the last picture.
  IconOnPanel iconOnPanel(const std::string& name, const QRect& trayFrame, const QRect& iconFrame,
                          std::optional<QColor> ink) {
    const Panel& shown = GetParam();
    IconOnPanel measured;
    const QImage screen =
        screenshot("status-icon-" + name + ".png", [&](const QImage& picture) -> ::testing::AssertionResult {
          measured = measure(picture, trayFrame, iconFrame);
          if (!testsupport::within(measured.panel, shown.colour, 3)) {
            return ::testing::AssertionFailure() << "the panel is " << testsupport::describe(measured.panel);
          }
          if (measured.standingOut < 120) {
            return ::testing::AssertionFailure()
                   << measured.standingOut << " pixels of the icon stand out 3:1 from the panel "
                   << testsupport::describe(measured.panel) << "; the strongest " << measured.strongest
                   << ":1";
          }
          if (ink && !testsupport::within(measured.ink, *ink, 2)) {
            return ::testing::AssertionFailure()
                   << "the icon is inked in " << testsupport::describe(measured.ink) << ", not in "
                   << testsupport::describe(*ink);
          }
          return ::testing::AssertionSuccess();
        });
    screen.copy(trayFrame)
        .scaled(trayFrame.size() * 8, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .save(QString::fromStdString((kScreenshots / ("status-icon-" + name + "-tray.png")).string()));
    std::printf("status icon, panel %s, scheme %s%s: %d pixels at >= 3:1, best %.2f:1\n",
                shown.colour.name().toStdString().c_str(), shown.scheme ? shown.scheme : "unknown",
                ink ? (", tray colour " + ink->name().toStdString()).c_str() : "", measured.standingOut,
                measured.strongest);
    std::fflush(stdout);
    return measured;
  }
};

// The status icon stands out from a dark and from a light panel, whichever scheme the desktop is in or
// none: at least 120 pixels of it 3:1 against the panel. Where the tray publishes its colours, the icon is
// inked in its foreground and follows a change of it. Its symbolic form went into the user's icon theme
// for tray hosts that paint it themselves.
TEST_P(DesktopPanelTest, TheStatusIconStandsOutFromThePanel) {
  const Panel& shown = GetParam();
  settle();
  if (shown.published) {
    publishTrayColours(display, *shown.published);
  }
  std::vector<std::string> environment;
  if (shown.scheme) {
    environment.push_back(std::string("KRV_UI_COLOR_SCHEME=") + shown.scheme);
  }
  app = start(kProgram, {}, "app.log", environment);
  const auto icon = statusIcon();
  ASSERT_FALSE(icon.frame.isEmpty()) << "the status icon never showed";
  const auto trays = findWindows({"--maxdepth", "1", "--class", "^trayer$"});
  ASSERT_FALSE(trays.empty());
  const QRect trayFrame = geometry(trays.front()).frame;
  ASSERT_TRUE(trayFrame.contains(icon.frame)) << "the icon is not in the tray";

  iconOnPanel(shown.name, trayFrame, icon.frame, shown.published);
  if (shown.republished) {
    publishTrayColours(display, *shown.republished);
    iconOnPanel(std::string(shown.name) + "-changed", trayFrame, icon.frame, shown.republished);
  }

  EXPECT_TRUE(
      fs::is_regular_file(folder / "data/icons/hicolor/scalable/apps/io.korvanite.Korvanite-symbolic.svg"))
      << korvanite::testing::readFile(folder / "app.log");
}

const QColor kDarkPanel(0x20, 0x20, 0x20);
const QColor kLightPanel(0xf0, 0xf0, 0xf0);

INSTANTIATE_TEST_SUITE_P(
    Schemes, DesktopPanelTest,
    ::testing::Values(Panel{"dark-panel-unknown-scheme", kDarkPanel, nullptr, std::nullopt, std::nullopt},
                      Panel{"dark-panel-light-scheme", kDarkPanel, "light", std::nullopt, std::nullopt},
                      Panel{"dark-panel-dark-scheme", kDarkPanel, "dark", std::nullopt, std::nullopt},
                      Panel{"light-panel-unknown-scheme", kLightPanel, nullptr, std::nullopt, std::nullopt},
                      Panel{"light-panel-dark-scheme", kLightPanel, "dark", std::nullopt, std::nullopt},
                      Panel{"light-panel-light-scheme", kLightPanel, "light", std::nullopt, std::nullopt},
                      // The tray's colours win over a scheme that would ink the icon in the panel's tone.
                      Panel{"dark-panel-tray-colours", kDarkPanel, "light", QColor(0xe0, 0xe0, 0xe0),
                            QColor(0xf0, 0xc0, 0x60)},
                      Panel{"light-panel-tray-colours", kLightPanel, "dark", QColor(0x1a, 0x1a, 0x1a),
                            QColor(0x0a, 0x18, 0x50)}),
    [](const auto& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// The status icon's drawing in a picture of the screen: the box around the pixels of the icon's place that
// stand out from the panel, the drawing and its halo.
QRect drawingIn(const QImage& screen, const QRect& place, QColor panel) {
  QRect box;
  for (int y = place.top(); y <= place.bottom(); ++y) {
    for (int x = place.left(); x <= place.right(); ++x) {
      const QColor pixel = screen.pixelColor(x, y);
      if (std::abs(pixel.red() - panel.red()) + std::abs(pixel.green() - panel.green()) +
              std::abs(pixel.blue() - panel.blue()) >
          48) {
        box |= QRect(x, y, 1, 1);
      }
    }
  }
  return box.translated(-place.topLeft());
}

// The drawing's own proportions and its share of the icon's width: the box around its opaque pixels in
// the larger bitmap the program draws it from.
std::pair<double, double> drawingProportions() {
  QImage bitmap(QString::fromStdString((kApp / "Contents/Resources/MenuBarIcon@2x.png").string()));
  QRect box;
  for (int y = 0; y < bitmap.height(); ++y) {
    for (int x = 0; x < bitmap.width(); ++x) {
      if (qAlpha(bitmap.pixel(x, y)) > 64) {
        box |= QRect(x, y, 1, 1);
      }
    }
  }
  if (box.isEmpty()) {
    ADD_FAILURE() << "no drawing in the bitmap";
    return {1.0, 1.0};
  }
  return {double(box.width()) / box.height(), double(box.width()) / bitmap.width()};
}

// trayer at the panel heights given: it takes the height of its places from its panel and their width from
// the size hints of the icon's window.
class TrayHeightDesktopTest : public DesktopTest, public ::testing::WithParamInterface<int> {
 protected:
  TrayHeightDesktopTest() {
    trayHeight = GetParam();
    panel = {"--transparent", "true", "--tint", "0x202020", "--alpha", "0"};
  }
};

// The icon keeps its shape in trayer's place at any height: the place is a square as high as the panel
// allows, and the drawing in it keeps its own proportions (within 15 %), in the middle, whole and as large
// as the square allows.
TEST_P(TrayHeightDesktopTest, TheStatusIconKeepsItsShapeAndFillsItsPlace) {
  settle();
  app = start(kProgram, {}, "app.log", {"KRV_UI_COLOR_SCHEME=dark"});
  ASSERT_FALSE(statusIcon().frame.isEmpty()) << "the status icon never showed";
  const auto trays = findWindows({"--maxdepth", "1", "--class", "^trayer$"});
  ASSERT_FALSE(trays.empty());
  const QRect trayFrame = geometry(trays.front()).frame;
  const auto [proportions, share] = drawingProportions();
  const std::string name = "status-icon-trayer-" + std::to_string(GetParam()) + ".png";
  QRect place;
  QRect drawing;
  const QImage shown = screenshot(name, [&](const QImage& screen) -> ::testing::AssertionResult {
    // The tray answers the icon's size hints by making its place anew; the place is read for each picture.
    place = statusIcon().frame;
    if (place.isEmpty() || !trayFrame.contains(place)) {
      return ::testing::AssertionFailure() << "the icon is not in the tray";
    }
    if (place.width() != place.height() || place.height() < GetParam() - 4) {
      return ::testing::AssertionFailure() << "the place is " << place.width() << "x" << place.height()
                                           << " in a panel " << GetParam() << " high";
    }
    drawing = drawingIn(screen, place, QColor(0x20, 0x20, 0x20));
    if (drawing.isEmpty()) {
      return ::testing::AssertionFailure() << "nothing drawn";
    }
    const double shape = double(drawing.width()) / drawing.height();
    if (std::abs(shape / proportions - 1.0) > 0.15) {
      return ::testing::AssertionFailure() << "the drawing is " << drawing.width() << "x" << drawing.height()
                                           << ", proportions " << shape << " for its own " << proportions;
    }
    const double wide = double(drawing.width()) / place.width();
    if (wide < share * 0.85 || wide > std::min(1.0, share * 1.15 + 2.0 / place.width())) {
      return ::testing::AssertionFailure() << "the drawing is " << drawing.width() << " of the place's "
                                           << place.width() << " pixels wide, not " << share * place.width();
    }
    const QPointF offCentre = QRectF(drawing).center() - QPointF(place.width(), place.height()) / 2.0;
    if (std::abs(offCentre.x()) > 1.0 + place.width() * 0.1 ||
        std::abs(offCentre.y()) > 1.0 + place.height() * 0.1) {
      return ::testing::AssertionFailure()
             << "the drawing lies " << offCentre.x() << ", " << offCentre.y() << " off the place's middle";
    }
    return ::testing::AssertionSuccess();
  });
  shown.copy(trayFrame)
      .scaled(trayFrame.size() * 8, Qt::IgnoreAspectRatio, Qt::FastTransformation)
      .save(QString::fromStdString(
          (kScreenshots / ("status-icon-trayer-" + std::to_string(GetParam()) + "-tray.png")).string()));
  std::printf("trayer --height %d: place %dx%d, drawing %dx%d\n", GetParam(), place.width(), place.height(),
              drawing.width(), drawing.height());
  std::fflush(stdout);
}

INSTANTIATE_TEST_SUITE_P(Heights, TrayHeightDesktopTest, ::testing::Values(16, 22, 32),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Height" + std::to_string(info.param);
                         });

// A window of another client under the pointer, which keeps the client messages that reach it: one sent
// to the pointer's window (destination 0) comes there.
class WindowUnderThePointer {
 public:
  explicit WindowUnderThePointer(const std::string& display)
      : connection_(xcb_connect(display.c_str(), nullptr)) {
    EXPECT_EQ(xcb_connection_has_error(connection_), 0);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const xcb_window_t window = xcb_generate_id(connection_);
    const std::uint32_t values[] = {screen->white_pixel, 1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, place.x(), place.y(), 100, 100,
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection_, window);
    sync();
  }
  ~WindowUnderThePointer() { xcb_disconnect(connection_); }

  static constexpr QPoint place{300, 300};

  // The types of the client messages that reached the window by now.
  std::vector<xcb_atom_t> received() {
    sync();
    std::vector<xcb_atom_t> types;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      if ((event->response_type & ~0x80) == XCB_CLIENT_MESSAGE) {
        types.push_back(reinterpret_cast<const xcb_client_message_event_t*>(event)->type);
      }
      std::free(event);
    }
    return types;
  }

 private:
  void sync() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }

  xcb_connection_t* connection_;
};

// The status icon asks trayer alone to dock it: no message reaches the window under the pointer as the
// icon docks at the start and again in a tray that restarted. The icon's request reaches the tray after
// whatever the program sent before it, so once the icon shows, such a message would have come.
TEST_F(DesktopTest, NoMessageReachesTheWindowUnderThePointerAsTheIconDocksAtTheStartAndAfterATrayRestart) {
  settle();
  WindowUnderThePointer pointer(display);
  xdotool({"mousemove", "--sync", std::to_string(WindowUnderThePointer::place.x() + 50),
           std::to_string(WindowUnderThePointer::place.y() + 50)});
  app = start(kProgram, {}, "app.log");
  ASSERT_FALSE(statusIcon().frame.isEmpty()) << "the status icon never showed";
  EXPECT_TRUE(pointer.received().empty()) << "at the start";

  ASSERT_EQ(tray->sendSignal(SIGTERM), platform::SignalDelivery::delivered);
  ASSERT_TRUE(tray->waitFor(20s)) << "trayer did not end";
  ASSERT_TRUE(waitUntilGone({"--maxdepth", "1", "--class", "^trayer$"}));
  startTray();
  ASSERT_FALSE(statusIcon().frame.isEmpty()) << "the status icon did not come back";
  EXPECT_TRUE(pointer.received().empty()) << "after the tray's restart";
}

// A tray host on the session bus: the status item registers with it instead of embedding in the X tray,
// and the host gets the name of the icon's symbolic form, which lies in the user's icon theme where the
// host looks names up, and the bitmaps at 22 and 44 pixels, drawn to stand out from any panel: the host's
// panel is not the X tray's, whose published colours therefore do not ink them.
TEST_F(DesktopTest, ATrayHostOnTheSessionBusGetsTheSymbolicIconByNameAndBitmapsForAnyPanel) {
  KRV_REQUIRE_TOOLS(testsupport::PrivateSessionBus::program);
  settle();
  publishTrayColours(display, QColor(0xe0, 0xe0, 0xe0));
  ASSERT_NO_FATAL_FAILURE(startSessionBus());
  const fs::path reading = folder / "tray-host.json";
  trayHost = start(std::string(KRV_BIN_DIR) + "/krv-tray-host", {reading.string()}, "tray-host.log");
  ASSERT_TRUE(pollUntil(kWindowWait, [&] { return fs::exists(reading); }))
      << korvanite::testing::readFile(folder / "tray-host.log");

  app = start(kProgram, {}, "app.log", {"KRV_UI_COLOR_SCHEME=dark"});
  platform::json::Json item;
  const bool read = pollUntil(kWindowWait, [&] {
    const auto text = korvanite::testing::readFile(reading);
    if (text.find("iconName") == std::string::npos) {
      return false;
    }
    item = platform::json::parse(text);
    return !item["pixmaps"].empty();
  });
  ASSERT_TRUE(read) << "the status item did not register with the tray host\n"
                    << korvanite::testing::readFile(folder / "tray-host.log")
                    << korvanite::testing::readFile(folder / "app.log");

  const std::string name = item["iconName"].get<std::string>();
  EXPECT_EQ(name, KRV_APP_IDENTIFIER "-symbolic");
  EXPECT_EQ(korvanite::testing::readFile(folder / "data/icons/hicolor/scalable/apps" / (name + ".svg")),
            korvanite::testing::readFile(kApp / "Contents/Resources/MenuBarIcon-symbolic.svg"));
  std::vector<int> widths;
  for (const auto& pixmap : item["pixmaps"]) {
    const int width = pixmap["width"].get<int>();
    widths.push_back(width);
    SCOPED_TRACE(width);
    // The filled display alone covers a fifth of the picture.
    EXPECT_GE(pixmap["opaque"].get<int>(), width * width / 5);
    // With its coverage: a picture test's loader would drop it.
    const QImage bitmap(QString::fromStdString(pixmap["file"].get<std::string>()));
    ASSERT_FALSE(bitmap.isNull()) << pixmap["file"].get<std::string>();
    ASSERT_TRUE(bitmap.hasAlphaChannel());
    for (const QColor& panelColour : {kDarkPanel, kLightPanel}) {
      // The bitmap as a panel of that colour shows it.
      QImage onPanel(bitmap.size(), QImage::Format_RGB32);
      onPanel.fill(panelColour);
      QPainter(&onPanel).drawImage(0, 0, bitmap);
      const IconOnPanel measured = measureAgainst(onPanel, onPanel.rect(), panelColour);
      EXPECT_GE(measured.standingOut, width * width / 5)
          << "on " << testsupport::describe(panelColour) << ", the strongest " << measured.strongest << ":1";
    }
  }
  EXPECT_EQ(widths, (std::vector<int>{22, 44}));
}

// The programs a test starts keep to the test's own desktop when the test itself runs in a desktop session
// whose bus has a tray host, as on a developer's desktop: the bus named in the test's own environment never
// reaches them, so the status item embeds in the test's X tray and that host never hears of it.
TEST_F(DesktopTest, TheStatusItemKeepsToTheTestsTrayWhenTheCallersSessionBusHasATrayHost) {
  KRV_REQUIRE_TOOLS(testsupport::PrivateSessionBus::program);
  settle();
  const fs::path session = folder / "callers-session";
  fs::create_directories(session);
  testsupport::PrivateSessionBus callersBus(session);
  ASSERT_TRUE(callersBus.running()) << callersBus.error();
  const korvanite::testing::ScopedEnvironment callersAddress("DBUS_SESSION_BUS_ADDRESS",
                                                             callersBus.address());
  const fs::path callersReading = session / "tray-host.json";
  const auto callersHost = start(std::string(KRV_BIN_DIR) + "/krv-tray-host", {callersReading.string()},
                                 "callers-tray-host.log", {callersBus.environmentEntry()});
  ASSERT_TRUE(testsupport::trayHostReading(callersReading, kWindowWait, testsupport::trayHostReady))
      << korvanite::testing::readFile(folder / "callers-tray-host.log");

  app = start(kProgram, {}, "app.log");
  EXPECT_FALSE(statusIcon().frame.isEmpty()) << "the status icon is not in the test's tray";
  // Read once the icon is in the X tray: the item would have registered with the host before that.
  EXPECT_FALSE(platform::json::parse(korvanite::testing::readFile(callersReading)).contains("service"))
      << "the program's status item registered with the caller's tray host";
  // The caller's host ends before its bus does.
  callersHost->sendTerminate();
  EXPECT_TRUE(callersHost->waitFor(kQuitWait));
}

// The request sheet opens over the settings window, centred on it, and blocks it until it closes.
TEST_F(DesktopTest, TheRequestSheetIsModalToTheSettingsWindowAndCentredOverIt) {
  settle();
  app = start(kProgram, {}, "app.log");
  ASSERT_FALSE(statusIcon().frame.isEmpty()) << "the status icon never showed";
  auto second = start(kProgram, {}, "second.log");
  ASSERT_TRUE(second->waitFor(kWindowWait)) << "the second start did not end";
  const auto settings = window("^iPad$");
  ASSERT_FALSE(settings.frame.isEmpty());
  const QPoint ipadTab = settings.frame.topLeft() + QPoint(settings.frame.width() / 2 - 82, 28);
  xdotool({"mousemove", "--sync", std::to_string(settings.frame.center().x()),
           std::to_string(settings.frame.top() + 200)});
  // By keyboard alone: the toolbar's second item, then past the third item to the general page's sixth
  // control.
  xdotool({"key", "Tab", "Tab", "Return"});
  ASSERT_FALSE(window("^General$").frame.isEmpty()) << "Tab and Return did not open the general page";
  xdotool({"key", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Return"});
  const auto sheet = window("^Request support for an application$");
  ASSERT_FALSE(sheet.frame.isEmpty()) << "no request sheet";
  EXPECT_LE(std::abs(sheet.frame.center().x() - settings.frame.center().x()), 2);
  EXPECT_LE(std::abs(sheet.frame.center().y() - settings.frame.center().y()), 2);
  screenshot("settings-request-sheet.png", [&](const QImage& screen) {
    const QImage picture = screen.copy(sheet.frame);
    auto result = testsupport::notUniform(picture, 0.95);
    return result ? testsupport::hasTextPixels(picture, picture.rect(), kPalette.text, 100) : result;
  });

  // A click on the settings' iPad tab goes nowhere while the sheet is open; the click on the sheet's
  // Close button, which comes after it, closes the sheet, and the settings still show the general page.
  click(ipadTab);
  click(sheet.frame.bottomRight() - QPoint(60, 38));
  ASSERT_TRUE(waitUntilGone({"--maxdepth", "1", "--name", "^Request support for an application$"}))
      << "the Close button did not close the sheet";
  EXPECT_FALSE(window("^General$").frame.isEmpty()) << "the click beside the sheet reached the settings";
  // Once the sheet is gone the same click changes the section.
  click(ipadTab);
  EXPECT_FALSE(window("^iPad$").frame.isEmpty());
}

// With the interface in German, the diagnostics save dialog opens in front of the settings window,
// centred over it, in German.
TEST_F(DesktopTest, TheSaveDialogOpensCentredOverTheSettingsWindow) {
  settle();
  app = start(kProgram, {}, "app.log", {"LANGUAGE=de", "LANG=de_DE.UTF-8"});
  ASSERT_FALSE(statusIcon().frame.isEmpty()) << "the status icon never showed";
  auto second = start(kProgram, {}, "second.log", {"LANGUAGE=de", "LANG=de_DE.UTF-8"});
  ASSERT_TRUE(second->waitFor(kWindowWait)) << "the second start did not end";
  ASSERT_FALSE(window("^iPad$").frame.isEmpty());
  // The toolbar's third item, then past the two links of the help card to the export button.
  xdotool({"key", "Tab", "Tab", "Tab", "Return"});
  const auto settings = window("^Hilfe & Info$");
  ASSERT_FALSE(settings.frame.isEmpty()) << "Tab and Return did not open the help page";
  xdotool({"key", "Tab", "Tab", "Tab", "Return"});
  const auto dialog = window("^Diagnose exportieren");
  ASSERT_FALSE(dialog.frame.isEmpty()) << "no save dialog";
  EXPECT_LE((dialog.frame.center() - settings.frame.center()).manhattanLength(), 2)
      << "the dialog at (" << dialog.frame.x() << ", " << dialog.frame.y()
      << ") is not centred over the settings";
  EXPECT_TRUE(settings.frame.contains(dialog.frame));
  screenshot("settings-save-dialog-de.png", [&](const QImage& screen) {
    const QImage picture = screen.copy(dialog.frame);
    auto result = testsupport::notUniform(picture, 0.9);
    return result ? testsupport::hasTextPixels(picture, picture.rect(), Qt::black, 100) : result;
  });
  xdotool({"key", "Escape"});
  EXPECT_TRUE(waitUntilGone({"--maxdepth", "1", "--name", "^Diagnose exportieren"}));
}

// The platform's Close shortcut closes each window where no window manager offers a close button (as
// under scripts/run): the setup assistant of a first start, the settings, the interface preview. The
// program goes on in the status menu.
TEST_F(DesktopTest, CtrlWClosesEachWindowWithoutAWindowManager) {
  struct Case {
    const char* name;
    bool settled;
    std::vector<std::string> arguments;
    bool secondStart;  // the window is the settings, which a second start shows
    const char* title;
    const char* picture;
  };
  const Case cases[] = {
      {"setup assistant", false, {}, false, "^Korvanite$", "ctrl-w-setup.png"},
      {"settings", true, {}, true, "^iPad$", "ctrl-w-settings.png"},
      {"interface preview", true, {"--preview-ui"}, false, "^Korvanite$", "ctrl-w-preview.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.settled) {
      settle();
    }
    app = start(kProgram, c.arguments, "app.log");
    ASSERT_FALSE(statusIcon().frame.isEmpty()) << "the status icon never showed";
    if (c.secondStart) {
      auto second = start(kProgram, {}, "second.log");
      ASSERT_TRUE(second->waitFor(kWindowWait)) << "the second start did not end";
    }
    const auto shown = window(c.title);
    ASSERT_FALSE(shown.frame.isEmpty());
    screenshot(c.picture,
               [&](const QImage& screen) { return testsupport::notUniform(screen.copy(shown.frame), 0.9); });
    // The keyboard goes to the window under the pointer, as a person's would after pointing at it. The
    // server takes the move before the key, so nothing waits for the move, which never shows where the
    // pointer is there already.
    xdotool({"mousemove", std::to_string(shown.frame.center().x()), std::to_string(shown.frame.top() + 12)});
    xdotool({"key", "ctrl+w"});
    EXPECT_TRUE(waitUntilGone({"--maxdepth", "1", "--name", c.title}))
        << "Ctrl+W did not close the window\n"
        << korvanite::testing::readFile(folder / "app.log");
    EXPECT_TRUE(app->isRunning()) << "closing the window ended the program";
    app->sendSignal(SIGTERM);
    ASSERT_TRUE(app->waitFor(kWorldWait)) << "the program did not end";
  }
}

// The place of the destructive button in a picture of the settings: the rows in which its red capsule is
// wide; none when it is not there.
std::optional<QRect> destructiveButton(const QImage& picture) {
  const QColor top(190, 67, 56);
  const QColor bottom(169, 54, 45);
  std::optional<QRect> found;
  for (int y = 0; y < picture.height(); ++y) {
    int left = -1;
    int count = 0;
    for (int x = 0; x < picture.width(); ++x) {
      const QColor pixel = picture.pixelColor(x, y);
      if (testsupport::within(pixel, top, 14) || testsupport::within(pixel, bottom, 14)) {
        left = left < 0 ? x : left;
        ++count;
      }
    }
    if (count >= 60) {
      const QRect row(left, y, count, 1);
      found = found ? found->united(row) : row;
    }
  }
  return found;
}

// A scheme and a language the program is started in.
struct Appearance {
  const char* name;
  const char* scheme;
  const char* language;
  const char* settingsTitle;
};

void PrintTo(const Appearance& appearance, std::ostream* out) {
  *out << appearance.name;
}

class DesktopFailurePanelTest : public DesktopTest, public ::testing::WithParamInterface<Appearance> {};

// With a virtual display that never goes, a quit is refused and the failure panel offers the removal of
// the own display as the last resort; that removal fails as well. The panel says so in place of the
// reason it gave before, offers the removal again, and the program keeps running.
TEST_P(DesktopFailurePanelTest, ARemovalThatFailsShowsItsFailureInThePanelAndTheProgramKeepsRunning) {
  const Appearance& appearance = GetParam();
  const Palette palette = Palette::current(
      std::string(appearance.scheme) == "dark" ? platform::ColorScheme::dark : platform::ColorScheme::light,
      platform::ColorSchemeContrast::standard);
  const std::string title = std::string("^") + appearance.settingsTitle + "$";
  const std::string prefix = std::string("failure-panel-") + appearance.name + "-";
  settle();
  keepTheVirtualDisplayAfterItsRelease();
  app = start(kProgram, {}, "app.log",
              {std::string("KRV_UI_COLOR_SCHEME=") + appearance.scheme,
               std::string("LANGUAGE=") + appearance.language});
  const auto icon = statusIcon();
  ASSERT_FALSE(icon.frame.isEmpty()) << "the status icon never showed";
  click(icon.frame.center());
  const auto off = drawnMenu(prefix + "menu-off.png", [&](const QImage& picture) {
    return showsTheSwitchRow(picture, palette.switchOff);
  });
  ASSERT_FALSE(off.frame.isEmpty());
  click(off.frame.topLeft() + QPoint(off.frame.width() / 2, 20));
  ASSERT_TRUE(waitUntilOn()) << korvanite::testing::readFile(folder / "app.log");
  ASSERT_FALSE(window(title).frame.isEmpty());

  // The quit entry is the menu's last; the quit is refused, since the display does not go.
  click(icon.frame.center());
  const auto on = drawnMenu(prefix + "menu-on.png", [&](const QImage& picture) {
    return showsTheSwitchRow(picture, palette.accent);
  });
  ASSERT_FALSE(on.frame.isEmpty());
  click(on.frame.bottomLeft() + QPoint(on.frame.width() / 2, -12));
  ASSERT_TRUE(waitForLog("Display operation failed")) << korvanite::testing::readFile(folder / "app.log");
  ASSERT_TRUE(app->isRunning()) << "the refused quit ended the program";

  // The panel offers the removal: a red button.
  const auto settings = window(title);
  ASSERT_FALSE(settings.frame.isEmpty());
  std::optional<QRect> removal;
  const QImage before = screenshot(prefix + "removal-offered.png", [&](const QImage& screen) {
    removal = destructiveButton(screen.copy(settings.frame));
    return removal ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "no removal button";
  });
  ASSERT_TRUE(removal);
  // The panel's texts above its buttons: the headline, the reason and the guidance.
  const QRect texts(0, std::max(0, removal->top() - 120), settings.frame.width(), 80);
  const QImage textsBefore = before.copy(settings.frame).copy(texts);
  const auto failures = [&] {
    const std::string log = korvanite::testing::readFile(folder / "app.log");
    std::size_t count = 0;
    for (auto at = log.find("Display operation failed"); at != std::string::npos;
         at = log.find("Display operation failed", at + 1)) {
      ++count;
    }
    return count;
  };
  const std::size_t failedBefore = failures();

  click(settings.frame.topLeft() + removal->center());
  ASSERT_TRUE(pollUntil(kWorldWait, [&] { return failures() > failedBefore; }))
      << "the removal did not run\n"
      << korvanite::testing::readFile(folder / "app.log");
  // The panel stays with the removal offered again, and its reason is another one.
  screenshot(prefix + "removal-failed.png", [&](const QImage& screen) {
    const QImage picture = screen.copy(settings.frame);
    const auto again = destructiveButton(picture);
    if (!again) {
      return ::testing::AssertionFailure() << "the removal is not offered again";
    }
    if (picture.copy(texts) == textsBefore) {
      return ::testing::AssertionFailure() << "the panel says what it said before the removal";
    }
    return ::testing::AssertionSuccess();
  });
  EXPECT_TRUE(app->isRunning()) << "the failed removal ended the program";
  EXPECT_FALSE(window(title).frame.isEmpty()) << "the settings went away";
  EXPECT_EQ(testsupport::worldDisplaysOfKind(folder / "world", "virtual").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(BothSchemesAndLanguages, DesktopFailurePanelTest,
                         ::testing::Values(Appearance{"light-en", "light", "en", "iPad"},
                                           Appearance{"dark-de", "dark", "de", "iPad"}),
                         [](const ::testing::TestParamInfo<Appearance>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });
// The sizes the X server gives the top-level windows from the moment the watch starts: each one's size
// when it is mapped, and every change of size after that. Without a window manager the program's windows
// are the root window's own children, whose changes the root reports.
class TopLevelSizes {
 public:
  struct History {
    std::optional<QSize> mapped;
    std::vector<QSize> laterSizes;
  };

  explicit TopLevelSizes(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(connection_)) {
      ADD_FAILURE() << "no connection to " << display;
      return;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Checked, so that the server watches before anything is asked of the program.
    xcb_generic_error_t* error = xcb_request_check(
        connection_, xcb_change_window_attributes_checked(connection_, root, XCB_CW_EVENT_MASK, &mask));
    EXPECT_EQ(error, nullptr) << "the root window cannot be watched";
    std::free(error);
  }
  ~TopLevelSizes() { xcb_disconnect(connection_); }
  TopLevelSizes(const TopLevelSizes&) = delete;
  TopLevelSizes& operator=(const TopLevelSizes&) = delete;

  // What was reported of the window (as xdotool names it) so far.
  History of(const std::string& window) {
    // A round trip: every event the server sent before its answer has arrived.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      record(*event);
      std::free(event);
    }
    return windows_[static_cast<xcb_window_t>(std::stoul(window))].history;
  }

 private:
  struct Window {
    QSize size;
    bool mapped = false;
    History history;
  };

  void record(const xcb_generic_event_t& event) {
    switch (event.response_type & 0x7f) {
      case XCB_CREATE_NOTIFY: {
        const auto& created = reinterpret_cast<const xcb_create_notify_event_t&>(event);
        windows_[created.window].size = QSize(created.width, created.height);
        break;
      }
      case XCB_CONFIGURE_NOTIFY: {
        const auto& configured = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
        Window& window = windows_[configured.window];
        const QSize size(configured.width, configured.height);
        if (window.mapped && size != window.size) {
          window.history.laterSizes.push_back(size);
        }
        window.size = size;
        break;
      }
      case XCB_MAP_NOTIFY: {
        Window& window = windows_[reinterpret_cast<const xcb_map_notify_event_t&>(event).window];
        if (!window.history.mapped) {
          window.history.mapped = window.size;
        }
        window.mapped = true;
        break;
      }
      default:
        break;
    }
  }

  xcb_connection_t* connection_;
  std::map<xcb_window_t, Window> windows_;
};

// The centre of the ruler's thumb and where it belongs (on the second of four sizes, "roomy", the
// settled choice), read from a picture of the settings window: along the plate's middle row, the plate
// runs from its left to its right edge and the thumb is the stretch of the accent colour on it.
::testing::AssertionResult thumbOnTheSecondOfFourSizes(const QImage& settings) {
  const auto isPlate = [](QColor colour) {
    return colour.red() >= 235 && colour.green() >= 220 && colour.blue() >= 180 && colour.blue() <= 215 &&
           colour.red() > colour.blue() + 25;
  };
  const auto isThumb = [](QColor colour) { return colour.blue() > colour.red() + 60; };
  int plateRow = -1;
  int widest = 0;
  for (int y = 0; y < settings.height(); ++y) {
    int count = 0;
    for (int x = 0; x < settings.width(); ++x) {
      count += isPlate(settings.pixelColor(x, y)) ? 1 : 0;
    }
    if (count > widest) {
      widest = count;
      plateRow = y;
    }
  }
  if (widest < 200) {
    return ::testing::AssertionFailure() << "no ruler plate in the picture";
  }
  int left = settings.width();
  int right = -1;
  int thumbLeft = settings.width();
  int thumbRight = -1;
  for (int x = 0; x < settings.width(); ++x) {
    const QColor colour = settings.pixelColor(x, plateRow);
    if (isPlate(colour)) {
      left = std::min(left, x);
      right = std::max(right, x);
    } else if (isThumb(colour)) {
      thumbLeft = std::min(thumbLeft, x);
      thumbRight = std::max(thumbRight, x);
    }
  }
  if (thumbRight < 0) {
    return ::testing::AssertionFailure() << "no thumb on the plate's row " << plateRow;
  }
  const double thumb = (thumbLeft + thumbRight) / 2.0;
  const double wanted = left + (right - left + 1) * 1.5 / 4;
  if (std::abs(thumb - wanted) > 3) {
    return ::testing::AssertionFailure()
           << "the thumb's centre is at x " << thumb << ", its place at " << wanted << " (plate " << left
           << "–" << right << ", row " << plateRow << ")";
  }
  return ::testing::AssertionSuccess();
}

// The settings window is mapped at the size that fits its content and keeps it; its first drawn picture
// already shows the ruler's thumb on the chosen size. A screen taller than the content, so that the
// fitted size is not simply the screen's height.
class TallScreenDesktopTest : public DesktopTest {
 protected:
  void SetUp() override {
    screenSize = "1024x1000x24";
    DesktopTest::SetUp();
  }
};

TEST_F(TallScreenDesktopTest, TheSettingsWindowOpensAtItsFittedSizeWithTheThumbInPlace) {
  settle();
  app = start(kProgram, {}, "app.log");
  ASSERT_FALSE(statusIcon().frame.isEmpty()) << "the status icon never showed";
  TopLevelSizes sizes(display);
  auto second = start(kProgram, {}, "second.log");
  ASSERT_TRUE(second->waitFor(kWindowWait)) << "the second start did not end";
  const auto settings = window("^iPad$");
  ASSERT_FALSE(settings.frame.isEmpty());
  const QImage first = screenshot("settings-window-first.png",
                                  [&](const QImage& screen) { return showsTheSettings(screen, settings); });
  EXPECT_TRUE(thumbOnTheSecondOfFourSizes(first.copy(settings.frame)));
  EXPECT_LT(settings.frame.height(), 960) << "the content is shorter than the screen";

  // The fitted size is the one the settings window has once it is titled after its section.
  const auto text = [](QSize size) {
    return std::to_string(size.width()) + " x " + std::to_string(size.height());
  };
  const auto history = sizes.of(settings.id);
  ASSERT_TRUE(history.mapped) << "the settings window was not seen being mapped";
  EXPECT_EQ(text(*history.mapped), text(settings.frame.size()))
      << "mapped at another size than its fitted one";
  EXPECT_TRUE(history.laterSizes.empty())
      << "resized after it was mapped, first to " << text(history.laterSizes.front());
}

// The settings window is never seen empty: the instant it is mapped it shows at least its background,
// not what lay on the screen before (the server's black root here), and then its content.
TEST_P(DesktopGraphicsTest, TheSettingsWindowShowsItsBackgroundTheInstantItIsMapped) {
  settle();
  app = start(kProgram, {}, "app.log");
  ASSERT_FALSE(statusIcon().frame.isEmpty()) << "the status icon never showed";
  MappedPictures pictures(display);
  auto second = start(kProgram, {}, "second.log");
  const QImage atMap = pictures.next(app->pid(), "^iPad$", kWindowWait);
  ASSERT_FALSE(atMap.isNull()) << "no window was mapped";
  atMap.save(QString::fromStdString((kScreenshots / pictureName("settings-window-at-map.png")).string()));
  EXPECT_TRUE(showsItsBackgroundAtMap(atMap)) << pictureName("settings-window-at-map.png");
  ASSERT_TRUE(second->waitFor(kWindowWait)) << "the second start did not end";
  const auto settings = window("^iPad$");
  screenshot(pictureName("settings-window-cold.png"),
             [&](const QImage& screen) { return showsTheSettings(screen, settings); });
}

class WindowAtMapTest;

// A kind of window the program shows: how it is brought up and its title once it shows.
struct MappedWindow {
  const char* name;
  // The names of its pictures in the screenshots' folder.
  const char* picture;
  // Brings the window up and gives the process that maps it. The server is watched from just before the
  // step that maps the window.
  pid_t (WindowAtMapTest::*open)();
  const char* title;
};

void PrintTo(const MappedWindow& window, std::ostream* out) {
  *out << window.name;
}

// No window of the program is ever seen empty: the instant it is mapped it shows at least its background,
// not what lay on the screen before (the server's black root here), and then its content.
class WindowAtMapTest : public DesktopTest, public ::testing::WithParamInterface<MappedWindow> {
 public:
  pid_t settingsWindow() {
    settle();
    app = start(kProgram, {}, "app.log");
    EXPECT_FALSE(statusIcon().frame.isEmpty()) << "the status icon never showed";
    watch();
    second = start(kProgram, {}, "second.log");
    return app->pid();
  }

  pid_t setupAssistant() {
    watch();
    app = start(kProgram, {}, "app.log");
    return app->pid();
  }

  // Over the settings' general page, by keyboard alone as a person opens it.
  pid_t requestSheet() {
    settle();
    app = start(kProgram, {}, "app.log");
    EXPECT_FALSE(statusIcon().frame.isEmpty()) << "the status icon never showed";
    const auto opened = start(kProgram, {}, "second.log");
    EXPECT_TRUE(opened->waitFor(kWindowWait)) << "the second start did not end";
    const auto settings = window("^iPad$");
    xdotool({"mousemove", "--sync", std::to_string(settings.frame.center().x()),
             std::to_string(settings.frame.top() + 200)});
    xdotool({"key", "Tab", "Tab", "Return"});
    EXPECT_FALSE(window("^General$").frame.isEmpty()) << "Tab and Return did not open the general page";
    xdotool({"key", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab"});
    watch();
    xdotool({"key", "Return"});
    return app->pid();
  }

  pid_t nativeControlWindow() {
    settle();
    watch();
    app = start(kProgram, {"--native-control-window"}, "app.log");
    return app->pid();
  }

  pid_t interfacePreview() {
    watch();
    app = start(kProgram, {"--preview-ui"}, "app.log");
    return app->pid();
  }

  pid_t updateAvailable() {
    watch();
    app = start(std::string(KRV_BIN_DIR) + "/krv-update-offer", {(folder / "update").string()}, "app.log");
    return app->pid();
  }

  // The window that replaces "update available" once Install is chosen there.
  pid_t updateInstalling() {
    app = start(std::string(KRV_BIN_DIR) + "/krv-update-offer", {(folder / "update").string()}, "app.log");
    const auto offer = window("^Software Update$");
    // Install is the window's last button, at the bottom right inside its margin.
    screenshot("update-offer.png",
               [&](const QImage& screen) { return testsupport::notUniform(screen.copy(offer.frame), 0.9); });
    watch();
    click(offer.frame.bottomRight() - QPoint(60, 38));
    return app->pid();
  }

 protected:
  void watch() { pictures = std::make_unique<MappedPictures>(display); }

  std::unique_ptr<MappedPictures> pictures;
  // The second start that shows the settings, which ends by itself.
  std::shared_ptr<platform::ChildProcess> second;
};

TEST_P(WindowAtMapTest, ShowsItsBackgroundTheInstantItIsMapped) {
  const MappedWindow& shown = GetParam();
  const pid_t owner = (this->*shown.open)();
  ASSERT_TRUE(pictures) << "the server was not watched";
  const QImage atMap = pictures->next(owner, shown.title, kWindowWait);
  ASSERT_FALSE(atMap.isNull()) << "no window was mapped\n"
                               << korvanite::testing::readFile(folder / "app.log");
  const std::string name = std::string(shown.picture) + "-at-map.png";
  atMap.save(QString::fromStdString((kScreenshots / name).string()));
  EXPECT_TRUE(showsItsBackgroundAtMap(atMap)) << name;
  if (second) {
    const auto status = second->waitFor(kWindowWait);
    ASSERT_TRUE(status) << "the second start did not end";
    EXPECT_TRUE(status->success()) << korvanite::testing::readFile(folder / "second.log");
  }
  // Then its content, with the same margin.
  const auto drawn = window(shown.title);
  ASSERT_FALSE(drawn.frame.isEmpty());
  screenshot(std::string(shown.picture) + "-after-map.png", [&](const QImage& screen) {
    const QImage picture = screen.copy(drawn.frame);
    auto result = testsupport::notUniform(picture, 0.9);
    return result ? showsItsBackgroundAtMap(picture) : result;
  });
}

INSTANTIATE_TEST_SUITE_P(
    EveryKindOfWindow, WindowAtMapTest,
    ::testing::Values(
        MappedWindow{"SettingsWindow", "settings-window", &WindowAtMapTest::settingsWindow, "^iPad$"},
        MappedWindow{"SetupAssistant", "setup-assistant", &WindowAtMapTest::setupAssistant, "^Korvanite$"},
        MappedWindow{"RequestSheet", "request-sheet", &WindowAtMapTest::requestSheet,
                     "^Request support for an application$"},
        MappedWindow{"NativeControlWindow", "native-control-window", &WindowAtMapTest::nativeControlWindow,
                     "Displaysteuerung"},
        MappedWindow{"InterfacePreview", "interface-preview", &WindowAtMapTest::interfacePreview,
                     "^Korvanite$"},
        MappedWindow{"UpdateAvailable", "update-available", &WindowAtMapTest::updateAvailable,
                     "^Software Update$"},
        MappedWindow{"UpdateInstalling", "update-installing", &WindowAtMapTest::updateInstalling,
                     "^Software Update$"}),
    [](const auto& info) { return std::string(info.param.name); });

// A colour scheme the update windows are forced into, as the application is, through KRV_UI_COLOR_SCHEME.
struct UpdateScheme {
  const char* name;
  platform::ColorScheme scheme;
};

void PrintTo(const UpdateScheme& scheme, std::ostream* out) {
  *out << scheme.name;
}

class UpdateWindowsSchemeTest : public DesktopTest, public ::testing::WithParamInterface<UpdateScheme> {
 protected:
  // A window drawn in the scheme: its margins (left, and bottom right, below the background's wash from
  // the top) in the scheme's background, dark in the dark scheme and light in the light one, and in the
  // region of its headline text in the scheme's text colour, light on dark and dark on light.
  ::testing::AssertionResult drawnInTheScheme(const QImage& picture, QRect headline) const {
    const bool dark = GetParam().scheme == platform::ColorScheme::dark;
    const QColor margin = picture.pixelColor(4, picture.height() / 2);
    if (dark ? margin.lightness() > 60 : margin.lightness() < 200) {
      return ::testing::AssertionFailure()
             << "the margin is " << testsupport::describe(margin) << ", not " << (dark ? "dark" : "light");
    }
    if (dark ? palette.text.lightness() < 200 : palette.text.lightness() > 60) {
      return ::testing::AssertionFailure() << "the scheme's text is " << testsupport::describe(palette.text);
    }
    for (auto result :
         {testsupport::notUniform(picture, 0.9),
          testsupport::colourAt(picture, {4, picture.height() / 2}, palette.background),
          testsupport::colourAt(picture, {picture.width() - 5, picture.height() - 5}, palette.background),
          testsupport::hasTextPixels(picture, headline, palette.text, 60)}) {
      if (!result) {
        return result;
      }
    }
    return ::testing::AssertionSuccess();
  }

  const Palette palette = Palette::current(GetParam().scheme, platform::ColorSchemeContrast::standard);
};

// The update windows follow the forced scheme: "update available", then "installing" once Install is
// chosen there, each on the scheme's background with its headline in the scheme's text colour.
TEST_P(UpdateWindowsSchemeTest, TheUpdateWindowsAreDrawnInTheForcedScheme) {
  const std::string name = GetParam().name;
  app = start(std::string(KRV_BIN_DIR) + "/krv-update-offer", {(folder / "update").string()}, "app.log",
              {"KRV_UI_COLOR_SCHEME=" + name});
  const auto offer = window("^Software Update$");
  ASSERT_FALSE(offer.frame.isEmpty()) << "no update window";
  // The headline, at the top inside the window's margin of 24.
  screenshot("update-offer-" + name + ".png", [&](const QImage& screen) {
    return drawnInTheScheme(screen.copy(offer.frame), {24, 24, offer.frame.width() - 48, 30});
  });

  // Install is the window's last button, at the bottom right inside its margin; the installing window
  // takes the offer's place.
  click(offer.frame.bottomRight() - QPoint(60, 38));
  std::vector<std::string> shown;
  ASSERT_TRUE(pollUntil(kWindowWait,
                        [&] {
                          shown = visibleWindows({"--maxdepth", "1", "--name", "^Software Update$"});
                          return shown.size() == 1 && shown.front() != offer.id;
                        }))
      << "the installing window did not take the offer's place\n"
      << korvanite::testing::readFile(folder / "app.log");
  const auto installing = geometry(shown.front());
  // Its headline, beside the status dot, in the upper half of the vertically centred column.
  screenshot("update-installing-" + name + ".png", [&](const QImage& screen) {
    const QImage picture = screen.copy(installing.frame);
    return drawnInTheScheme(picture, {24, 0, picture.width() - 48, picture.height() / 2});
  });
}

INSTANTIATE_TEST_SUITE_P(BothSchemes, UpdateWindowsSchemeTest,
                         ::testing::Values(UpdateScheme{"light", platform::ColorScheme::light},
                                           UpdateScheme{"dark", platform::ColorScheme::dark}),
                         [](const auto& info) { return std::string(info.param.name); });

// The recovery journals below the test's folder.
std::vector<fs::path> journals(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename() == "recovery.json") {
      found.push_back(entry.path());
    }
  }
  return found;
}

// Ctrl-C on scripts/run's private X server while the display is on: the program takes its quit path
// while its X server still runs, so the arrangement comes back and no recovery journal is left.
TEST_F(DesktopTest, CtrlCOnTheRunScriptQuitsTheProgramBeforeItsXServerEnds) {
  settle(true);
  const fs::path world = folder / "world";
  const auto original = testsupport::worldDisplays(world);
  // As the program, so that the fixture ends the script (and with it its server) should the test stop early.
  app = start("/bin/bash",
              {"-c", "source \"$0/scripts/run\" && run_on_private_x_server \"$1\"", KRV_SOURCE_DIR,
               kProgram.string()},
              "run.log");
  // An interrupted script ends with 130 whatever the program did; it says when the program failed.
  expectEndingWith(*app, 130);
  ASSERT_TRUE(waitUntilOn()) << korvanite::testing::readFile(folder / "run.log");
  EXPECT_EQ(journals(folder.path()).size(), 1u) << "no recovery journal while the display is on";

  // The terminal's Ctrl-C reaches the script alone: the server, tray and program run in sessions of
  // their own.
  app->sendSignal(SIGINT);
  const auto ended = app->waitFor(kWorldWait);
  ASSERT_TRUE(ended) << "scripts/run did not end\n" << korvanite::testing::readFile(folder / "run.log");
  EXPECT_TRUE(ended->exited && ended->code == 130) << korvanite::testing::readFile(folder / "run.log");
  const auto output = korvanite::testing::readFile(folder / "run.log");
  EXPECT_EQ(output.find("X11 connection broke"), std::string::npos) << output;
  EXPECT_EQ(output.find("did not quit"), std::string::npos) << output;
  EXPECT_EQ(output.find("Korvanite ended with status"), std::string::npos) << output;
  EXPECT_EQ(testsupport::worldDisplays(world), original);
  EXPECT_TRUE(journals(folder.path()).empty()) << "the quit path left its recovery journal";
}

// A tray host on the session bus draws the status menu itself from the entries the item exports, and
// the program embeds nothing in the X tray beside it. "Settings…" there opens the settings window, and a
// change of language in it reaches the host's entries.
TEST_F(DesktopTest, ATrayHostDrawsTheExportedMenuWhoseSettingsEntryOpensTheSettingsAndFollowsTheLanguage) {
  KRV_REQUIRE_TOOLS(testsupport::PrivateSessionBus::program);
  settle();
  ASSERT_NO_FATAL_FAILURE(startSessionBus());
  startTrayHost();
  app = start(kProgram, {}, "app.log", {"LANGUAGE=en", "LANG=en_US.UTF-8"});
  const auto english = hostReading(
      [](const auto& reading) { return testsupport::trayHostMenuLines(reading) == kHostMenuOff; });
  EXPECT_TRUE(english["itemIsMenu"].get<bool>());
  EXPECT_EQ(english["menuPath"].get<std::string>(), "/MenuBar");
  EXPECT_EQ(english["title"].get<std::string>(), "Korvanite");
  // The icon's symbolic form, found by its name in the theme of the application folder.
  const fs::path theme = english["iconThemePath"].get<std::string>();
  EXPECT_EQ(theme, kApp / "Contents" / "Resources" / "icons");
  EXPECT_EQ(korvanite::testing::readFile(theme / "hicolor/scalable/apps" /
                                         (english["iconName"].get<std::string>() + ".svg")),
            korvanite::testing::readFile(kApp / "Contents/Resources/MenuBarIcon-symbolic.svg"));
  EXPECT_TRUE(visibleWindows({"--class", "^Korvanite$"}).empty()) << "a window of the program in the X tray";

  clickInHost("Settings…");
  const auto settings = window("^iPad$");
  screenshot("settings-window-from-tray-host.png",
             [&](const QImage& screen) { return showsTheSettings(screen, settings); });

  // German, chosen with the keyboard on the general page: the toolbar's second item, then past the third
  // to the page's language menu, whose options are the system's language, then German.
  const int updatesBefore =
      hostReading([](const auto&) { return true; })["menu"]["propertyUpdates"].get<int>();
  xdotool({"mousemove", "--sync", std::to_string(settings.frame.center().x()),
           std::to_string(settings.frame.top() + 200)});
  xdotool({"key", "Tab", "Tab", "Return"});
  ASSERT_FALSE(window("^General$").frame.isEmpty()) << "Tab and Return did not open the general page";
  xdotool({"key", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab"});
  xdotool({"key", "Return", "Down", "Return"});
  ASSERT_FALSE(window("^Allgemein$").frame.isEmpty()) << "the language did not change";
  const std::vector<std::string> german{"iPad-Display [off]", "Aus (disabled)", "Einstellungen …",
                                        "Korvanite beenden"};
  const auto changed =
      hostReading([&](const auto& reading) { return testsupport::trayHostMenuLines(reading) == german; });
  EXPECT_GT(changed["menu"]["propertyUpdates"].get<int>(), updatesBefore)
      << "the entries' new texts did not come as changed properties";
}

// The switch entry of a tray host's menu turns the display on, and its check mark and status follow;
// "Quit Korvanite" there ends the program with the arrangement given back.
TEST_F(DesktopTest, TheSwitchEntryOfATrayHostsMenuTurnsTheDisplayOnAndItsQuitEntryRestoresTheArrangement) {
  KRV_REQUIRE_TOOLS(testsupport::PrivateSessionBus::program);
  settle();
  const fs::path world = folder / "world";
  const auto original = testsupport::worldDisplays(world);
  ASSERT_NO_FATAL_FAILURE(startOnATrayHost());

  clickInHost("iPad Display");
  EXPECT_TRUE(waitUntilOn()) << "the display did not come on\n"
                             << korvanite::testing::readFile(folder / "app.log");
  hostReading([](const auto& reading) {
    return testsupport::trayHostMenuLines(reading) ==
           std::vector<std::string>{"iPad Display [on]", "On (disabled)", "Settings…", "Quit Korvanite"};
  });
  // The settings window opens on switching on.
  EXPECT_FALSE(window("^iPad$").frame.isEmpty());

  clickInHost("Quit Korvanite");
  const auto ended = app->waitFor(kWorldWait);
  ASSERT_TRUE(ended) << "the quit entry did not end the program";
  EXPECT_TRUE(ended->success()) << korvanite::testing::readFile(folder / "app.log");
  EXPECT_TRUE(waitForWorld([&] { return testsupport::worldDisplaysOfKind(world, "virtual").empty(); }));
  EXPECT_EQ(testsupport::worldDisplays(world), original);
}

// A tray host that asks for the menu at a point of the screen (Activate) instead of drawing it: the menu
// opens wholly on the screen, whatever point the host names, even one far off every screen.
TEST_F(DesktopTest, AMenuATrayHostAsksForAtAnyPointLiesWhollyOnTheScreen) {
  KRV_REQUIRE_TOOLS("/usr/bin/dbus-daemon");
  settle();
  ASSERT_NO_FATAL_FAILURE(startOnATrayHost());
  const QRect screen(0, 0, 1024, 640);
  constexpr int kMax = std::numeric_limits<int>::max();
  constexpr int kMin = std::numeric_limits<int>::min();
  const struct {
    const char* name;
    QPoint point;
  } points[] = {
      {"greatest", {kMax, kMax}},           {"least", {kMin, kMin}},
      {"far-right-above", {kMax, kMin}},    {"far-left-below", {kMin, kMax}},
      {"bottom-right-corner", {1023, 639}}, {"below-the-screen", {500, 5000}},
  };
  for (const auto& p : points) {
    SCOPED_TRACE(p.name);
    activateInHost(p.point.x(), p.point.y());
    const auto shown = drawnMenu(
        std::string("menu-activated-at-") + p.name + ".png",
        [](const QImage& picture) { return showsTheMenuWithItsSwitch(picture, kPalette.switchOff); });
    EXPECT_TRUE(screen.contains(shown.frame)) << "the menu at (" << shown.frame.x() << ", " << shown.frame.y()
                                              << ") " << shown.frame.width() << " x " << shown.frame.height();
    xdotool({"key", "Escape"});
    ASSERT_TRUE(waitUntilGone({"--maxdepth", "1", "--class", "^Korvanite$"})) << "the menu stayed open";
  }
}

// A desktop without any tray: no X tray, and no tray host on the session bus (or no bus at all).
class NoTrayDesktopTest : public DesktopTest, public ::testing::WithParamInterface<bool> {
 protected:
  NoTrayDesktopTest() { withTray = false; }
  bool comesOnTheBus() const { return GetParam(); }
};

// The program shows itself in the native-control window, titled in the interface's language, whose line
// says that the desktop shows no status icons. A tray that comes later (an X tray, or a tray host on the
// session bus that was there without one) gets the status item, and the window goes.
TEST_P(NoTrayDesktopTest, TheNativeControlWindowSaysSoAndATrayThatComesLaterGetsTheStatusItem) {
  if (comesOnTheBus()) {
    KRV_REQUIRE_TOOLS(testsupport::PrivateSessionBus::program);
  }
  settle();
  std::vector<std::string> environment{"LANGUAGE=en", "LANG=en_US.UTF-8"};
  if (comesOnTheBus()) {
    ASSERT_NO_FATAL_FAILURE(startSessionBus());
  }
  app = start(kProgram, {}, "app.log", environment);
  // "Korvanite · Display Control": xdotool matches the title's bytes, two of them the middle dot's.
  const auto control = window("^Korvanite .* Display Control$");
  ASSERT_FALSE(control.frame.isEmpty()) << "no native-control window";
  const std::string picture =
      std::string("no-tray-native-control-window") + (comesOnTheBus() ? "-bus" : "") + ".png";
  screenshot(picture, [&](const QImage& screen) {
    const QImage shown = screen.copy(control.frame);
    // The button at the top, the line below it, both on the window's background.
    for (auto result :
         {testsupport::colourAt(shown, {8, shown.height() - 8}, kPalette.background, 5),
          testsupport::hasTextPixels(shown, {20, 20, 200, 36}, kPalette.text, 20),
          testsupport::hasTextPixels(shown, {20, 74, shown.width() - 40, 70}, kPalette.text, 150)}) {
      if (!result) {
        return result;
      }
    }
    return ::testing::AssertionSuccess();
  });

  if (comesOnTheBus()) {
    startTrayHost();
    hostReading([](const auto& reading) { return testsupport::trayHostMenuLines(reading) == kHostMenuOff; });
  } else {
    startTray();
    EXPECT_FALSE(statusIcon().frame.isEmpty()) << "the status icon never showed";
  }
  EXPECT_TRUE(waitUntilGone({"--maxdepth", "1", "--name", "Display Control$"}))
      << "the native-control window stayed\n"
      << korvanite::testing::readFile(folder / "app.log");
}

INSTANTIATE_TEST_SUITE_P(LaterTrays, NoTrayDesktopTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "TrayHostOnTheBus" : "XTray");
                         });

// A text property of a window as it is stored, read over a connection of the test's own; none when the
// window has none of the type.
std::optional<std::string> windowText(const std::string& display, const std::string& window,
                                      const std::string& property, const std::string& type) {
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  const auto atom = [&](const std::string& name) {
    auto* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
  };
  const xcb_atom_t typeAtom = atom(type);
  auto* reply =
      xcb_get_property_reply(connection,
                             xcb_get_property(connection, 0, static_cast<xcb_window_t>(std::stoul(window)),
                                              atom(property), typeAtom, 0, 256),
                             nullptr);
  std::optional<std::string> text;
  if (reply && reply->type == typeAtom && reply->format == 8) {
    text.emplace(static_cast<const char*>(xcb_get_property_value(reply)),
                 static_cast<std::size_t>(xcb_get_property_value_length(reply)));
  }
  std::free(reply);
  xcb_disconnect(connection);
  return text;
}

// A desktop whose only tray is the tests' own that does not hold the icon as a working tray does
// (krv-test-tray), and no tray host.
class TestTrayDesktopTest : public DesktopTest {
 protected:
  TestTrayDesktopTest() { withTray = false; }

  // The test's tray in the mode, once it owns the tray's selection.
  void startTestTray(const std::string& mode) {
    testTray = start(std::string(KRV_BIN_DIR) + "/krv-test-tray", {mode}, "test-tray.log");
    testTrayInput = testTray->takeStandardInput();
    ASSERT_TRUE(waitForTestTray("manager")) << "the test's tray did not start";
  }
  // Waits until the test's tray has said a line that begins with the text.
  bool waitForTestTray(const std::string& text) {
    return pollUntil(kWindowWait, [&] {
      const auto said = "\n" + korvanite::testing::readFile(folder / "test-tray.log");
      return said.find("\n" + text) != std::string::npos;
    });
  }
  // A command to the test's tray.
  void tellTestTray(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(platform::writeAll(testTrayInput.get(), text), 0) << "the test's tray took no command";
  }
  std::string testTrayLog() { return korvanite::testing::readFile(folder / "test-tray.log"); }

  // The program in English.
  void startProgram() {
    settle();
    app = start(kProgram, {}, "app.log", {"LANGUAGE=en", "LANG=en_US.UTF-8"});
  }

  // The icon window carries the program's name, as Qt's own icon window did.
  void expectNamed(const WindowGeometry& icon) {
    EXPECT_EQ(windowText(display, icon.id, "WM_NAME", "STRING"), "Korvanite");
    EXPECT_EQ(windowText(display, icon.id, "_NET_WM_NAME", "UTF8_STRING"), "Korvanite");
  }

  static constexpr const char* kNativeControlTitle = "^Korvanite .* Display Control$";

  std::shared_ptr<platform::ChildProcess> testTray;
  platform::UniqueFd testTrayInput;
};

// A tray that takes the dock request and never embeds the icon, as a panel that hangs, counts as no tray
// once the request has waited its bound (3 s): the native-control window shows. Once the tray takes the
// icon, the window goes, as when a tray appears. The window is looked for from the program's start, so the
// wait covers the program's own start on a busy machine; it cannot be found before the bound has passed
// since the program started, which was before its request.
TEST_F(TestTrayDesktopTest, ATrayThatDoesNotTakeTheIconLeavesTheNativeControlWindowUntilItTakesIt) {
  ASSERT_NO_FATAL_FAILURE(startTestTray("never"));
  const auto started = std::chrono::steady_clock::now();
  startProgram();
  ASSERT_TRUE(waitForTestTray("request ")) << "no dock request came\n" << testTrayLog();
  EXPECT_FALSE(window(kNativeControlTitle).frame.isEmpty()) << "no native-control window";
  EXPECT_GE(std::chrono::steady_clock::now() - started, 3s) << "the window showed before the tray's bound";

  ASSERT_NO_FATAL_FAILURE(tellTestTray("embed"));
  ASSERT_TRUE(waitForTestTray("embedded ")) << testTrayLog();
  const auto icon = statusIcon();
  EXPECT_FALSE(icon.frame.isEmpty()) << "the status icon never showed";
  EXPECT_TRUE(waitUntilGone({"--maxdepth", "1", "--name", "Display Control$"}))
      << "the native-control window stayed\n"
      << korvanite::testing::readFile(folder / "app.log");
}

// A tray that takes the icon's window and leaves it, or its socket, unmapped does not show the icon: the
// program shows the native-control window once the request has waited its bound, as for a tray that never
// takes the icon, and the window goes once the tray maps what it left and the icon shows. An icon counted
// as held keeps the window away, so the window showing tells that the icon was not counted held before.
class UnmappingTrayDesktopTest : public TestTrayDesktopTest,
                                 public ::testing::WithParamInterface<const char*> {};

TEST_P(UnmappingTrayDesktopTest, LeavesTheNativeControlWindowUntilTheTrayShowsTheIcon) {
  ASSERT_NO_FATAL_FAILURE(startTestTray(GetParam()));
  const auto started = std::chrono::steady_clock::now();
  startProgram();
  ASSERT_TRUE(waitForTestTray("embedded ")) << "the tray took no icon\n" << testTrayLog();
  EXPECT_FALSE(window(kNativeControlTitle).frame.isEmpty()) << "no native-control window";
  EXPECT_GE(std::chrono::steady_clock::now() - started, 3s) << "the window showed before the tray's bound";

  ASSERT_NO_FATAL_FAILURE(tellTestTray("map"));
  ASSERT_TRUE(waitForTestTray("mapped ")) << testTrayLog();
  EXPECT_FALSE(statusIcon().frame.isEmpty()) << "the status icon never showed";
  EXPECT_TRUE(waitUntilGone({"--maxdepth", "1", "--name", "Display Control$"}))
      << "the native-control window stayed\n"
      << korvanite::testing::readFile(folder / "app.log");
  app->sendSignal(SIGTERM);
  const auto status = app->waitFor(kQuitWait);
  ASSERT_TRUE(status) << "SIGTERM did not end the program\n"
                      << korvanite::testing::readFile(folder / "app.log");
  EXPECT_TRUE(status->success()) << korvanite::testing::readFile(folder / "app.log");
}

INSTANTIATE_TEST_SUITE_P(TraysThatDoNotMapTheIcon, UnmappingTrayDesktopTest,
                         ::testing::Values("unmapped-icon", "unmapped-socket"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "unmapped-icon" ? "IconUnmapped"
                                                                             : "SocketUnmapped";
                         });

// A tray that destroys every socket it makes, with the icon in it: the icon docks again a few times (the
// first request and three more), then the program shows the native-control window instead of docking
// without end. SIGTERM ends it through its quit path; the requests are counted once it has ended, when
// no more can come.
TEST_F(TestTrayDesktopTest, ATrayThatDestroysEverySocketGetsAFewDockRequestsAndTheNativeControlWindowShows) {
  ASSERT_NO_FATAL_FAILURE(startTestTray("destroy-always"));
  startProgram();
  EXPECT_FALSE(window(kNativeControlTitle).frame.isEmpty()) << "no native-control window\n" << testTrayLog();
  app->sendSignal(SIGTERM);
  const auto status = app->waitFor(kQuitWait);
  ASSERT_TRUE(status) << "SIGTERM did not end the program\n"
                      << korvanite::testing::readFile(folder / "app.log");
  EXPECT_TRUE(status->success()) << korvanite::testing::readFile(folder / "app.log");
  const auto requests = [&] {
    const auto said = "\n" + testTrayLog();
    std::size_t count = 0;
    for (auto at = said.find("\nrequest "); at != std::string::npos; at = said.find("\nrequest ", at + 1)) {
      ++count;
    }
    return count;
  };
  EXPECT_TRUE(pollUntil(kWindowWait, [&] { return requests() >= 4; })) << testTrayLog();
  EXPECT_EQ(requests(), 4u) << testTrayLog();
}

// A tray that embeds its icons into 32-bit sockets without naming that visual: the tray can take the icon,
// which shows there, and carries the program's name. The icon drawn again there (in the tray's colours, then
// in its own again) is the same picture as the first, pixel for pixel.
TEST_F(TestTrayDesktopTest, ATrayWithSocketsOfAnotherDepthHoldsTheIcon) {
  ASSERT_NO_FATAL_FAILURE(startTestTray("argb"));
  startProgram();
  const auto icon = statusIcon();
  ASSERT_FALSE(icon.frame.isEmpty()) << "the status icon never showed\n" << testTrayLog();
  EXPECT_NE(testTrayLog().find("embedded " + icon.id + " "), std::string::npos) << testTrayLog();
  EXPECT_EQ(testTrayLog().find("refused"), std::string::npos) << testTrayLog();
  expectNamed(icon);
  // Drawn where the tray shows it: the picture stands out from the panel beside the socket.
  const QRect beside = icon.frame.adjusted(-8, 0, 8, 0);
  IconOnPanel measured;
  const QImage screen =
      screenshot("test-tray-argb.png", [&](const QImage& picture) -> ::testing::AssertionResult {
        measured = measure(picture, beside & picture.rect(), icon.frame);
        if (measured.standingOut < 40) {
          return ::testing::AssertionFailure()
                 << measured.standingOut << " pixels of the icon stand out 3:1 from "
                 << testsupport::describe(measured.panel);
        }
        return ::testing::AssertionSuccess();
      });
  const QRect shown = beside & screen.rect();
  screen.copy(shown)
      .scaled(shown.size() * 8, Qt::IgnoreAspectRatio, Qt::FastTransformation)
      .save(QString::fromStdString((kScreenshots / "test-tray-argb-tray.png").string()));

  const QImage first = screen.copy(icon.frame);
  ASSERT_NO_FATAL_FAILURE(tellTestTray("colours ffcc00"));
  screenshot("test-tray-argb-coloured.png", [&](const QImage& picture) -> ::testing::AssertionResult {
    if (picture.copy(icon.frame) == first) {
      return ::testing::AssertionFailure() << "the icon was not drawn in the tray's colours";
    }
    return ::testing::AssertionSuccess();
  });
  ASSERT_NO_FATAL_FAILURE(tellTestTray("colours none"));
  screenshot("test-tray-argb-again.png", [&](const QImage& picture) -> ::testing::AssertionResult {
    const QImage again = picture.copy(icon.frame);
    int differing = 0;
    for (int y = 0; y < again.height(); ++y) {
      for (int x = 0; x < again.width(); ++x) {
        differing += again.pixel(x, y) != first.pixel(x, y) ? 1 : 0;
      }
    }
    if (again.size() != first.size() || differing > 0) {
      return ::testing::AssertionFailure()
             << differing << " pixels of the icon differ from its first drawing";
    }
    return ::testing::AssertionSuccess();
  });
}

// A tray that destroys the socket with the icon in it and stays the tray: a new icon window docks and shows,
// named as the first.
TEST_F(TestTrayDesktopTest, AnIconDestroyedWithItsSocketDocksAgain) {
  ASSERT_NO_FATAL_FAILURE(startTestTray("destroy"));
  startProgram();
  const auto first = statusIcon();
  ASSERT_FALSE(first.frame.isEmpty()) << "the status icon never showed\n" << testTrayLog();
  expectNamed(first);
  ASSERT_NO_FATAL_FAILURE(tellTestTray("destroy"));
  ASSERT_TRUE(waitForTestTray("destroyed ")) << testTrayLog();
  const auto embeddedAgain = [&] {
    const auto log = testTrayLog();
    const auto destroyed = log.find("destroyed ");
    return log.find("embedded ", destroyed) != std::string::npos;
  };
  EXPECT_TRUE(pollUntil(kWindowWait, embeddedAgain)) << "no new icon docked\n" << testTrayLog();
  const auto second = statusIcon();
  ASSERT_FALSE(second.frame.isEmpty()) << "the status icon did not come back";
  EXPECT_NE(second.id, first.id);
  expectNamed(second);
}

// A session bus as a desktop may leave it: a bus daemon that takes connections and never answers (hung),
// and one that goes away while the program runs. Neither may hide the program: its status icon shows in
// the X tray, or its window where there is none.
class SessionBusDesktopTest : public DesktopTest, public ::testing::WithParamInterface<bool> {
 protected:
  SessionBusDesktopTest() { withTray = GetParam(); }
  bool trayThere() const { return GetParam(); }

  // The program's stand-in for a status item: the icon in the tray, or the native-control window.
  void expectTheProgramShowsItself() {
    if (trayThere()) {
      EXPECT_FALSE(statusIcon().frame.isEmpty()) << "the status icon never showed";
    } else {
      // In the interface's language; xdotool reads titles byte by byte.
      EXPECT_FALSE(window("^Korvanite .+ Display( Control|steuerung)$").frame.isEmpty())
          << "no native-control window";
    }
  }

  // Whether that stand-in shows within limit of now, the program having started just before: far below the
  // 25 s a call waits for a bus that does not answer.
  bool showsItselfWithin(std::chrono::seconds limit) {
    return pollUntil(limit, [&] {
      if (!trayThere()) {
        return !visibleWindows({"--maxdepth", "1", "--name", "^Korvanite .+ Display( Control|steuerung)$"})
                    .empty();
      }
      // The icon: a mapped window of the program that is not a top-level window.
      const auto mapped = visibleWindows({"--class", "^Korvanite$"});
      const auto topLevel =
          visibleWindows({"--maxdepth", "1", "--class", "^Korvanite$"}, /*mappedOnly=*/false);
      return std::any_of(mapped.begin(), mapped.end(), [&](const std::string& window) {
        return std::find(topLevel.begin(), topLevel.end(), window) == topLevel.end();
      });
    });
  }
};

TEST_P(SessionBusDesktopTest, ABusThatNeverAnswersHidesNothing) {
  settle();
  const testsupport::MuteSocket mute(folder / "runtime" / "mute-bus");
  ASSERT_EQ(mute.error(), "");

  app = start(kProgram, {}, "app.log", {"DBUS_SESSION_BUS_ADDRESS=" + mute.address()});
  expectTheProgramShowsItself();
  EXPECT_TRUE(waitForLog("does not answer")) << korvanite::testing::readFile(folder / "app.log");
  // The menu works without the bus.
  if (trayThere()) {
    const auto icon = statusIcon();
    xdotool({"mousemove", std::to_string(icon.frame.center().x()), std::to_string(icon.frame.center().y()),
             "click", "1"});
    EXPECT_FALSE(menu().frame.isEmpty());
  }
}

// A bus that welcomes every client, the start's probe and Qt alike, with the answer to its Hello and then
// answers nothing more: the program goes on as without a bus, and SIGTERM ends it through its quit path.
TEST_P(SessionBusDesktopTest, ABusThatFallsSilentAfterEachHelloHidesNothingAndHoldsNoQuit) {
  KRV_REQUIRE_TOOLS(testsupport::PrivateSessionBus::program);
  settle();
  ASSERT_NO_FATAL_FAILURE(startSessionBus());
  const testsupport::BusRelay welcoming(folder / "runtime" / "welcoming-bus", folder / "runtime" / "bus",
                                        testsupport::BusRelay::Mode::silentAfterHello);
  ASSERT_EQ(welcoming.error(), "");
  app = start(kProgram, {}, "app.log", {welcoming.environmentEntry(), "LANGUAGE=en", "LANG=en_US.UTF-8"});
  EXPECT_TRUE(showsItselfWithin(15s))
      << (trayThere() ? "no status icon" : "no native-control window") << " within 15 s\n"
      << korvanite::testing::readFile(folder / "app.log");
  // Found silent by the start's probe: after its Hello, or, on a machine too busy to pass the Hello on
  // within the probe's second, at its deadline.
  EXPECT_TRUE(waitForLog("does not answer")) << korvanite::testing::readFile(folder / "app.log");
  app->sendSignal(SIGTERM);
  const auto status = app->waitFor(kQuitWait);
  ASSERT_TRUE(status) << "SIGTERM did not end the program\n"
                      << korvanite::testing::readFile(folder / "app.log");
  EXPECT_TRUE(status->success()) << korvanite::testing::readFile(folder / "app.log");
}

TEST_P(SessionBusDesktopTest, ABusThatGoesAwayBringsTheIconOrTheWindowBack) {
  KRV_REQUIRE_TOOLS("/usr/bin/dbus-daemon");
  settle();
  ASSERT_NO_FATAL_FAILURE(startOnATrayHost());

  ::kill(sessionBus->pid(), SIGKILL);
  sessionBus->stop();
  expectTheProgramShowsItself();
  EXPECT_TRUE(waitForLog("session bus went away")) << korvanite::testing::readFile(folder / "app.log");
}

// A bus that answers slowly: every chunk its daemon sends comes late. The status icon shows all the same, and
// SIGTERM ends the program through its quit path.
TEST_F(DesktopTest, ASlowBusDelaysNeitherTheIconForGoodNorTheEnd) {
  KRV_REQUIRE_TOOLS(testsupport::PrivateSessionBus::program);
  settle();
  ASSERT_NO_FATAL_FAILURE(startSessionBus());
  const testsupport::BusRelay slow(folder / "runtime" / "slow-bus", folder / "runtime" / "bus",
                                   testsupport::BusRelay::Mode::delayed, 100ms);
  ASSERT_EQ(slow.error(), "");
  app = start(kProgram, {}, "app.log", {slow.environmentEntry()});
  EXPECT_FALSE(statusIcon().frame.isEmpty()) << "the status icon never showed";
  app->sendSignal(SIGTERM);
  const auto status = app->waitFor(kQuitWait);
  ASSERT_TRUE(status) << "SIGTERM did not end the program\n"
                      << korvanite::testing::readFile(folder / "app.log");
  EXPECT_TRUE(status->success()) << korvanite::testing::readFile(folder / "app.log");
}

// A slow bus with a tray host on it, which the host reaches without delay: the status item registers with
// the host, which reads it and its menu, and SIGTERM ends the program through its quit path.
TEST_F(DesktopTest, OnASlowBusTheStatusItemRegistersWithTheTrayHost) {
  KRV_REQUIRE_TOOLS(testsupport::PrivateSessionBus::program);
  settle();
  ASSERT_NO_FATAL_FAILURE(startSessionBus());
  startTrayHost();
  const testsupport::BusRelay slow(folder / "runtime" / "slow-bus", folder / "runtime" / "bus",
                                   testsupport::BusRelay::Mode::delayed, 300ms);
  ASSERT_EQ(slow.error(), "");
  app = start(kProgram, {}, "app.log", {slow.environmentEntry(), "LANGUAGE=en", "LANG=en_US.UTF-8"});
  hostReading([](const auto& reading) { return testsupport::trayHostMenuLines(reading) == kHostMenuOff; });
  app->sendSignal(SIGTERM);
  const auto status = app->waitFor(kQuitWait);
  ASSERT_TRUE(status) << "SIGTERM did not end the program\n"
                      << korvanite::testing::readFile(folder / "app.log");
  EXPECT_TRUE(status->success()) << korvanite::testing::readFile(folder / "app.log");
}

// A quit while Qt's own connection to the bus is still being made: the bus holds the answer to that
// connection's Hello. The quit takes the status icon down last, in the same turn of the main loop that ends
// the loop, and the program is stopped (SIGSTOP) the moment the icon goes: on its way out of the loop or
// while the running application is taken apart, which takes a while with the setup assistant open (a first
// start). Meanwhile the bus passes the answer on, and once the program goes on, Qt's connection is made
// with the running application gone. The program ends with the quit path's status all the same.
TEST_F(DesktopTest, AQuitWhileQtsConnectionToTheBusIsMadeEndsWithTheQuitPathsStatus) {
  KRV_REQUIRE_TOOLS(testsupport::PrivateSessionBus::program);
  ASSERT_NO_FATAL_FAILURE(startSessionBus());
  std::atomic<bool> held{false};
  const testsupport::BusRelay holding(folder / "runtime" / "holding-bus", folder / "runtime" / "bus",
                                      testsupport::BusRelay::Mode::helloHeldAfterFirst, 0ms, {},
                                      [&] { held = true; });
  ASSERT_EQ(holding.error(), "");
  app = start(kProgram, {}, "app.log", {holding.environmentEntry()});
  ASSERT_TRUE(pollUntil(kWindowWait, [&] { return held.load(); })) << "Qt never said its Hello";
  const auto icon = statusIcon();
  ASSERT_FALSE(icon.frame.isEmpty()) << "the status icon never showed";

  // Told of the icon's end on a connection of the test's own, the moment the program takes it down.
  xcb_connection_t* watcher = xcb_connect(display.c_str(), nullptr);
  ASSERT_EQ(xcb_connection_has_error(watcher), 0);
  const auto window = static_cast<xcb_window_t>(std::stoul(icon.id));
  const std::uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  const bool watched =
      xcb_request_check(watcher, xcb_change_window_attributes_checked(watcher, window, XCB_CW_EVENT_MASK,
                                                                      &structure)) == nullptr;
  app->sendSignal(SIGTERM);
  bool iconDown = false;
  const auto deadline = std::chrono::steady_clock::now() + kQuitWait;
  while (watched && !iconDown && std::chrono::steady_clock::now() < deadline) {
    pollfd readable{xcb_get_file_descriptor(watcher), POLLIN, 0};
    ::poll(&readable, 1, 100);
    while (xcb_generic_event_t* event = xcb_poll_for_event(watcher)) {
      const int type = event->response_type & ~0x80;
      iconDown = iconDown || type == XCB_UNMAP_NOTIFY || type == XCB_DESTROY_NOTIFY;
      std::free(event);
    }
  }
  const bool stopped = iconDown && app->sendSignal(SIGSTOP) == platform::SignalDelivery::delivered;
  const bool passedOn = holding.releaseAndWait(10s);
  if (stopped) {
    app->sendSignal(SIGCONT);
  }
  xcb_disconnect(watcher);
  EXPECT_TRUE(watched) << "the icon was gone before the quit";
  EXPECT_TRUE(iconDown) << "the quit never took the status icon down";
  EXPECT_TRUE(passedOn) << "the bus did not pass the answer on";
  const auto status = app->waitFor(kQuitWait);
  ASSERT_TRUE(status) << "SIGTERM did not end the program\n"
                      << korvanite::testing::readFile(folder / "app.log");
  EXPECT_TRUE(status->success()) << korvanite::testing::readFile(folder / "app.log");
}

// A system bus that cannot be used beside a session bus that works: one that takes every connection and
// never answers, as a stalled daemon or a socket-activated one that never comes up does, and one that
// answers its first connection and stalls every later one, as a daemon that hangs between two connections
// does. The status item shows in the X tray or with a tray host on the session bus, its menu opens at once,
// and SIGTERM ends the program through its quit path, not through the teardown's bound. A bus that never
// answers leaves sleep and wake-up unfollowed, and the log says so.
enum class SystemBus { mute, stallingAfterTheFirst };

struct SystemBusCase {
  const char* name;
  SystemBus bus;
  bool onATrayHost;
};

void PrintTo(const SystemBusCase& given, std::ostream* out) {
  *out << given.name;
}

class SystemBusDesktopTest : public DesktopTest, public ::testing::WithParamInterface<SystemBusCase> {
 protected:
  SystemBusDesktopTest() { withTray = !onATrayHost(); }
  bool onATrayHost() const { return GetParam().onATrayHost; }
};

TEST_P(SystemBusDesktopTest, ASystemBusThatStallsHoldsNeitherTheMenuNorTheQuit) {
  KRV_REQUIRE_TOOLS(testsupport::PrivateSessionBus::program);
  settle();
  std::unique_ptr<testsupport::MuteSocket> mute;
  std::unique_ptr<testsupport::PrivateSessionBus> systemDaemon;
  std::unique_ptr<testsupport::BusRelay> stalling;
  std::string systemBus;
  if (GetParam().bus == SystemBus::mute) {
    mute = std::make_unique<testsupport::MuteSocket>(folder / "runtime" / "mute-system-bus");
    ASSERT_EQ(mute->error(), "");
    systemBus = mute->address();
  } else {
    fs::create_directories(folder / "system");
    systemDaemon = std::make_unique<testsupport::PrivateSessionBus>(folder / "system");
    ASSERT_TRUE(systemDaemon->running()) << systemDaemon->error();
    stalling = std::make_unique<testsupport::BusRelay>(folder / "runtime" / "stalling-system-bus",
                                                       folder / "system" / "bus",
                                                       testsupport::BusRelay::Mode::stallingAfterFirst);
    ASSERT_EQ(stalling->error(), "");
    systemBus = stalling->address();
  }
  ASSERT_NO_FATAL_FAILURE(startSessionBus());
  if (onATrayHost()) {
    startTrayHost();
  }
  app = start(kProgram, {}, "app.log",
              {"DBUS_SYSTEM_BUS_ADDRESS=" + systemBus, "LANGUAGE=en", "LANG=en_US.UTF-8"});
  if (onATrayHost()) {
    // The host reads the item and its menu, which only an item that answers gives it.
    hostReading([](const auto& reading) { return testsupport::trayHostMenuLines(reading) == kHostMenuOff; });
  } else {
    const auto icon = statusIcon();
    ASSERT_FALSE(icon.frame.isEmpty()) << "the status icon never showed";
    click(icon.frame.center());
    // The menu: a top-level window of the program without a title.
    EXPECT_TRUE(pollUntil(
        3s,
        [&] {
          const auto shown = visibleWindows({"--maxdepth", "1", "--class", "^Korvanite$"});
          const auto titled = visibleWindows({"--maxdepth", "1", "--name", "."}, /*mappedOnly=*/false);
          return std::any_of(shown.begin(), shown.end(), [&](const std::string& window) {
            return std::find(titled.begin(), titled.end(), window) == titled.end();
          });
        }))
        << "no menu within 3 s of the click\n"
        << korvanite::testing::readFile(folder / "app.log");
  }
  if (GetParam().bus == SystemBus::mute) {
    EXPECT_TRUE(waitForLog("Sleep and wake-up are not followed in this run"))
        << korvanite::testing::readFile(folder / "app.log");
  }
  app->sendSignal(SIGTERM);
  const auto status = app->waitFor(kQuitWait);
  ASSERT_TRUE(status) << "SIGTERM did not end the program\n"
                      << korvanite::testing::readFile(folder / "app.log");
  EXPECT_TRUE(status->success()) << korvanite::testing::readFile(folder / "app.log");
  const std::string log = korvanite::testing::readFile(folder / "app.log");
  EXPECT_EQ(log.find("teardown did not end"), std::string::npos) << "the quit waited for its bound\n" << log;
}

INSTANTIATE_TEST_SUITE_P(StatusItems, SystemBusDesktopTest,
                         ::testing::Values(SystemBusCase{"XTray", SystemBus::mute, false},
                                           SystemBusCase{"TrayHostOnTheBus", SystemBus::mute, true},
                                           SystemBusCase{"StallingAfterTheFirstConnectionXTray",
                                                         SystemBus::stallingAfterTheFirst, false},
                                           SystemBusCase{"StallingAfterTheFirstConnectionTrayHostOnTheBus",
                                                         SystemBus::stallingAfterTheFirst, true}),
                         [](const ::testing::TestParamInfo<SystemBusCase>& info) {
                           return std::string(info.param.name);
                         });

// A logind that takes its name on the system bus only after the program has started: the program takes its
// delay inhibitor then, before any sleep. When logind is started again, the program lets go of the
// descriptor of the one that went and takes an inhibitor of the new one.
TEST_F(DesktopTest, ALogindThatComesAfterTheStartOrAgainIsFollowedFromThen) {
  KRV_REQUIRE_TOOLS(testsupport::PrivateSessionBus::program);
  settle();
  fs::create_directories(folder / "system");
  const testsupport::PrivateSessionBus systemBus(folder / "system");
  ASSERT_TRUE(systemBus.running()) << systemBus.error();
  auto logind = std::make_unique<testsupport::FakeLogind>(systemBus.address());
  ASSERT_EQ(logind->error(), "");
  const auto served = [&](const std::function<bool()>& holds) {
    return pollUntil(kWindowWait, [&] {
      logind->serve();
      return holds();
    });
  };
  app = start(kProgram, {}, "app.log", {"DBUS_SYSTEM_BUS_ADDRESS=" + systemBus.address()});
  const auto icon = statusIcon();
  ASSERT_FALSE(icon.frame.isEmpty()) << "the status icon never showed";
  // The program follows logind's changes of owner and its announcements: it has been told that nobody owns
  // logind's name.
  ASSERT_TRUE(served([&] { return logind->busMatchRules().value_or(0) >= 2; }))
      << "the program never followed the system bus\n"
      << korvanite::testing::readFile(folder / "app.log");

  ASSERT_TRUE(logind->publish());
  ASSERT_TRUE(served([&] { return logind->held(0); })) << "no inhibitor once logind took its name\n"
                                                       << korvanite::testing::readFile(folder / "app.log");
  // Its read end, kept past the logind that handed it out.
  const platform::UniqueFd first = std::move(logind->inhibitors[0]);
  logind = std::make_unique<testsupport::FakeLogind>(systemBus.address());
  ASSERT_EQ(logind->error(), "");
  ASSERT_TRUE(logind->publish()) << logind->error();
  EXPECT_TRUE(served([&] { return logind->held(0); })) << "no inhibitor of the restarted logind\n"
                                                       << korvanite::testing::readFile(folder / "app.log");
  EXPECT_TRUE(pollUntil(kWindowWait, [&] {
    pollfd entry{first.get(), POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLHUP) != 0;
  })) << "the inhibitor of the logind that went is kept";
}

// Without a tray, so that the program shows its native-control window in place of the icon.
class MisbehavingBusDesktopTest : public DesktopTest {
 protected:
  MisbehavingBusDesktopTest() { withTray = false; }

  // SIGTERM ends the program with status 0, the quit path's.
  void expectSigtermEndsTheProgram() {
    app->sendSignal(SIGTERM);
    const auto status = app->waitFor(kQuitWait);
    ASSERT_TRUE(status) << "SIGTERM did not end the program\n"
                        << korvanite::testing::readFile(folder / "app.log");
    EXPECT_TRUE(status->success()) << korvanite::testing::readFile(folder / "app.log");
  }
};

// A bus that answered the start's probe and then stalled for every later connection, Qt's own included:
// the program goes on without it and shows its window, and SIGTERM ends it.
TEST_F(MisbehavingBusDesktopTest, ABusThatStallsAfterTheProbeHidesNothingAndHoldsNoQuit) {
  KRV_REQUIRE_TOOLS(testsupport::PrivateSessionBus::program);
  settle();
  ASSERT_NO_FATAL_FAILURE(startSessionBus());
  const testsupport::BusRelay stalling(folder / "runtime" / "stalling-bus", folder / "runtime" / "bus",
                                       testsupport::BusRelay::Mode::stallingAfterFirst);
  ASSERT_EQ(stalling.error(), "");
  app = start(kProgram, {}, "app.log", {stalling.environmentEntry(), "LANGUAGE=en", "LANG=en_US.UTF-8"});
  EXPECT_FALSE(window("^Korvanite .+ Display Control$").frame.isEmpty()) << "no native-control window";
  EXPECT_TRUE(waitForLog("was not made within")) << korvanite::testing::readFile(folder / "app.log");
  expectSigtermEndsTheProgram();
}

// A SIGTERM while the start still waits for the bus's answer ends the program through the quit path, with
// nothing changed to put back.
TEST_F(MisbehavingBusDesktopTest, ASigtermDuringTheProbeOfTheBusEndsWithTheQuitPathsStatus) {
  std::atomic<int> connections{0};
  const testsupport::BusRelay silent(folder / "runtime" / "silent-bus", folder / "runtime" / "none",
                                     testsupport::BusRelay::Mode::silent, 0ms,
                                     [&](int count) { connections = count; });
  ASSERT_EQ(silent.error(), "");
  app = start(kProgram, {}, "app.log", {silent.environmentEntry()});
  ASSERT_TRUE(pollUntil(kWindowWait, [&] { return connections.load() > 0; })) << "the probe never connected";
  expectSigtermEndsTheProgram();
  EXPECT_TRUE(waitForLog("Quit before the start had ended"))
      << korvanite::testing::readFile(folder / "app.log");
}

// The X server goes (killed) while the display is on: Qt ends the program with status 1 as its connection to
// the server breaks, and the program ends with that status at once, whatever its threads are doing, well
// within its end's bound of 5 s (the wait allows 5 s more for a loaded machine); its display helper gives the
// arrangement back as the program's end closes its input. With a bus that answered the start's probe and
// then holds Qt's own connection to it, and with it Qt's D-Bus thread, for good; and without a bus. No tray:
// the program shows its native-control window.
class XServerGoneDesktopTest : public DesktopTest, public ::testing::WithParamInterface<bool> {
 protected:
  XServerGoneDesktopTest() { withTray = false; }
  bool busHoldsQtsConnection() const { return GetParam(); }
};

TEST_P(XServerGoneDesktopTest, TheProgramEndsAtOnceWithQtsStatusAndTheArrangementComesBack) {
  settle(true);
  const fs::path world = folder / "world";
  const auto original = testsupport::worldDisplays(world);
  std::vector<std::string> environment{"LANGUAGE=en", "LANG=en_US.UTF-8"};
  std::unique_ptr<testsupport::BusRelay> stalling;
  if (busHoldsQtsConnection()) {
    KRV_REQUIRE_TOOLS(testsupport::PrivateSessionBus::program);
    ASSERT_NO_FATAL_FAILURE(startSessionBus());
    stalling = std::make_unique<testsupport::BusRelay>(folder / "runtime" / "stalling-bus",
                                                       folder / "runtime" / "bus",
                                                       testsupport::BusRelay::Mode::stallingAfterFirst);
    ASSERT_EQ(stalling->error(), "");
    environment.push_back(stalling->environmentEntry());
  }
  app = start(kProgram, {}, "app.log", environment);
  expectEndingWith(*app, 1);
  ASSERT_TRUE(waitUntilOn()) << "the display did not come on\n"
                             << korvanite::testing::readFile(folder / "app.log");
  if (busHoldsQtsConnection()) {
    ASSERT_TRUE(waitForLog("was not made within")) << korvanite::testing::readFile(folder / "app.log");
  }

  ASSERT_EQ(server->process().sendKill(), platform::SignalDelivery::delivered);
  const auto ended = app->waitFor(10s);
  ASSERT_TRUE(ended) << "the program did not end within 10 s of its X server's end\n"
                     << korvanite::testing::readFile(folder / "app.log") << "--- its threads:\n"
                     << testsupport::threadStacksOf(app->pid());
  EXPECT_TRUE(testsupport::endedCleanly(ended, korvanite::testing::readFile(folder / "app.log"), 1));
  EXPECT_TRUE(waitForWorld([&] { return testsupport::worldDisplays(world) == original; }))
      << "the arrangement was not given back: " << testsupport::worldDisplays(world).dump(2);
}

INSTANTIATE_TEST_SUITE_P(Buses, XServerGoneDesktopTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "ABusHoldingQtsConnection" : "WithoutABus");
                         });

// Accessibility on the desktop: the desktop's accessibility registry (at-spi's bus launcher) on the test's
// session bus, with accessibility asked for always. Qt's accessibility bridge turns on over the
// accessibility bus the registry names, and Qt never asks the session bus about it: the only questions
// about the registry there are the probe's, asked in the exchange of its Hello.
TEST_F(DesktopTest, AccessibilityTurnsOnOverTheDesktopsAccessibilityBusWithoutQtAskingTheSessionBus) {
  KRV_REQUIRE_TOOLS(testsupport::PrivateSessionBus::program, kAccessibilityLauncher, "/usr/bin/dbus-monitor");
  settle();
  ASSERT_NO_FATAL_FAILURE(startSessionBus());
  // What every connection sends on the bus, from before the program starts: the monitor says first that it
  // took its own name.
  const fs::path monitored = folder / "monitor.txt";
  start("/bin/sh",
        {"-c", "exec /usr/bin/dbus-monitor --address \"$0\" > \"$1\"", sessionBus->address(),
         monitored.string()},
        "monitor.log");
  ASSERT_TRUE(pollUntil(kWindowWait, [&] { return !korvanite::testing::readFile(monitored).empty(); }))
      << korvanite::testing::readFile(folder / "monitor.log");
  ASSERT_NO_FATAL_FAILURE(startAccessibilityRegistry());

  app = start(kProgram, {}, "app.log", {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"});
  EXPECT_FALSE(statusIcon().frame.isEmpty()) << "the status icon never showed";
  EXPECT_TRUE(waitForLog("Accessibility is on, over the desktop's accessibility bus"))
      << korvanite::testing::readFile(folder / "app.log");
  const std::string calls = korvanite::testing::readFile(monitored);
  EXPECT_NE(calls.find("string \"IsEnabled\""), std::string::npos) << "the probe did not ask\n" << calls;
  EXPECT_EQ(calls.find("member=NameHasOwner"), std::string::npos) << calls;
}

// An event a screen reader hears on the accessibility bus, with the object that told it (atspi-events).
struct Heard {
  std::string event;
  int detail1 = 0;
  std::string path;
  std::string name;
  std::string role;
  std::set<std::string> states;
  // The role of the window or menu the object lies in.
  std::string window;

  bool gainedFocus() const { return event == "object:state-changed:focused" && detail1 == 1; }
  bool inTheMenu() const { return window == "popup menu"; }
};

std::ostream& operator<<(std::ostream& out, const Heard& heard) {
  out << heard.event << " " << heard.detail1 << " [" << heard.role << "] '" << heard.name << "' "
      << heard.path << " {";
  for (const auto& state : heard.states) {
    out << state << " ";
  }
  return out << "} in " << heard.window;
}

// The program with accessibility on, on a desktop whose accessibility registry a listener follows as a
// screen reader does (Tests/Desktop/atspi-events, with the system's python3): what the listener hears is
// what a screen reader would say.
class ScreenReaderDesktopTest : public DesktopTest {
 protected:
  static constexpr const char* kPython = "/usr/bin/python3";

  void SetUp() override {
    DesktopTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) {
      return;
    }
    KRV_REQUIRE_TOOLS(testsupport::PrivateSessionBus::program, kAccessibilityLauncher, kPython);
    settle();
    ASSERT_NO_FATAL_FAILURE(startSessionBus());
    ASSERT_NO_FATAL_FAILURE(startAccessibilityRegistry());
    start("/bin/sh",
          {"-c", "exec \"$0\" \"$1\" > \"$2\"", kPython, KRV_SOURCE_DIR "/Tests/Desktop/atspi-events",
           heardFile().string()},
          "atspi-events.log");
    ASSERT_TRUE(pollUntil(kWindowWait, [&] { return !lines().empty(); }))
        << korvanite::testing::readFile(folder / "atspi-events.log");
    const auto first = lines().front();
    if (first.contains("missing")) {
      KRV_END_TEST_WHEN_MISSING(std::optional(testsupport::MissingTools{
          {first["missing"].get<std::string>()}, testsupport::onBuildMachine(std::getenv("CI"))}));
    }
    ASSERT_TRUE(first.contains("listening")) << first.dump();
    app = start(kProgram, {}, "app.log",
                {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "LANGUAGE=en", "LANG=en_US.UTF-8"});
  }

  fs::path heardFile() const { return folder / "atspi-events.jsonl"; }

  // The listener's whole lines so far.
  std::vector<platform::json::Json> lines() const {
    std::vector<platform::json::Json> read;
    std::istringstream text(korvanite::testing::readFile(heardFile()));
    for (std::string line; std::getline(text, line);) {
      if (!text.eof()) {
        read.push_back(platform::json::parse(line));
      }
    }
    return read;
  }

  // The events heard so far.
  std::vector<Heard> heard() const {
    std::vector<Heard> events;
    for (const auto& line : lines()) {
      if (!line.contains("event")) {
        continue;
      }
      Heard event;
      event.event = line["event"].get<std::string>();
      event.detail1 = line["detail1"].get<int>();
      if (line.contains("path")) {
        event.path = line["path"].is_string() ? line["path"].get<std::string>() : "";
      }
      if (line.contains("states")) {
        event.name = line["name"].get<std::string>();
        event.role = line["role"].get<std::string>();
        for (const auto& state : line["states"]) {
          event.states.insert(state.get<std::string>());
        }
        event.window = line["window"]["role"].get<std::string>();
      }
      events.push_back(std::move(event));
    }
    return events;
  }

  // The events heard after the first `since`, once one of them is what wanted() asks for; all of them when
  // none is within the wait.
  std::vector<Heard> hearUntil(std::size_t since, const std::function<bool(const Heard&)>& wanted) {
    std::vector<Heard> after;
    pollUntil(kWindowWait, [&] {
      const auto all = heard();
      after.assign(all.begin() + static_cast<std::ptrdiff_t>(std::min(since, all.size())), all.end());
      return std::any_of(after.begin(), after.end(), wanted);
    });
    return after;
  }

  static std::vector<Heard> focusesInTheMenu(const std::vector<Heard>& events) {
    std::vector<Heard> focused;
    std::copy_if(events.begin(), events.end(), std::back_inserter(focused),
                 [](const Heard& event) { return event.gainedFocus() && event.inTheMenu(); });
    return focused;
  }
};

// The switch row on the desktop's accessibility bus, chosen with the keys as a person does it: Down focuses
// one object, a check box named by the row's title with its checked state, and the next Down focuses
// "Settings…" as a menu item, each key once. Return switches the display on, and the row's own checked
// state tells it; no other object of the menu tells the change by its state or its name.
TEST_F(ScreenReaderDesktopTest, DownFocusesTheSwitchRowAsOneCheckBoxWhoseOwnStateTellsTheSwitch) {
  const auto icon = statusIcon();
  ASSERT_FALSE(icon.frame.isEmpty()) << "the status icon never showed";
  click(icon.frame.center());
  ASSERT_FALSE(menu().frame.isEmpty());

  // Down onto the row, and Down onto "Settings…": every focus the first Down gives has come once the
  // second Down's has.
  std::size_t mark = heard().size();
  xdotool({"key", "Down"});
  xdotool({"key", "Down"});
  const auto isSettings = [](const Heard& event) { return event.gainedFocus() && event.name == "Settings…"; };
  auto focused = focusesInTheMenu(hearUntil(mark, isSettings));
  ASSERT_EQ(focused.size(), 2u) << ::testing::PrintToString(focused);
  const Heard row = focused.front();
  // The check box's role is what says that it is on or off: Qt 6.4's bridge tells no checkable state of any
  // object.
  EXPECT_EQ(row.name, "iPad Display") << row;
  EXPECT_EQ(row.role, "check box") << row;
  EXPECT_FALSE(row.states.contains("checked")) << row;
  EXPECT_EQ(focused.back().role, "menu item") << focused.back();

  // Up onto the row again: the same object. Return then switches the display on, and the row's checked
  // state changes: every focus Up gave has come by then.
  mark = heard().size();
  xdotool({"key", "Up"});
  xdotool({"key", "Return"});
  EXPECT_TRUE(waitUntilOn()) << "Return on the row did not switch the display on\n"
                             << korvanite::testing::readFile(folder / "app.log");
  const auto isRowChecked = [&](const Heard& event) {
    return event.event == "object:state-changed:checked" && event.path == row.path;
  };
  const auto told = hearUntil(mark, isRowChecked);
  const auto checked = std::find_if(told.begin(), told.end(), isRowChecked);
  ASSERT_NE(checked, told.end()) << "the row's checked state did not change";
  EXPECT_EQ(checked->detail1, 1) << *checked;
  EXPECT_TRUE(checked->states.contains("checked")) << *checked;
  EXPECT_EQ(checked->name, "iPad Display") << *checked;

  focused = focusesInTheMenu(std::vector<Heard>(told.begin(), checked));
  ASSERT_FALSE(focused.empty()) << "Up focused nothing";
  EXPECT_EQ(focused.front().path, row.path) << focused.front();
  for (const Heard& event : focused) {
    EXPECT_EQ(event.path, row.path) << "Up focused another object of the menu: " << event;
  }
  for (const Heard& event : told) {
    const bool tellsAChange = event.event == "object:state-changed:checked" ||
                              event.event == "object:property-change:accessible-name";
    if (tellsAChange && event.inTheMenu()) {
      EXPECT_EQ(event.path, row.path) << "another object of the menu told the change: " << event;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Trays, SessionBusDesktopTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "XTray" : "NoTray");
                         });

// A session bus that stalls after the program has met it: the program runs on a bus of the test's own
// without any tray, showing its native-control window, and the bus daemon is then stopped (it still takes
// connections and never answers). A tray that comes now gets the status icon at once, and SIGTERM ends
// the program through its quit path. The bounds are far below the bus's own timeouts (25 s a call), which
// a wait on the bus would run into.
class FrozenBusDesktopTest : public DesktopTest {
 protected:
  FrozenBusDesktopTest() { withTray = false; }
  void TearDown() override {
    if (frozen) {
      ::kill(sessionBus->pid(), SIGCONT);
    }
    DesktopTest::TearDown();
  }

  bool frozen = false;
};

TEST_F(FrozenBusDesktopTest, ATrayThatComesWhileTheBusIsFrozenGetsTheIconAndSigtermEndsTheProgram) {
  KRV_REQUIRE_TOOLS(testsupport::PrivateSessionBus::program);
  settle();
  ASSERT_NO_FATAL_FAILURE(startSessionBus());
  app = start(kProgram, {}, "app.log", {"LANGUAGE=en", "LANG=en_US.UTF-8"});
  // Shown once the bus has answered that no tray host is there.
  ASSERT_FALSE(window("^Korvanite .* Display Control$").frame.isEmpty()) << "no native-control window";
  ASSERT_EQ(::kill(sessionBus->pid(), SIGSTOP), 0);
  frozen = true;

  startTray();
  // The icon: a mapped window of the program that is not a top-level window.
  const auto iconShows = [&] {
    const auto mapped = visibleWindows({"--class", "^Korvanite$"});
    const auto topLevel = visibleWindows({"--maxdepth", "1", "--class", "^Korvanite$"}, /*mappedOnly=*/false);
    return std::any_of(mapped.begin(), mapped.end(), [&](const std::string& window) {
      return std::find(topLevel.begin(), topLevel.end(), window) == topLevel.end();
    });
  };
  EXPECT_TRUE(pollUntil(10s, iconShows)) << "no status icon within 10 s of the tray's window\n"
                                         << korvanite::testing::readFile(folder / "app.log");

  app->sendSignal(SIGTERM);
  const auto ended = app->waitFor(10s);
  ASSERT_TRUE(ended) << "SIGTERM did not end the program within 10 s\n"
                     << korvanite::testing::readFile(folder / "app.log");
  EXPECT_TRUE(ended->success()) << korvanite::testing::readFile(folder / "app.log");
}

// Processes a test stops with SIGSTOP (the X server, the program) go on again before the test ends, so that
// they can be asked to end.
class StoppedProcessDesktopTest : public DesktopTest {
 protected:
  void TearDown() override {
    for (const pid_t pid : stopped) {
      ::kill(pid, SIGCONT);
    }
    DesktopTest::TearDown();
  }

  void stop(pid_t pid) {
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    stopped.push_back(pid);
  }
  void resume(pid_t pid) {
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    stopped.erase(std::remove(stopped.begin(), stopped.end(), pid), stopped.end());
  }

  std::vector<pid_t> stopped;
};

// The display on and the settings window open over it, then the X server stops answering: every request of
// the program that waits for it waits for ever. SIGTERM takes the quit path all the same, which gives the
// arrangement back, and the program then ends with the quit's status, whatever of the X server the rest of
// the quit waits for (drawing the settings window's change). The status item is on the test's tray host,
// whose reading says when the display is on and no longer being checked: a quit that comes while the
// program still follows its own change waits for that first, on the main thread the X server holds. Without
// animations, nothing is left to draw once the reading says so.
TEST_F(StoppedProcessDesktopTest, ASigtermWhileTheXServerIsStoppedGivesTheArrangementBackAndEnds) {
  KRV_REQUIRE_TOOLS(testsupport::PrivateSessionBus::program);
  settle();
  const fs::path world = folder / "world";
  const auto original = testsupport::worldDisplays(world);
  ASSERT_NO_FATAL_FAILURE(startSessionBus());
  startTrayHost();
  app = start(kProgram, {}, "app.log", {"LANGUAGE=en", "LANG=en_US.UTF-8", "KRV_UI_REDUCE_MOTION=1"});
  hostReading([](const auto& reading) { return testsupport::trayHostMenuLines(reading) == kHostMenuOff; });
  clickInHost("iPad Display");
  ASSERT_TRUE(waitUntilOn()) << "the display did not come on\n"
                             << korvanite::testing::readFile(folder / "app.log");
  // The settings window opens on switching on.
  ASSERT_FALSE(window("^iPad$").frame.isEmpty()) << "no settings window";
  hostReading([](const auto& reading) {
    return testsupport::trayHostMenuLines(reading) ==
           std::vector<std::string>{"iPad Display [on]", "On (disabled)", "Settings…", "Quit Korvanite"};
  });

  ASSERT_NO_FATAL_FAILURE(stop(server->process().pid()));
  app->sendSignal(SIGTERM);
  // The restore first, which takes its own time.
  const auto ended = app->waitFor(kWorldWait);
  ASSERT_TRUE(ended) << "SIGTERM did not end the program\n"
                     << korvanite::testing::readFile(folder / "app.log");
  EXPECT_TRUE(testsupport::endedCleanly(ended, korvanite::testing::readFile(folder / "app.log")));
  EXPECT_EQ(testsupport::worldDisplays(world), original);
}

// The first start stopped (SIGSTOP): the system still takes a connection to its socket, which it never
// answers. A second start says so and ends with status 1, without taking the socket; once the first goes
// on, it still answers on its socket: a third start asks it to reopen, and it shows its settings.
TEST_F(StoppedProcessDesktopTest, ASecondStartSaysTheFirstDoesNotAnswerAndLeavesItItsSocket) {
  settle();
  app = start(kProgram, {}, "app.log", {"LANGUAGE=en", "LANG=en_US.UTF-8"});
  ASSERT_FALSE(statusIcon().frame.isEmpty()) << "the status icon never showed";
  ASSERT_NO_FATAL_FAILURE(stop(app->pid()));

  const auto second = start(kProgram, {}, "second.log", {"LANGUAGE=en", "LANG=en_US.UTF-8"});
  expectEndingWith(*second, 1);
  const auto refused = second->waitFor(kQuitWait);
  ASSERT_TRUE(refused) << "the second start did not end";
  EXPECT_TRUE(refused->exited && refused->code == 1) << korvanite::testing::readFile(folder / "second.log");
  EXPECT_NE(korvanite::testing::readFile(folder / "second.log")
                .find("Korvanite is already running but does not answer; try again in a moment."),
            std::string::npos)
      << korvanite::testing::readFile(folder / "second.log");

  ASSERT_NO_FATAL_FAILURE(resume(app->pid()));
  const auto third = start(kProgram, {}, "third.log");
  const auto reopened = third->waitFor(kWindowWait);
  ASSERT_TRUE(reopened && reopened->success()) << korvanite::testing::readFile(folder / "third.log");
  EXPECT_FALSE(window("^iPad$").frame.isEmpty()) << "the first start did not show its settings";
  EXPECT_TRUE(app->isRunning());
}

}  // namespace
}  // namespace korvanite
