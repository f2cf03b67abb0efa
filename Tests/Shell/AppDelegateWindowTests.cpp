// The delegate with its real windows: what opens first once launching has finished, when the window
// module is loaded, what a module that cannot be loaded leaves working, and how a change of the screens
// reaches a visible settings window.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QScreen>
#include <QtTest/QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Sources/Korvanite/Program/Shell/AppDelegate.h"
#include "Tests/Shell/WindowTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite {
namespace {

using testing::settle;

class AppDelegateWindowsTest : public testing::WindowStage {
 protected:
  void TearDown() override {
    if (delegate) {
      // The model and its windows belong to the delegate.
      delegate.reset();
      settle();
      backend->abandonOpenCalls();
    }
    WindowStage::TearDown();
  }

  // Launching has finished; the launch step waits for the display controller's start. The windows come
  // from the module linked into the test, unless a test gives another loader.
  void launching(std::vector<std::string> arguments = {"k"}) {
    if (!windowModule) {
      windowModule = std::make_shared<WindowModuleLoader>(linkedModule);
    }
    delegate = std::make_unique<AppDelegate>(std::move(model), std::move(arguments), std::filesystem::path(),
                                             ui.engineUi(), windowModule, statusTray);
    delegate->applicationDidFinishLaunching();
    settleWindows();
  }
  void launched(std::vector<std::string> arguments = {"k"}) {
    launching(std::move(arguments));
    answer("initialize");
    settleWindows();
  }

  AppWindows* shown() const { return dynamic_cast<AppWindows*>(delegate->windows()); }

  AppWindowsFactory linkedModule;
  std::shared_ptr<WindowModuleLoader> windowModule;
  // The desktop's X11 tray; one that is there unless a test gives another.
  AppDelegate::StatusTrayMaker statusTray = testing::presentTray;
  std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateWindowsTest, TheFirstWindowOpensOnceTheLifecycleHasStartedAndTheOpenersAreTheDelegates) {
  build(false);
  launching();
  ASSERT_TRUE(delegate->menuBarController());
  EXPECT_FALSE(delegate->windows()) << "not before the lifecycle has started";
  EXPECT_EQ(windowModule->loadAttempts(), 0);
  EXPECT_FALSE(delegate->firstWindow().has_value());

  answer("initialize");
  settleWindows();
  EXPECT_EQ(delegate->firstWindow(), FirstWindow::setup);
  EXPECT_TRUE(windowModule->isLoaded()) << "the setup assistant loads the module at once";
  ASSERT_TRUE(shown() && shown()->setupWindow());
  EXPECT_TRUE(shown()->setupWindow()->isVisible());
  EXPECT_TRUE(testing::ModelStage::windows.empty()) << "the stage's openers were replaced";

  delegate->model().openSettingsWindow();
  settleWindows();
  ASSERT_TRUE(shown()->settingsWindow());
  EXPECT_TRUE(shown()->settingsWindow()->isVisible());
  EXPECT_EQ(windowModule->loadAttempts(), 1);
}

TEST_F(AppDelegateWindowsTest, ACompletedSetupStartsWithoutTheWindowModuleAndTheFirstWindowLoadsItOnce) {
  build();
  launched();
  ASSERT_EQ(delegate->firstWindow(), FirstWindow::none);
  EXPECT_EQ(windowModule->loadAttempts(), 0) << "no window, no module";
  EXPECT_FALSE(delegate->windows());

  delegate->menuBarController()->openSettings();
  settleWindows();
  EXPECT_TRUE(windowModule->isLoaded());
  ASSERT_TRUE(shown() && shown()->settingsWindow());
  QQuickWindow* settings = shown()->settingsWindow();
  EXPECT_TRUE(settings->isVisible());

  // Later windows come from the same module and the same windows.
  settings->close();
  delegate->menuBarController()->openSettings();
  delegate->model().reopenApplication();
  settleWindows();
  EXPECT_EQ(windowModule->loadAttempts(), 1);
  EXPECT_EQ(shown()->settingsWindow(), settings);
  EXPECT_TRUE(settings->isVisible());
  EXPECT_FALSE(delegate->menuBarController()->windowsUnavailableItem().isVisible());
}

// Where the desktop shows no status item, the native-control window opens as the program starts, before
// its lifecycle has, and says so; once a tray embeds the item the window goes, and it comes back with the
// tray's end. The status item is then placed in the tray, and the window's button opens the same menu.
TEST_F(AppDelegateWindowsTest, WithoutATrayTheNativeControlWindowStandsInForTheStatusItemUntilOneComes) {
  testing::TestTray* tray = nullptr;
  statusTray = [&tray] {
    auto made = std::make_unique<testing::TestTray>(false);
    tray = made.get();
    return made;
  };
  build();
  launching();
  MenuBarController& menu = *delegate->menuBarController();
  EXPECT_EQ(menu.place(), StatusItemPlace::nowhere);
  ASSERT_TRUE(shown() && shown()->previewWindow()) << "nothing shows the program";
  QQuickWindow* control = shown()->previewWindow();
  EXPECT_TRUE(control->isVisible());
  EXPECT_EQ(control->title().toStdString(),
            "Korvanite · " + delegate->model().copy().text("nativeControl.title"));
  QQuickItem* line = WindowStage::item(control, "noStatusIconsLine");
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->isVisible());

