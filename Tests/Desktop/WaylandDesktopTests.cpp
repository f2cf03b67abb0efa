// The program on a Wayland desktop: a compositor of the test's own (Weston, see PrivateWaylandCompositor.h),
// a session bus of its own with krv-tray-host as the StatusNotifierItem watcher and host, and no X server
// the program could fall back on. The status item registers with the host, a second start shows the
// settings window, whose picture goes to build/Testing/screenshots/ for a person to look at and is checked
// for what it shows, and a quit ends the program cleanly. Every step waits for what it needs (the host's
// reading, a picture of the output that shows it, the program's end), never a fixed time.
// Skipped where Xvfb, Weston, dbus-daemon or Qt's Wayland platform is missing, and failed instead when CI
// is set.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QColor>
#include <QImage>
#include <QLibraryInfo>
#include <QRect>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Json/StrictJson.h"
#include "Sources/Korvanite/Program/Palette/Palette.h"
#include "Tests/DesktopHarness/Pictures/PictureProbe.h"
#include "Tests/DesktopHarness/Pictures/TrayHostReading.h"
#include "Tests/DesktopHarness/Programs/GrowingLog.h"
#include "Tests/DesktopHarness/Programs/ProgramEnding.h"
#include "Tests/DesktopHarness/Programs/ProgramEnvironment.h"
#include "Tests/DesktopHarness/Programs/SettledApplication.h"
#include "Tests/DesktopHarness/Programs/StartedPrograms.h"
#include "Tests/DesktopHarness/Programs/WaylandEndings.h"
#include "Tests/DesktopHarness/Servers/PrivateSessionBus.h"
#include "Tests/DesktopHarness/Servers/PrivateWaylandCompositor.h"
#include "Tests/DesktopHarness/Servers/PrivateXServer.h"
#include "Tests/Support/DisplayWorldTool.h"
#include "Tests/Support/LoggedProcess.h"
#include "Tests/Support/RequiredTools.h"
#include "Tests/Support/ScopedFileSystem.h"
#include "Tests/Support/Screenshots.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::PrivateWaylandCompositor;

const fs::path kApp = KRV_APP_DIR;
const fs::path kProgram = kApp / "Contents" / "MacOS" / "Korvanite";
const fs::path kTrayHost = fs::path(KRV_BIN_DIR) / "krv-tray-host";
const fs::path kScreenshots = testsupport::screenshotFolder();
const QSize kOutput(1280, 1024);

// Generous bounds: the program under the address sanitizer on a loaded machine starts, draws and answers
// several times slower than an optimised build. Every wait ends as soon as its condition holds.
constexpr auto kWindowWait = 60s;
// A program asked to end takes its quit path, and under the sanitizer builds checks its memory for leaks;
// it then ends within seconds, whatever the toolkit's teardown does. One that has not ended by then hangs,
// and the failure shows its threads.
constexpr auto kQuitWait = 20s;

// Qt's Wayland platform: a program asked for Wayland does not start without it.
fs::path waylandPlatform() {
  return fs::path(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString()) / "platforms" /
         "libqwayland-generic.so";
}

// The program sees no desktop portal on the private bus, so it draws in the light scheme.
const Palette kPalette =
    Palette::current(platform::ColorScheme::light, platform::ColorSchemeContrast::standard);

// The files a running program has mapped: its libraries and the modules it loaded.
std::string mappedFiles(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::ostringstream text;
  text << maps.rdbuf();
  return text.str();
}

class WaylandDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KRV_REQUIRE_TOOLS(testsupport::PrivateXServer::program, PrivateWaylandCompositor::program,
                      testsupport::PrivateSessionBus::program, waylandPlatform());
    fs::create_directories(runtime());
    ::chmod(runtime().c_str(), 0700);
    fs::create_directories(kScreenshots);
    // The world is there before the program starts, as in every desktop run.
    testsupport::runWorldTool(folder / "world", {"show"});
    compositor = std::make_unique<PrivateWaylandCompositor>(runtime(), outputSize);
    ASSERT_TRUE(compositor->running()) << compositor->error();
    bus = std::make_unique<testsupport::PrivateSessionBus>(runtime());
    ASSERT_TRUE(bus->running()) << bus->error();
    if (withTrayHost) {
      startTrayHost();
    }
  }

  // The tray host on the session bus, once it holds the watcher's name.
  void startTrayHost() {
    std::vector<std::string> arguments = hostOptions;
    arguments.push_back(hostReading().string());
    start(kTrayHost, arguments, "tray-host.log");
    ASSERT_TRUE(testsupport::trayHostReading(hostReading(), kWindowWait, testsupport::trayHostReady))
        << "the tray host did not take the watcher's name\n"
        << log("tray-host.log");
  }

  // The host's reading of the item once its menu holds the entries, each as a panel draws it.
  std::optional<platform::json::Json> hostMenu(const std::vector<std::string>& lines) {
    auto reading = testsupport::trayHostReading(hostReading(), kWindowWait, [&](const auto& reading) {
      return reading.contains("menu") && testsupport::trayHostMenuLines(reading) == lines;
    });
    EXPECT_TRUE(reading) << "the host never read the entries\n"
                         << korvanite::testing::readFile(hostReading()) << log("tray-host.log")
                         << log("app.log");
    return reading;
  }

  // A click on the entry of the host's menu with that label, as a person gives it in the panel.
  void clickInHost(const std::string& label) {
    auto click = start(kTrayHost, {"--click", label}, "click.log");
    const auto status = click->waitFor(kWindowWait);
    EXPECT_TRUE(status && status->success()) << "the click on " << label << " failed\n" << log("click.log");
  }

  // A press of the button on the item's icon in the host's bar, at a point of the screen.
  void pressInHost(const std::string& button, QPoint at) {
    auto press =
        start(kTrayHost, {"--press", button, std::to_string(at.x()), std::to_string(at.y())}, "press.log");
    const auto status = press->waitFor(kWindowWait);
    EXPECT_TRUE(status && status->success()) << "the " << button << " press failed\n" << log("press.log");
  }

  // Polls the program's log until wanted() holds of it.
  bool waitForLog(const std::function<bool(const std::string&)>& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + kWindowWait;
    while (!wanted(log("app.log"))) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  // Polls the display world until wanted() holds of it.
  bool waitForWorld(const std::function<bool(const fs::path&)>& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + kWindowWait;
    while (!wanted(folder / "world")) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  // A click of the first button at a point of the output, given to the compositor's seat. The pointer
  // arrives from a step away: xdotool waits 15 seconds for a synchronised move to a place where the pointer
  // already is.
  void clickAt(QPoint point) {
    xdotool({"mousemove", std::to_string(point.x() + 1), std::to_string(point.y()), "mousemove", "--sync",
             std::to_string(point.x()), std::to_string(point.y()), "click", "1"});
  }

  // A key (xdotool's name for it) pressed and released on the compositor's seat.
  void key(const std::string& name) { xdotool({"key", name}); }

  // The pointer back in the output's corner, where it touches no window's content.
  void restPointer() {
    const QRect corner = compositor->pointerCorner();
    xdotool({"mousemove", "--sync", std::to_string(corner.right()), std::to_string(corner.bottom())});
  }

  void xdotool(const std::vector<std::string>& arguments) {
    auto given = start("/usr/bin/xdotool", arguments, "xdotool.log", {"DISPLAY=" + compositor->xDisplay()});
    const auto status = given->waitFor(kWindowWait);
    ASSERT_TRUE(status && status->success()) << log("xdotool.log");
  }

  // Every program the test started is asked to end, the last started first, while the bus and the
  // compositor still run; the programs of this build must then end cleanly.
  void TearDown() override {
    for (const auto& failure : programs.endAll(kQuitWait)) {
      ADD_FAILURE() << failure;
    }
    bus.reset();
    compositor.reset();
  }

  fs::path runtime() const { return folder / "runtime"; }
  fs::path hostReading() const { return folder / "tray-host.json"; }
  std::string log(const std::string& name) const { return korvanite::testing::readFile(folder / name); }

  // The setup done, so that no window opens by itself.
  void settle() { testsupport::settle(folder / "config"); }

  // Starts a program on the compositor and the bus, with its error output in the log and no X server to
  // fall back on, and nothing of the desktop session the test runs in (ProgramEnvironment.h); environment
  // comes last and may replace what the test sets. The fixture keeps it, so that it sees how the program
  // ends.
  std::shared_ptr<platform::ChildProcess> start(const fs::path& program,
                                                const std::vector<std::string>& arguments,
                                                const std::string& log,
                                                const std::vector<std::string>& environment = {}) {
    std::vector<std::string> given = compositor->clientEnvironment();
    given.insert(
        given.end(),
        {"HOME=" + folder.path().string(), "XDG_CONFIG_HOME=" + (folder / "config").string(),
         "XDG_DATA_HOME=" + (folder / "data").string(), "KRV_DISPLAY_WORLD=" + (folder / "world").string()});
    given.insert(given.end(), environment.begin(), environment.end());
    std::vector<std::string> all{"-i"};
    const auto variables = testsupport::programEnvironment(bus->address(), given);
    all.insert(all.end(), variables.begin(), variables.end());
    all.push_back(program.string());
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::shared_ptr<platform::ChildProcess> process =
        testsupport::launchWithErrorLog("/usr/bin/env", folder / log, all);
    programs.keep(process, program.filename().string(), folder / log, 0);
    return process;
  }

  // The program, once its status item has registered with the host and the host has read its icon.
  std::optional<platform::json::Json> startTheProgram(const std::vector<std::string>& environment = {}) {
    app = start(kProgram, {}, "app.log", environment);
    auto item = testsupport::trayHostReading(hostReading(), kWindowWait, testsupport::readsAnItemWithItsIcon);
    EXPECT_TRUE(item) << "the status item did not register with the tray host\n"
                      << log("tray-host.log") << log("app.log");
    return item;
  }

  // A second start, which asks the running program to show its settings and ends.
  void startAgain() {
    auto second = start(kProgram, {}, "second.log");
    const auto status = second->waitFor(kWindowWait);
    ASSERT_TRUE(status) << "the second start did not end";
    EXPECT_TRUE(status->success()) << log("second.log");
  }

  // A picture of the compositor's output once check() holds on it (a window can show before it is
  // drawn), saved as name; the last one taken otherwise.
  QImage outputPicture(const std::string& name,
                       const std::function<::testing::AssertionResult(const QImage&)>& check) {
    const auto deadline = std::chrono::steady_clock::now() + kWindowWait;
    QImage picture = compositor->outputPicture();
    while (!check(picture) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(100ms);
      picture = compositor->outputPicture();
    }
    EXPECT_TRUE(picture.save(QString::fromStdString((kScreenshots / name).string()), "PNG")) << name;
    EXPECT_TRUE(check(picture)) << kScreenshots / name << "\n" << log("app.log");
    return picture;
  }

  bool withTrayHost = true;
  QSize outputSize = kOutput;
  // What the tray host is started with before its output.
  std::vector<std::string> hostOptions;
  testsupport::TemporaryFolder folder;
  std::unique_ptr<PrivateWaylandCompositor> compositor;
  std::unique_ptr<testsupport::PrivateSessionBus> bus;
  testsupport::StartedPrograms programs;
  std::shared_ptr<platform::ChildProcess> app;
};

// The settings window on the output, drawn: the palette's background in its content's margin, the surface of
// the display card between its label and its switch, text. Weston draws no title bar: the window carries
// Qt's own above its content, which therefore lies 30 pixels lower than on an X server.
::testing::AssertionResult showsTheSettings(const PrivateWaylandCompositor& compositor,
                                            const QImage& output) {
  const QRect window = compositor.drawnOnDesktop(output);
  if (window.width() < 600 || window.height() < 300) {
    return ::testing::AssertionFailure() << "no settings window: " << window.width() << " x "
                                         << window.height() << " drawn over the desktop";
  }
  const QImage picture = output.copy(window);
  for (auto result : {testsupport::notUniform(picture, 0.9),
                      testsupport::colourAt(picture, {8, picture.height() / 2}, kPalette.background),
                      testsupport::colourAt(picture, {500, 130}, kPalette.surface),
                      testsupport::hasTextPixels(picture, picture.rect(), kPalette.text, 200)}) {
    if (!result) {
      return result;
    }
  }
  return ::testing::AssertionSuccess();
}

// Only the desktop's colour: no window is shown.
::testing::AssertionResult showsNoWindow(const PrivateWaylandCompositor& compositor, const QImage& output) {
  if (output.isNull()) {
    return ::testing::AssertionFailure() << "no picture of the output";
  }
  const QRect drawn = compositor.drawnOnDesktop(output);
  if (!drawn.isEmpty()) {
    return ::testing::AssertionFailure() << drawn.width() << " x " << drawn.height() << " drawn at ("
                                         << drawn.x() << ", " << drawn.y() << ")";
  }
  return ::testing::AssertionSuccess();
}

// The status item registers with the host on the bus, which gets the name of the icon's symbolic form (in
// the user's icon theme, where the host looks names up) and the bitmaps at 22 and 44 pixels; the program
// runs on Qt's Wayland platform, with no X connection of its own.
TEST_F(WaylandDesktopTest, TheStatusItemRegistersWithTheHostByNameAndBitmaps) {
  settle();
  const auto item = startTheProgram();
  ASSERT_TRUE(item);
  const std::string name = (*item)["iconName"].get<std::string>();
  EXPECT_EQ(name, KRV_APP_IDENTIFIER "-symbolic");
  EXPECT_EQ(log("data/icons/hicolor/scalable/apps/" + name + ".svg"),
            korvanite::testing::readFile(kApp / "Contents/Resources/MenuBarIcon-symbolic.svg"));
  std::vector<int> widths;
  for (const auto& pixmap : (*item)["pixmaps"]) {
    const int width = pixmap["width"].get<int>();
    widths.push_back(width);
    // The filled display alone covers a fifth of the picture.
    EXPECT_GE(pixmap["opaque"].get<int>(), width * width / 5) << width;
  }
  EXPECT_EQ(widths, (std::vector<int>{22, 44}));

  const std::string mapped = mappedFiles(app->pid());
  EXPECT_NE(mapped.find("libQt6WaylandClient"), std::string::npos) << "not on Qt's Wayland platform";
  EXPECT_EQ(mapped.find("libQt6XcbQpa"), std::string::npos) << "Qt's X platform is loaded";
}

// A second start shows the settings window with its content; a quit then ends the program cleanly, and
// the window is gone from the output.
TEST_F(WaylandDesktopTest, ASecondStartShowsTheSettingsAndAQuitEndsTheProgramCleanly) {
  settle();
  ASSERT_TRUE(startTheProgram());
  startAgain();
  outputPicture("wayland-settings-window.png",
                [&](const QImage& output) { return showsTheSettings(*compositor, output); });

  // The session's quit: the program's own quit path, as the menu's quit entry takes.
  app->sendTerminate();
  const auto status = app->waitFor(kQuitWait);
  EXPECT_TRUE(testsupport::endedCleanly(status, log("app.log")))
      << (status ? std::string() : testsupport::threadStacksOf(app->pid()));
  outputPicture("wayland-after-quit.png",
                [&](const QImage& output) { return showsNoWindow(*compositor, output); });
}

// The windows carry the name of the application's desktop entry as their app id, by which the shell finds
// the entry's name and icon for them. Qt's Wayland client logs every request it makes when WAYLAND_DEBUG
// is set.
TEST_F(WaylandDesktopTest, TheSettingsWindowsAppIdIsTheDesktopEntrysName) {
  settle();
  ASSERT_TRUE(startTheProgram({"WAYLAND_DEBUG=1"}));
  startAgain();
  outputPicture("wayland-settings-app-id.png",
                [&](const QImage& output) { return showsTheSettings(*compositor, output); });
  // Every app id the program gave, from its lines "xdg_toplevel@N.set_app_id("…")".
  const std::string requests = log("app.log");
  const std::string request = "set_app_id(\"";
  std::set<std::string> appIds;
  for (auto at = requests.find(request); at != std::string::npos; at = requests.find(request, at + 1)) {
    const auto begin = at + request.size();
    appIds.insert(requests.substr(begin, requests.find('"', begin) - begin));
  }
  EXPECT_EQ(appIds, std::set<std::string>{KRV_APP_IDENTIFIER});
}

const std::vector<std::string> kHostMenuOff{"iPad Display [off]", "Off (disabled)", "Settings…",
                                            "Quit Korvanite"};
const std::vector<std::string> kEnglish{"LANGUAGE=en", "LANG=en_US.UTF-8"};

// The host draws the status menu from the entries the item exports (the item is a menu, so a left click
// shows it too); its "Settings…" opens the settings window with its content.
TEST_F(WaylandDesktopTest, TheHostDrawsTheExportedMenuWhoseSettingsEntryOpensTheSettings) {
  settle();
  ASSERT_TRUE(startTheProgram(kEnglish));
  const auto reading = hostMenu(kHostMenuOff);
  ASSERT_TRUE(reading);
  EXPECT_TRUE((*reading)["itemIsMenu"].get<bool>());
  EXPECT_EQ((*reading)["menuPath"].get<std::string>(), "/MenuBar");
  outputPicture("wayland-before-settings.png",
                [&](const QImage& output) { return showsNoWindow(*compositor, output); });

  clickInHost("Settings…");
  outputPicture("wayland-settings-from-host.png",
                [&](const QImage& output) { return showsTheSettings(*compositor, output); });
}

// The switch entry turns the display on, and its check mark and status follow; "Quit Korvanite" ends the
// program with the arrangement given back.
TEST_F(WaylandDesktopTest, TheSwitchEntryTurnsTheDisplayOnAndTheQuitEntryRestoresTheArrangement) {
  settle();
  const auto original = testsupport::worldDisplays(folder / "world");
  ASSERT_TRUE(startTheProgram(kEnglish));
  ASSERT_TRUE(hostMenu(kHostMenuOff));

  clickInHost("iPad Display");
  EXPECT_TRUE(waitForWorld([](const fs::path& world) {
    const auto virtuals = testsupport::worldDisplaysOfKind(world, "virtual");
    const auto physical = testsupport::worldDisplaysOfKind(world, "physical");
    return virtuals.size() == 1 && std::all_of(physical.begin(), physical.end(), [&](const auto& display) {
             return display["mirror"] == virtuals.front()["id"];
           });
  })) << "the display did not come on\n"
      << log("app.log");
  EXPECT_TRUE(hostMenu({"iPad Display [on]", "On (disabled)", "Settings…", "Quit Korvanite"}));

  clickInHost("Quit Korvanite");
  const auto status = app->waitFor(kQuitWait);
  EXPECT_TRUE(testsupport::endedCleanly(status, log("app.log")))
      << (status ? std::string() : testsupport::threadStacksOf(app->pid()));
  EXPECT_TRUE(waitForWorld(
      [](const fs::path& world) { return testsupport::worldDisplaysOfKind(world, "virtual").empty(); }));
  EXPECT_EQ(testsupport::worldDisplays(folder / "world"), original);
}

// A Wayland desktop whose panel shows no status items: no watcher on the session bus.
class WaylandNoTrayTest : public WaylandDesktopTest {
 protected:
  WaylandNoTrayTest() { withTrayHost = false; }
};

// The program shows itself in the native-control window, whose line says that the desktop shows no
// status icons; a host that comes later gets the status item with its menu, and the window goes.
TEST_F(WaylandNoTrayTest, TheNativeControlWindowShowsAndAHostThatComesLaterGetsTheStatusItem) {
  settle();
  app = start(kProgram, {}, "app.log", kEnglish);
  outputPicture("wayland-no-tray-native-control-window.png", [&](const QImage& output) {
    const QRect window = compositor->drawnOnDesktop(output);
    if (window.width() < 200 || window.height() < 100) {
      return ::testing::AssertionFailure()
             << "no window: " << window.width() << " x " << window.height() << " drawn over the desktop";
    }
    // The button and the line below it, on the window's background (below Qt's own title bar).
    const QImage shown = output.copy(window);
    for (auto result : {testsupport::colourAt(shown, {8, shown.height() - 8}, kPalette.background, 5),
                        testsupport::hasTextPixels(shown, shown.rect(), kPalette.text, 150)}) {
      if (!result) {
        return result;
      }
    }
    return ::testing::AssertionSuccess();
  });

  startTrayHost();
  EXPECT_TRUE(hostMenu(kHostMenuOff));
  outputPicture("wayland-no-tray-after-host.png",
                [&](const QImage& output) { return showsNoWindow(*compositor, output); });
}

// The ids in the program's lines "<interface>@N.<request>(new id <made>@M, <arguments>", as WAYLAND_DEBUG
// logs every request: for each, N and the rest of the line after the new id.
std::vector<std::pair<std::string, std::string>> requests(const std::string& log,
                                                          const std::string& interface,
                                                          const std::string& request) {
  std::vector<std::pair<std::string, std::string>> found;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find(" -> " + interface + "@");
    const auto call = line.find("." + request + "(");
    if (at == std::string::npos || call == std::string::npos || call < at) {
      continue;
    }
    const auto id = at + 4 + interface.size() + 1;
    found.emplace_back(line.substr(id, call - id), line.substr(call + request.size() + 2));
  }
  return found;
}

