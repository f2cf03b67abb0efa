// The delegate with its real windows: what opens first once launching has finished, and how a change of
// the screens reaches a visible settings window.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Sources/Korvanite/App/AppDelegate.h"
#include "Tests/Shell/WindowTestSupport.h"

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

  // Launching has finished; the launch step waits for the display controller's start.
  void launching(std::vector<std::string> arguments = {"k"}) {
    delegate = std::make_unique<AppDelegate>(std::move(model), std::move(arguments), std::filesystem::path(),
                                             ui.engineUi());
    delegate->applicationDidFinishLaunching();
    settleWindows();
  }
  void launched(std::vector<std::string> arguments = {"k"}) {
    launching(std::move(arguments));
    answer("initialize");
    settleWindows();
  }

  std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateWindowsTest, TheFirstWindowOpensOnceTheLifecycleHasStartedAndTheOpenersAreTheDelegates) {
  build(false);
  launching();
  ASSERT_TRUE(delegate->menuBarController());
  EXPECT_FALSE(delegate->windows().setupWindow()) << "not before the lifecycle has started";
  EXPECT_FALSE(delegate->firstWindow().has_value());

  answer("initialize");
  settleWindows();
  EXPECT_EQ(delegate->firstWindow(), FirstWindow::setup);
  ASSERT_TRUE(delegate->windows().setupWindow());
  EXPECT_TRUE(delegate->windows().setupWindow()->isVisible());
  EXPECT_TRUE(testing::ModelStage::windows.empty()) << "the stage's openers were replaced";

  delegate->model().openSettingsWindow();
  settleWindows();
  ASSERT_TRUE(delegate->windows().settingsWindow());
  EXPECT_TRUE(delegate->windows().settingsWindow()->isVisible());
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
    QQuickWindow* settings = delegate->windows().settingsWindow();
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