  answer("initialize");
  settleWindows();
  EXPECT_EQ(delegate->firstWindow(), FirstWindow::none);

  tray->setPresent(true);
  settleWindows();
  EXPECT_EQ(menu.place(), StatusItemPlace::embedded);
  ASSERT_TRUE(menu.embeddedItem());
  EXPECT_FALSE(control->isVisible()) << "the window stayed beside the status item";

  tray->setPresent(false);
  settleWindows();
  EXPECT_EQ(menu.place(), StatusItemPlace::nowhere);
  EXPECT_FALSE(menu.embeddedItem());
  EXPECT_TRUE(control->isVisible());
  EXPECT_EQ(shown()->previewWindow(), control);
}

// The menu on the screen is a sign that a window may be asked for next: the module, the QML engine, the
// windows' compiled component and their fonts are got ready in idle time. No window is built until one is
// asked for: it would only hold memory.
TEST_F(AppDelegateWindowsTest, TheMenuOnTheScreenGetsTheWindowsReadyWithoutBuildingOne) {
  build();
  launched();
  MenuBarController& menu = *delegate->menuBarController();
  ASSERT_EQ(windowModule->loadAttempts(), 0);
  menu.menu().popup(QPoint(100, 100));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown() && shown()->isPrepared(); }, 20000));
  ASSERT_TRUE(shown()->windowComponent());
  EXPECT_TRUE(shown()->windowComponent()->isReady());
  EXPECT_FALSE(shown()->settingsWindow());
  EXPECT_FALSE(shown()->setupWindow());
  EXPECT_TRUE(menu.menu().isVisible());
  menu.menu().hide();

  delegate->model().openSettingsWindow();
  settleWindows();
  ASSERT_TRUE(shown()->settingsWindow());
  EXPECT_TRUE(shown()->settingsWindow()->isVisible());
  EXPECT_EQ(windowModule->loadAttempts(), 1);
}

// A window asked for while its component is still being compiled on the loader thread finishes that
// compilation where it stands and opens at once; getting ready then goes on and ends without compiling or
// building anything again.
TEST_F(AppDelegateWindowsTest, ASettingsWindowAskedForWhileItsComponentCompilesOpensAtOnceFromThatComponent) {
  build();
  AppWindows& windows = open();
  int continued = 0;
  const auto next = [&continued] { ++continued; };
  ASSERT_TRUE(windows.prepare(next)) << "the engine";
  settleWindows();
  ASSERT_EQ(continued, 1);
  ASSERT_TRUE(windows.prepare(next)) << "the component, begun";
  const QQmlComponent* compiling = windows.windowComponent();
  ASSERT_TRUE(compiling);
  ASSERT_TRUE(compiling->isLoading()) << "compiled on the loader thread, not while the menu waits";

  windows.openSettings();
  ASSERT_TRUE(windows.settingsWindow()) << "opened in the same turn, without waiting for the loader";
  EXPECT_TRUE(windows.settingsWindow()->isVisible());
  EXPECT_EQ(windows.windowComponent(), compiling);
  EXPECT_TRUE(compiling->isReady());
  EXPECT_EQ(continued, 1) << "getting ready goes on later, never inside the request";

  settleWindows();
  EXPECT_EQ(continued, 2) << "the finished compilation lets getting ready go on";
  QQuickWindow* opened = windows.settingsWindow();
  while (windows.prepare(next)) {
  }
  EXPECT_TRUE(windows.isPrepared());
  EXPECT_EQ(windows.windowComponent(), compiling);
  EXPECT_EQ(windows.settingsWindow(), opened);
}

// Getting ready is no request for a window: a module that cannot be loaded is told of only once a
// window is asked for, and it is not tried again then.
TEST_F(AppDelegateWindowsTest, AModuleThatCannotBeLoadedForTheMenuIsToldOfOnlyWhenAWindowIsAskedFor) {
  const testsupport::TemporaryFolder folder;
  testsupport::LogCapture log;
  windowModule = std::make_shared<WindowModuleLoader>(folder / "Contents/PlugIns/KorvaniteWindows.so", log);
  build();
  launched();
  MenuBarController& menu = *delegate->menuBarController();
  menu.menu().popup(QPoint(100, 100));
  ASSERT_TRUE(QTest::qWaitFor([&] { return windowModule->loadAttempts() == 1; }, 20000));
  settleWindows();
  EXPECT_FALSE(menu.windowsUnavailableItem().isVisible());
  EXPECT_EQ(log.messages("windows").size(), 1u);
  menu.menu().hide();

  menu.openSettings();
  settleWindows();
  EXPECT_TRUE(menu.windowsUnavailableItem().isVisible());
  EXPECT_EQ(windowModule->loadAttempts(), 1);
  EXPECT_EQ(log.messages("windows").size(), 1u) << "the reason is told once";
}