// For each popup the program made, in its log's order (WAYLAND_DEBUG), whether its parent is the surface of
// the top-level window it made last before it.
std::vector<bool> popupsOfTheLastWindow(const std::string& log) {
  std::vector<bool> popups;
  std::string lastToplevel;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const auto toplevel = requests(line, "xdg_surface", "get_toplevel");
    if (!toplevel.empty()) {
      lastToplevel = toplevel.front().first;
    }
    const auto popup = requests(line, "xdg_surface", "get_popup");
    if (!popup.empty()) {
      popups.push_back(!lastToplevel.empty() &&
                       popup.front().second.find(", xdg_surface@" + lastToplevel + ",") != std::string::npos);
    }
  }
  return popups;
}

// The status menu open as a popup of the native-control window, relative to the window's top left corner:
// where the compositor placed it, and the lines of its entries below the switch row ("Settings…" and "Quit
// Korvanite"), each a band across the menu. The rows are as high as the desktop's font makes them, so the
// entries are found in the picture, not taken as fixed points.
struct OpenMenu {
  QRect frame;
  QRect settings;
  QRect quit;
};

// The open menu in a picture of the output with the window's top left corner at window: none until the
// compositor has placed a popup of the program and the picture shows two lines of text in it. The last line
// "xdg_popup@N.configure(x, y, width, height)" of the program's log (WAYLAND_DEBUG) places the popup
// relative to its parent's window geometry, which Qt gives from the corner of the window it draws, title bar
// and all.
std::optional<OpenMenu> openMenuIn(const QImage& output, const std::string& log, QPoint window) {
  std::optional<QRect> frame;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const auto popup = line.find("xdg_popup@");
    const auto configure = line.find(".configure(", popup);
    if (popup == std::string::npos || configure == std::string::npos ||
        line.find(" -> ") != std::string::npos) {
      continue;
    }
    std::istringstream numbers(line.substr(configure + 11));
    int x = 0, y = 0, width = 0, height = 0;
    char comma = 0;
    if (numbers >> x >> comma >> y >> comma >> width >> comma >> height) {
      frame = QRect(x, y, width, height);
    }
  }
  if (!frame) {
    return std::nullopt;
  }
  // Inside the menu's frame, whose line is no text. The popup is placed before it is drawn: until then the
  // place shows the window beneath, with texts of its own, and not the menu's surface.
  const QRect inside = frame->translated(window).adjusted(1, 1, -1, -1);
  if (!testsupport::coveredBy(output, inside, kPalette.surface, 0.3, 1.0)) {
    return std::nullopt;
  }
  const auto texts = testsupport::textLines(output, inside, kPalette.text);
  if (texts.size() < 2) {
    return std::nullopt;
  }
  return OpenMenu{*frame, texts[texts.size() - 2].translated(-window), texts.back().translated(-window)};
}

// Whether the compositor gave the keyboard last to the program's top-level window of that index, in the
// order the program made them (its WAYLAND_DEBUG log).
bool keyboardIsOnToplevel(const std::string& log, std::size_t index) {
  std::map<std::string, std::string> surfaceOf;
  std::vector<std::string> toplevels;
  std::string entered;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    for (const auto& [id, rest] : requests(line, "xdg_wm_base", "get_xdg_surface")) {
      // get_xdg_surface(new id xdg_surface@X, wl_surface@S)
      const auto made = rest.find("xdg_surface@");
      const auto surface = rest.find("wl_surface@");
      if (made != std::string::npos && surface != std::string::npos) {
        surfaceOf[rest.substr(made + 12, rest.find(',', made) - made - 12)] =
            rest.substr(surface + 11, rest.find(')', surface) - surface - 11);
      }
    }
    for (const auto& toplevel : requests(line, "xdg_surface", "get_toplevel")) {
      toplevels.push_back(toplevel.first);
    }
    // wl_keyboard@K.enter(serial, wl_surface@S, keys)
    const auto enter = line.find(".enter(");
    if (line.find("wl_keyboard@") != std::string::npos && enter != std::string::npos) {
      const auto surface = line.find("wl_surface@", enter);
      if (surface != std::string::npos) {
        entered = line.substr(surface + 11, line.find(',', surface) - surface - 11);
      }
    }
  }
  return index < toplevels.size() && !entered.empty() && surfaceOf[toplevels[index]] == entered;
}

// How many times a line of the log holds the text.
std::size_t linesCounted(const std::string& log, const std::string& text) {
  std::istringstream lines(log);
  std::size_t count = 0;
  for (std::string line; std::getline(lines, line);) {
    count += line.find(text) != std::string::npos ? 1 : 0;
  }
  return count;
}