// A damaged application folder: the log says why once, the menu says that the windows cannot be opened,
// and the display switch goes on working, the iPad display on included.
TEST_F(AppDelegateWindowsTest, AWindowModuleThatCannotBeLoadedLeavesTheMenuAndTheDisplaySwitchWorking) {
  const testsupport::TemporaryFolder folder;
  testsupport::LogCapture log;
  windowModule = std::make_shared<WindowModuleLoader>(folder / "Contents/PlugIns/KorvaniteWindows.so", log);
  build();
  launched();
  MenuBarController& menu = *delegate->menuBarController();
  EXPECT_FALSE(menu.windowsUnavailableItem().isVisible());

  menu.openSettings();
  settleWindows();
  EXPECT_FALSE(delegate->windows());
  EXPECT_TRUE(menu.windowsUnavailableItem().isVisible());
  EXPECT_FALSE(menu.windowsUnavailableItem().isEnabled()) << "a notice, not an entry to choose";
  EXPECT_EQ(menu.windowsUnavailableItem().text().toStdString(),
            "The windows cannot be opened because Korvanite is damaged. Install Korvanite again.");
  EXPECT_TRUE(menu.menu().isVisible()) << "the menu opens to show it";
  menu.menu().hide();

  // Switching on asks for the settings window too; the display comes on all the same.
  menu.toggleDisplay();
  settleWindows();
  backend->answerVerified("activate");
  settleWindows();
  EXPECT_TRUE(delegate->model().displayIsOn());
  menu.toggleDisplay();
  settleWindows();
  answer("stop");
  settleWindows();
  EXPECT_FALSE(delegate->model().displayIsOn());

  EXPECT_EQ(windowModule->loadAttempts(), 1);
  const auto lines = log.messages("windows");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("The window module cannot be loaded from " +
                               (folder / "Contents/PlugIns/KorvaniteWindows.so").string() + ": ",
                           0),
            0u)
      << lines[0];
  EXPECT_EQ(log.entries()[0].level, platform::LogLevel::error);
}

TEST_F(AppDelegateWindowsTest, AScreenThatChangesBringsAVisibleSettingsWindowBackInside) {
  struct Case {
    const char* name;
    void (*change)(QScreen&);
    bool hidden;
    bool terminated;
    bool fitted;
  };
  const Case cases[] = {
      {"usable area",
       [](QScreen& screen) { emit screen.availableGeometryChanged(screen.availableGeometry()); }, false,
       false, true},
      {"size", [](QScreen& screen) { emit screen.geometryChanged(screen.geometry()); }, false, false, true},
      {"a screen that came", [](QScreen& screen) { emit qGuiApp->screenAdded(&screen); }, false, false, true},
      {"hidden window",
       [](QScreen& screen) { emit screen.availableGeometryChanged(screen.availableGeometry()); }, true, false,
       false},
      {"after termination",
       [](QScreen& screen) { emit screen.availableGeometryChanged(screen.availableGeometry()); }, false, true,
       false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    if (delegate) {
      delegate.reset();
      settle();
      backend->abandonOpenCalls();
    }
    build();
    launched();
    ASSERT_EQ(delegate->firstWindow(), FirstWindow::none);
    delegate->model().openSettingsWindow();
    settleWindows();
    QQuickWindow* settings = shown() ? shown()->settingsWindow() : nullptr;
    ASSERT_TRUE(settings && settings->isVisible());
    QScreen* screen = settings->screen();
    ASSERT_TRUE(screen);
    const QRect usable = screen->availableGeometry();
    // Half of it hangs over the bottom right corner, as after the screen became smaller.
    settings->setGeometry(usable.right() - 300, usable.bottom() - 300, 640, 640);
    if (row.hidden) {
      settings->hide();
    }
    if (row.terminated) {
      delegate->applicationWillTerminate();
    }
    settleWindows();
    const QRect before = settings->frameGeometry();

    row.change(*screen);
    settleWindows();
    if (row.fitted) {
      EXPECT_TRUE(usable.contains(settings->frameGeometry()))
          << "now at " << settings->frameGeometry().x() << "," << settings->frameGeometry().y();
    } else {
      EXPECT_EQ(settings->frameGeometry(), before);
    }
  }
}

}  // namespace
}  // namespace korvanite