// The window's button opens the status menu as a popup of that window, below the button: never as a window
// of its own that the compositor places anywhere. The menu takes the keys and the pointer as under X: Down
// highlights the switch row, Return on it turns the display on, Escape closes the menu, and a click on the
// button or elsewhere in the window closes it without pressing what lies below. No entry is highlighted
// when the menu opens, also after an entry was chosen.
TEST_F(WaylandNoTrayTest, TheWindowsButtonOpensTheMenuBelowItWhichTakesTheKeysAndClosesOnAClickInTheWindow) {
  KRV_REQUIRE_TOOLS("/usr/bin/xdotool");
  settle();
  std::vector<std::string> environment = kEnglish;
  environment.push_back("WAYLAND_DEBUG=1");
  app = start(kProgram, {}, "app.log", environment);
  const QColor highlight = kPalette.filledAccent();
  QRect window;
  // Qt's own title bar above the content is 30 pixels high.
  const QImage beforeTheMenu = outputPicture("wayland-no-tray-before-menu.png", [&](const QImage& output) {
    window = compositor->drawnOnDesktop(output);
    if (window.width() < 300 || window.height() < 200) {
      return ::testing::AssertionFailure() << "no window: " << window.width() << " x " << window.height();
    }
    return testsupport::hasTextPixels(output, {window.left(), window.top() + 30, 300, 40}, kPalette.text, 40);
  });
  // The button sits 20 points from the content's top leading corner; the window's empty bottom right.
  const QPoint button = window.topLeft() + QPoint(40, 30 + 30);
  const QPoint emptyPlace = window.bottomRight() - QPoint(20, 20);
  // The menu as its first opening shows it; the text of its last entry tells whether it is open.
  std::optional<OpenMenu> menu;
  const auto menuOpen = [&](const QImage& output) {
    if (!menu) {
      menu = openMenuIn(output, log("app.log"), window.topLeft());
    }
    return menu ? testsupport::hasTextPixels(output, menu->quit.translated(window.topLeft()), kPalette.text,
                                             30)
                : ::testing::AssertionFailure() << "no menu with two lines of text below its switch row";
  };
  const auto menuClosed = [&](const QImage& output) {
    const auto text =
        testsupport::hasTextPixels(output, menu->quit.translated(window.topLeft()), kPalette.text, 1);
    return text ? ::testing::AssertionFailure() << "the menu is open" : ::testing::AssertionSuccess();
  };
  // The menu's left edge from its top to its last entry, left of every text and far from the switch: the
  // highlight's colour shows there only while an entry is highlighted, the row's in its upper part, above
  // the settings entry.
  const auto menuEdge = [&] {
    return QRect(menu->frame.left() + 1, menu->frame.top() + 2, 4,
                 menu->quit.bottom() - menu->frame.top() - 2)
        .translated(window.topLeft());
  };
  const auto rowEdge = [&] {
    return QRect(menu->frame.left() + 1, menu->frame.top() + 2, 4,
                 (menu->settings.top() - menu->frame.top()) / 2)
        .translated(window.topLeft());
  };
  const auto openedWithoutHighlight = [&](const QImage& output) {
    const auto open = menuOpen(output);
    return open ? testsupport::coveredBy(output, menuEdge(), highlight, 0, 0.02) : open;
  };
  const auto rowHighlighted = [&](const QImage& output) {
    return testsupport::coveredBy(output, rowEdge(), highlight, 0.9, 1);
  };

  clickAt(button);
  outputPicture("wayland-no-tray-menu.png", openedWithoutHighlight);
  ASSERT_TRUE(menu) << "the menu never showed its entries\n" << log("app.log");
  // Where the menu's last entry shows, the window has no text of its own: text there is the menu's.
  EXPECT_FALSE(
      testsupport::hasTextPixels(beforeTheMenu, menu->quit.translated(window.topLeft()), kPalette.text, 1))
      << "the window shows text where the menu's last entry shows";
  key("Down");
  outputPicture("wayland-no-tray-menu-down.png", rowHighlighted);
  key("Return");
  EXPECT_TRUE(waitForWorld([](const fs::path& world) {
    return testsupport::worldDisplaysOfKind(world, "virtual").size() == 1;
  })) << "Return on the switch row did not turn the display on\n"
      << log("app.log");
  // Switched on, the program shows its settings in front, over the window; Ctrl+W closes them again.
  outputPicture("wayland-no-tray-menu-chosen.png", [&](const QImage& output) {
    const QRect drawn = compositor->drawnOnDesktop(output);
    if (log("app.log").find("Window painted: settings") == std::string::npos || drawn == window) {
      return ::testing::AssertionFailure() << "no settings window";
    }
    return testsupport::hasTextPixels(output, drawn, kPalette.text, 200);
  });
  EXPECT_TRUE(waitForLog([](const std::string& log) { return keyboardIsOnToplevel(log, 1); }))
      << "the settings never got the keyboard";
  key("ctrl+w");
  outputPicture("wayland-no-tray-menu-settings-closed.png", [&](const QImage& output) {
    const QRect drawn = compositor->drawnOnDesktop(output);
    return drawn != window ? ::testing::AssertionFailure() << "the settings window is still there"
                           : menuClosed(output);
  });

  clickAt(button);
  outputPicture("wayland-no-tray-menu-after-choice.png", openedWithoutHighlight);
  key("Escape");
  outputPicture("wayland-no-tray-menu-escape.png", menuClosed);

  // A click on the button, then one elsewhere in the window, each closes the menu the button opened; only
  // the next click opens it again.
  for (const QPoint& place : {button, emptyPlace}) {
    SCOPED_TRACE(place == button ? "a click on the button" : "a click elsewhere in the window");
    clickAt(button);
    outputPicture("wayland-no-tray-menu-before-click.png", openedWithoutHighlight);
    const std::size_t opened = linesCounted(log("app.log"), ".get_popup(");
    clickAt(place);
    outputPicture("wayland-no-tray-menu-clicked.png", menuClosed);
    clickAt(button);
    outputPicture("wayland-no-tray-menu-after-click.png", menuOpen);
    EXPECT_EQ(linesCounted(log("app.log"), ".get_popup("), opened + 1) << "the closing click opened it again";
    key("Escape");
    outputPicture("wayland-no-tray-menu-closed-again.png", menuClosed);
  }

  // Every menu a popup of the window, not of the settings; a plain popup, which the compositor gives no keys
  // of its own.
  const std::string requestsLog = log("app.log");
  const auto toplevels = requests(requestsLog, "xdg_surface", "get_toplevel");
  ASSERT_EQ(toplevels.size(), 2u) << "the window and the settings";
  const auto popups = requests(requestsLog, "xdg_surface", "get_popup");
  EXPECT_EQ(popups.size(), 6u);
  for (const auto& popup : popups) {
    EXPECT_NE(popup.second.find(", xdg_surface@" + toplevels.front().first + ","), std::string::npos)
        << popup.second;
  }
  EXPECT_TRUE(requests(requestsLog, "xdg_popup", "grab").empty()) << "a grab, whose keys some compositors "
                                                                     "never give to the popup";
}

// An output lower than the settings' content: Weston draws no title bars, so the window carries Qt's own.
class WaylandLowOutputTest : public WaylandDesktopTest {
 protected:
  WaylandLowOutputTest() { outputSize = QSize(1280, 560); }
};

// The heights of every window geometry the program gave, from its lines
// "xdg_surface@N.set_window_geometry(x, y, width, height)" (WAYLAND_DEBUG).
std::vector<int> windowGeometryHeights(const std::string& log) {
  std::vector<int> heights;
  for (const auto& [surface, rest] : requests(log, "xdg_surface", "set_window_geometry")) {
    std::istringstream numbers(rest);
    int x = 0, y = 0, width = 0, height = 0;
    char comma = 0;
    if (numbers >> x >> comma >> y >> comma >> width >> comma >> height) {
      heights.push_back(height);
    }
  }
  return heights;
}

// The settings window, title bar and all, stays within an output lower than its content, and its flags ask
// for no maximise: the maximise button of Qt's title bar, which Qt 6.4 draws whatever the flags say, leaves
// it as it was, its picture beside the desktop's colour.
TEST_F(WaylandLowOutputTest, TheSettingsWindowFitsTheOutputAndDoesNotStayMaximised) {
  KRV_REQUIRE_TOOLS("/usr/bin/xdotool");
  settle();
  ASSERT_TRUE(startTheProgram({"WAYLAND_DEBUG=1"}));
  startAgain();
  QRect window;
  outputPicture("wayland-low-output-settings.png", [&](const QImage& output) {
    window = compositor->drawnOnDesktop(output);
    if (window.width() < 600 || window.height() < 300) {
      return ::testing::AssertionFailure() << "no settings window: " << window.width() << " x "
                                           << window.height() << " drawn over the desktop";
    }
    // Qt's title bar on top, the window's background below it at the left edge of the content.
    return testsupport::colourAt(output, window.topLeft() + QPoint(8, 30 + window.height() / 2),
                                 kPalette.background);
  });
  const std::vector<int> heights = windowGeometryHeights(log("app.log"));
  ASSERT_FALSE(heights.empty()) << "no window geometry in the log";
  EXPECT_LE(*std::max_element(heights.begin(), heights.end()), outputSize.height())
      << "a frame higher than the output";
  EXPECT_EQ(heights.back(), window.height()) << "the window's frame is not what the output shows";

  // Qt's maximise button: 18 pixels wide, the second from the right, 8 and 5 pixels from the close button
  // and the edge, in the middle of the 30 pixels of the title bar.
  const QPoint maximise = window.topLeft() + QPoint(window.width() - 8 - 18 - 5 - 9, 15);
  auto click = start("/usr/bin/xdotool",
                     {"mousemove", "--sync", std::to_string(maximise.x()), std::to_string(maximise.y()),
                      "click", "1", "mousemove", std::to_string(compositor->pointerCorner().right()),
                      std::to_string(compositor->pointerCorner().bottom())},
                     "xdotool.log", {"DISPLAY=" + compositor->xDisplay()});
  const auto clicked = click->waitFor(kWindowWait);
  ASSERT_TRUE(clicked && clicked->success()) << log("xdotool.log");
  const auto deadline = std::chrono::steady_clock::now() + kWindowWait;
  while (requests(log("app.log"), "xdg_toplevel", "unset_maximized").empty() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(requests(log("app.log"), "xdg_toplevel", "set_maximized").size(), 1u)
      << "the click did not reach the maximise button";
  EXPECT_FALSE(requests(log("app.log"), "xdg_toplevel", "unset_maximized").empty()) << "it stayed maximised";
  outputPicture("wayland-low-output-settings-after-maximise.png", [&](const QImage& output) {
    const QRect shown = compositor->drawnOnDesktop(output);
    if (shown.size() != window.size()) {
      return ::testing::AssertionFailure() << shown.width() << " x " << shown.height() << " drawn, not "
                                           << window.width() << " x " << window.height();
    }
    // Beside the window, on whichever side has room.
    const int beside = shown.left() >= 20 ? shown.left() - 20 : shown.right() + 20;
    return testsupport::colourAt(output, {beside, output.height() / 2},
                                 PrivateWaylandCompositor::desktopColour);
  });
}

// A bar that draws no menus, as Debian 12's swaybar (sway 1.7) is: it reads the item's Menu once and never
// its entries, and answers every press on an item that is a menu with ContextMenu(x, y).
class WaylandBarWithoutMenusTest : public WaylandDesktopTest {
 protected:
  WaylandBarWithoutMenusTest() { hostOptions = {"--without-menus"}; }
};

// Where part shows in picture, pixel for pixel: the top left corner of the first place; none when it shows
// nowhere.
std::optional<QPoint> findIn(const QImage& picture, const QImage& part) {
  for (int y = 0; y + part.height() <= picture.height(); ++y) {
    for (int x = 0; x + part.width() <= picture.width(); ++x) {
      bool same = true;
      for (int py = 0; same && py < part.height(); ++py) {
        for (int px = 0; same && px < part.width(); ++px) {
          same = picture.pixel(x + px, y + py) == part.pixel(px, py);
        }
      }
      if (same) {
        return QPoint(x, y);
      }
    }
  }
  return std::nullopt;
}

// A press on the icon brings the menu to the person: the native-control window opens, in front, with the
// status menu open below its button as a popup of the window, whose entries take the pointer. Pressed
// again while the settings window lies over it, the same window comes to the front with the menu open
// again, and Escape closes it.
TEST_F(WaylandBarWithoutMenusTest, APressOnTheIconBringsTheNativeControlWindowWithTheMenuOpenBelowItsButton) {
  KRV_REQUIRE_TOOLS("/usr/bin/xdotool");
  settle();
  std::vector<std::string> environment = kEnglish;
  environment.push_back("WAYLAND_DEBUG=1");
  const auto item = startTheProgram(environment);
  ASSERT_TRUE(item);
  EXPECT_TRUE((*item)["itemIsMenu"].get<bool>());
  EXPECT_EQ((*item)["menuPath"].get<std::string>(), "/MenuBar");
  EXPECT_FALSE(item->contains("menu")) << "the host read the menu's entries";
  outputPicture("wayland-bar-without-menus-before.png",
                [&](const QImage& output) { return showsNoWindow(*compositor, output); });

  // Qt's own title bar above the content is 30 pixels high.
  const auto buttonAndTitle = [](QPoint window) { return QRect(window, QSize(300, 70)); };
  // The content's top with the button, which no other window shows: the window's rounded corners take the
  // colour of what lies behind them.
  const QRect button(8, 34, 290, 44);
  pressInHost("left", {1200, 10});
  QRect window;
  std::optional<OpenMenu> menu;
  const QImage withMenu = outputPicture("wayland-bar-without-menus-menu.png", [&](const QImage& output) {
    window = compositor->drawnOnDesktop(output);
    if (window.width() < 300 || window.height() < 200) {
      return ::testing::AssertionFailure() << "no window: " << window.width() << " x " << window.height();
    }
    const auto title =
        testsupport::hasTextPixels(output, buttonAndTitle(window.topLeft()), kPalette.text, 40);
    if (!title) {
      return title;
    }
    menu = openMenuIn(output, log("app.log"), window.topLeft());
    return menu ? testsupport::hasTextPixels(output, menu->quit.translated(window.topLeft()), kPalette.text,
                                             30)
                : ::testing::AssertionFailure() << "no menu with two lines of text below its switch row";
  });
  ASSERT_TRUE(menu) << "the menu never showed its entries";
  // The window with its open menu, as it looks in front of every other.
  const QImage shown = withMenu.copy(window);

  // The menu's entries take the pointer: "Settings…" opens the settings, which take the front.
  clickAt(window.topLeft() + menu->settings.center());
  restPointer();
  outputPicture("wayland-bar-without-menus-settings.png", [&](const QImage& output) {
    return log("app.log").find("Window painted: settings") == std::string::npos
               ? ::testing::AssertionFailure() << "no settings window"
               : testsupport::hasTextPixels(output, compositor->drawnOnDesktop(output), kPalette.text, 200);
  });

  pressInHost("right", {1200, 10});
  QPoint again;
  outputPicture("wayland-bar-without-menus-menu-again.png", [&](const QImage& output) {
    const auto found = findIn(output, shown.copy(button));
    if (!found) {
      return ::testing::AssertionFailure() << "the native-control window is not in front";
    }
    again = *found - button.topLeft();
    return testsupport::hasTextPixels(output, menu->quit.translated(again), kPalette.text, 30);
  });

  const std::string requestsLog = log("app.log");
  EXPECT_EQ(popupsOfTheLastWindow(requestsLog), (std::vector<bool>{true, true}))
      << "each menu a popup of the window shown last";
  EXPECT_TRUE(requests(requestsLog, "xdg_popup", "grab").empty())
      << "a grab, which needs the serial of a press the program never had";

  // The window's keys reach the menu.
  key("Escape");
  outputPicture("wayland-bar-without-menus-escape.png", [&](const QImage& output) {
    const auto text = testsupport::hasTextPixels(output, menu->quit.translated(again), kPalette.text, 1);
    return text ? ::testing::AssertionFailure() << "the menu stayed open" : ::testing::AssertionSuccess();
  });
}

// Keys and clicks given to the compositor's seat through the X server it draws on (XTest), at once: xdotool
// takes milliseconds to start, in which the compositor may take a frame that is in flight. Keys are evdev's
// codes, which Weston's X11 backend takes from X's less 8.
class SeatInput {
 public:
  static constexpr std::uint8_t escape = 1, tab = 15, w = 17, leftControl = 29;

  explicit SeatInput(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {}
  ~SeatInput() { xcb_disconnect(connection_); }
  SeatInput(const SeatInput&) = delete;
  SeatInput& operator=(const SeatInput&) = delete;

  bool connected() const { return xcb_connection_has_error(connection_) == 0; }

  // The keys pressed in order and released the other way round: {leftControl, w} is Ctrl+W.
  void press(const std::vector<std::uint8_t>& keys) {
    for (const std::uint8_t key : keys) {
      fake(XCB_KEY_PRESS, static_cast<std::uint8_t>(key + 8));
    }
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
      fake(XCB_KEY_RELEASE, static_cast<std::uint8_t>(*key + 8));
    }
    sync();
  }

  // A click of the first button there, the pointer coming from a step away: Weston sees only moves.
  void click(QPoint at) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    for (const QPoint& point : {at + QPoint(1, 0), at}) {
      xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root,
                          static_cast<std::int16_t>(point.x()), static_cast<std::int16_t>(point.y()), 0);
      sync();
    }
    fake(XCB_BUTTON_PRESS, 1);
    fake(XCB_BUTTON_RELEASE, 1);
    sync();
  }

 private:
  void fake(std::uint8_t type, std::uint8_t detail) {
    xcb_test_fake_input(connection_, type, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
  // Once the server has taken what was sent.
  void sync() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }

  xcb_connection_t* connection_;
};

// A compositor that stands still around each ending of a window: stopped (SIGSTOP) while the window has a
// frame in flight, as the program's own protocol log (WAYLAND_DEBUG) shows, and let go on (SIGCONT) 150 to
// 250 ms later. Qt's Wayland client handles the frame's callback on a thread of its own, which a window gone
// meanwhile can leave on freed memory; Qt takes the window for not shown 100 ms into the wait, but the
// callback still comes. Every ending the log shows is counted, those of the quit too.
class FrameEndingsTest : public WaylandDesktopTest {
 protected:
  using Kind = testsupport::WaylandEndings::Kind;

  // Endings of each kind a test asks for.
  static constexpr int kEndings = 5;

  // The program with its protocol log, which the test reads as the program writes it.
  void startLogging(const std::vector<std::string>& environment = {}) {
    std::vector<std::string> given = environment;
    given.push_back("WAYLAND_DEBUG=1");
    app = start(kProgram, {}, "app.log", given);
    protocol.emplace(folder / "app.log");
  }

  void readLog() {
    for (const std::string& line : protocol->newLines()) {
      endings.readLine(line);
      // "wl_keyboard@N.key(serial, time, key, 1)": a key the program was handed, pressed.
      if (line.find(" wl_keyboard@") != std::string::npos && line.find(".key(") != std::string::npos &&
          line.ends_with(", 1)")) {
        ++keysHandedOver;
      }
    }
  }

  // Reads the log every pause until condition holds of what it says so far, at most for the time given.
  bool readUntil(const std::function<bool()>& condition, std::chrono::steady_clock::duration limit,
                 std::chrono::steady_clock::duration pause) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      readLog();
      if (condition()) {
        return true;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      std::this_thread::sleep_for(pause);
    }
  }

  // Reads the log as fast as it grows until condition holds of it, at most for the time given.
  bool readAtOnceUntil(const std::function<bool()>& condition, std::chrono::steady_clock::duration limit) {
    return readUntil(condition, limit, 100us);
  }

  // Whether the newest window of the kind has a frame in flight.
  bool frameInFlight(Kind kind) const {
    const auto newest = endings.newest(kind);
    return newest && endings.framePending(*newest);
  }

  // Once the newest window of the kind has a frame in flight (or the wait is over), which draw may have made
  // it draw: first runs before, then stops the compositor, runs meanwhile, and lets the compositor go on
  // 150 to 250 ms after it stopped.
  void endAround(Kind kind, const std::function<void()>& draw, const std::function<void()>& before,
                 const std::function<void()>& meanwhile) {
    if (draw) {
      draw();
    }
    stopsWithAFrameInFlight += readAtOnceUntil([&] { return frameInFlight(kind); }, 10s) ? 1 : 0;
    if (before) {
      before();
    }
    const pid_t weston = compositor->process().pid();
    ASSERT_EQ(::kill(weston, SIGSTOP), 0);
    const auto stopped = std::chrono::steady_clock::now();
    // Goes on whatever happens meanwhile.
    const std::shared_ptr<void> goOn(nullptr, [weston](void*) { ::kill(weston, SIGCONT); });
    if (meanwhile) {
      meanwhile();
    }
    std::this_thread::sleep_until(stopped + std::chrono::milliseconds(stopLength(random)));
  }

  // The keys pressed on the seat, and once the program was handed their presses: the ending, which the
  // compositor no longer takes part in, comes as the compositor stops.
  std::function<void()> pressedAndHandedOver(std::vector<std::uint8_t> keys) {
    return [this, keys] {
      const int before = keysHandedOver;
      seat->press(keys);
      EXPECT_TRUE(readAtOnceUntil([&] { return keysHandedOver >= before + static_cast<int>(keys.size()); },
                                  kWindowWait))
          << "the program was not handed the keys";
    };
  }

  // Reads the log until condition holds of what it says so far.
  bool readUntil(const std::function<bool()>& condition) { return readUntil(condition, kWindowWait, 20ms); }

  std::size_t ended(Kind kind) const { return endings.tally(kind).endings; }

  // The program asked to end; it ends with status 0, and its whole log is read.
  void quit() {
    app->sendTerminate();
    const auto status = app->waitFor(kQuitWait);
    EXPECT_TRUE(testsupport::endedCleanly(status, log("app.log")))
        << (status ? std::string() : testsupport::threadStacksOf(app->pid()));
    readLog();
  }

  // No ending of the kind went while a frame of the window could still come; at least that many ended.
  ::testing::AssertionResult noneWentWithAFrameInFlight(Kind kind, std::size_t atLeast) const {
    std::ostringstream pending;
    for (const auto& ending : endings.endings()) {
      if (ending.kind == kind && ending.framePending) {
        pending << " line " << ending.line << " (wl_surface@" << ending.surface << ")";
      }
    }
    const auto tally = endings.tally(kind);
    if (tally.framePending > 0) {
      return ::testing::AssertionFailure() << tally.framePending << " of " << tally.endings
                                           << " went while a frame could still come, at" << pending.str();
    }
    if (tally.endings < atLeast) {
      return ::testing::AssertionFailure() << "only " << tally.endings << " endings";
    }
    return ::testing::AssertionSuccess() << tally.endings << " endings";
  }

  // The program's log, read as it grows.
  std::optional<testsupport::GrowingLog> protocol;
  testsupport::WaylandEndings endings;
  int keysHandedOver = 0;
  int stopsWithAFrameInFlight = 0;
  std::optional<SeatInput> seat;
  std::mt19937 random{std::random_device()()};
  std::uniform_int_distribution<int> stopLength{150, 250};
};

// Each second start shows the setup assistant anew and throws the one before away. Asked for while the
// compositor stands still (the second start on Qt's offscreen platform reaches the program through its
// socket alone), the window thrown away goes only once its last frame's callback came.
TEST_F(FrameEndingsTest, ASetupAssistantThrownAwayGoesOnlyOnceItsLastFrameIsPast) {
  startLogging();
  ASSERT_TRUE(readUntil([&] { return linesCounted(log("app.log"), "Window painted: setup") >= 1; }))
      << log("app.log");
  for (int round = 0; round < kEndings; ++round) {
    SCOPED_TRACE("ending " + std::to_string(round + 1));
    const std::size_t before = ended(Kind::toplevel);
    const std::size_t painted = linesCounted(log("app.log"), "Window painted: setup");
    std::shared_ptr<platform::ChildProcess> second;
    ASSERT_NO_FATAL_FAILURE(endAround(Kind::toplevel, nullptr, nullptr, [&] {
      second = start(kProgram, {}, "second.log", {"QT_QPA_PLATFORM=offscreen"});
    }));
    const auto status = second->waitFor(kWindowWait);
    ASSERT_TRUE(status && status->success()) << log("second.log");
    ASSERT_TRUE(readUntil([&] {
      return ended(Kind::toplevel) > before &&
             linesCounted(log("app.log"), "Window painted: setup") > painted;
    })) << "the setup assistant was not shown anew\n"
        << log("app.log");
  }
  quit();
  EXPECT_TRUE(noneWentWithAFrameInFlight(Kind::toplevel, kEndings));
  EXPECT_GT(stopsWithAFrameInFlight, 0) << "the compositor never stopped with a frame in flight";
}

class FrameEndingsWithoutTrayTest : public FrameEndingsTest {
 protected:
  FrameEndingsWithoutTrayTest() { withTrayHost = false; }
};

// In the native-control window, the status menu opened by the button and closed by Escape, and the settings
// shown by a second start and closed by Ctrl+W: the key pressed while the menu's first frame, or the frame
// Tab draws in the settings, is in flight, and the compositor stopped as the program is handed it. No
// window goes while its frame could still come.
TEST_F(FrameEndingsWithoutTrayTest, TheStatusMenuAndTheSettingsGoOnlyOnceTheirLastFrameIsPast) {
  settle();
  seat.emplace(compositor->xDisplay());
  ASSERT_TRUE(seat->connected());
  startLogging(kEnglish);
  QRect window;
  outputPicture("wayland-frame-endings-window.png", [&](const QImage& output) {
    window = compositor->drawnOnDesktop(output);
    if (window.width() < 300 || window.height() < 200) {
      return ::testing::AssertionFailure() << "no window: " << window.width() << " x " << window.height();
    }
    return testsupport::hasTextPixels(output, {window.left(), window.top() + 30, 300, 40}, kPalette.text, 40);
  });
  ASSERT_GE(window.width(), 300);
  // The button sits 20 points from the content's top leading corner, below Qt's title bar of 30 pixels.
  const QPoint button = window.topLeft() + QPoint(40, 30 + 30);
  for (int round = 0; round < kEndings; ++round) {
    SCOPED_TRACE("menu " + std::to_string(round + 1));
    const std::size_t before = ended(Kind::popup);
    ASSERT_NO_FATAL_FAILURE(endAround(
        Kind::popup, [&] { seat->click(button); }, pressedAndHandedOver({SeatInput::escape}), nullptr));
    ASSERT_TRUE(readUntil([&] { return ended(Kind::popup) > before; })) << "the menu did not close";
  }
  for (int round = 0; round < kEndings; ++round) {
    SCOPED_TRACE("settings " + std::to_string(round + 1));
    const std::size_t before = ended(Kind::toplevel);
    const std::size_t painted = linesCounted(log("app.log"), "Window painted: settings");
    startAgain();
    // The settings are the program's next top-level window: Ctrl+W closes the window that has the keyboard.
    ASSERT_TRUE(readUntil([&] {
      const std::string text = log("app.log");
      return linesCounted(text, "Window painted: settings") > painted &&
             keyboardIsOnToplevel(text, static_cast<std::size_t>(round) + 1);
    })) << "the settings did not get the keyboard";
    ASSERT_NO_FATAL_FAILURE(endAround(
        Kind::toplevel, [&] { seat->press({SeatInput::tab}); },
        pressedAndHandedOver({SeatInput::leftControl, SeatInput::w}), nullptr));
    ASSERT_TRUE(readUntil([&] { return ended(Kind::toplevel) > before; })) << "the settings did not close";
  }
  quit();
  EXPECT_TRUE(noneWentWithAFrameInFlight(Kind::popup, kEndings));
  EXPECT_TRUE(noneWentWithAFrameInFlight(Kind::toplevel, kEndings));
  EXPECT_GT(stopsWithAFrameInFlight, 0) << "the compositor never stopped with a frame in flight";
}

}  // namespace
}  // namespace korvanite
