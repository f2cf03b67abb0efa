// The windows around the pages: the appearance they follow, the native-control window with its menu
// launcher, the interface-preview window, and the picture of the preview's page area.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QKeySequence>
#include <QMenu>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWidgetAction>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/UiEnvironment/UiEnvironment.h"
#include "Platform/WindowSystem/ClosingAtRest.h"
#include "Sources/Korvanite/WindowModule/App/AppWindows.h"
#include "Sources/Korvanite/WindowModule/App/PreviewCapture.h"
#include "Tests/Design/QuickScene.h"
#include "Tests/Shell/WindowTestSupport.h"
#include "Tests/Support/FrameWaits.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite {
namespace {

namespace fs = std::filesystem;
using platform::AppearanceChoice;

class WindowsTest : public testing::WindowStage {
 protected:
  // A menu as wide as the status menu, whose switch row keeps its width in every language.
  WindowsTest() {
    auto* row = new QWidgetAction(&menu);
    auto* widget = new QWidget;
    widget->setFixedSize(264, 60);
    row->setDefaultWidget(widget);
    menu.addAction(row);
    menu.addAction(QStringLiteral("Settings…"));
    menu.addAction(QStringLiteral("Quit"));
  }

  static void click(QQuickItem* button) {
    ASSERT_TRUE(button);
    QMetaObject::invokeMethod(button, "clicked");
    settleWindows();
  }

  QMenu menu;
};

// The width a frame needs for the whole title where Qt draws the title bar (Weston, GNOME): Qt centres the
// title, in the application's font at 14 pixels, over the frame and cuts it 77 pixels from the right edge,
// where its three buttons begin; the frame's edges are 3 pixels each.
int contentWidthForTitle(const QString& title) {
  QFont font = QGuiApplication::font();
  font.setPixelSize(14);
  return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(title))) + 2 * 77 - 2 * 3;
}

TEST_F(WindowsTest, WindowsFollowTheAppearanceSettingAndDropAForcedSchemeForTheDesktop) {
  auto& environment = ui.environment();
  model->setAppearance(AppAppearance::dark);
  settleWindows();
  EXPECT_EQ(environment.appearanceChoice(), AppearanceChoice::system) << "no window, nothing applied";

  open().openSettings();
  settleWindows();
  QQuickWindow* window = windows->settingsWindow();
  ASSERT_TRUE(window);
  EXPECT_EQ(environment.appearanceChoice(), AppearanceChoice::dark) << "applied on entering the window";
  const QColor dark = window->color();

  struct Step {
    AppAppearance setting;
    AppearanceChoice applied;
  };
  for (const Step& step : {Step{AppAppearance::light, AppearanceChoice::light},
                           Step{AppAppearance::system, AppearanceChoice::system},
                           Step{AppAppearance::dark, AppearanceChoice::dark}}) {
    model->setAppearance(step.setting);
    settleWindows();
    EXPECT_EQ(environment.appearanceChoice(), step.applied) << rawValue(step.setting);
  }
  EXPECT_EQ(window->color(), dark);
  model->setAppearance(AppAppearance::light);
  settleWindows();
  EXPECT_NE(window->color(), dark) << "the window's colours follow";
}

TEST_F(WindowsTest, TheNativeControlWindowOpensTheStatusMenuBelowItsButton) {
  open().openNativeControl(nullptr, false);
  EXPECT_FALSE(windows->previewWindow()) << "no menu, no window";

  windows->openNativeControl(&menu, false);
  settleWindows();
  QQuickWindow* window = windows->previewWindow();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->title(), "Korvanite · Displaysteuerung");
  EXPECT_EQ(window->height(), 200);
  EXPECT_EQ(window->width(), std::max(340, contentWidthForTitle(window->title())));
  EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "fixed to its content";

  QQuickItem* button = item(window, "openMenuButton");
  ASSERT_TRUE(button);
  EXPECT_EQ(button->position(), QPointF(20, 20));
  click(button);
  EXPECT_TRUE(menu.isVisible());
  EXPECT_EQ(menu.pos(), button->mapToGlobal(QPointF(0, button->height() + 4)).toPoint());
  menu.hide();
}

// Asked for the status menu (a tray host's request where only a window can open the menu), the
// native-control window shows with the menu open below its button, as a popup of the window; asked again,
// the same window shows it again. The window is asked for by itself: it stays when the status item shows.
TEST_F(WindowsTest, AskedForTheStatusMenuTheNativeControlWindowShowsItBelowItsButton) {
  open().openStatusMenu(nullptr);
  settleWindows();
  EXPECT_FALSE(windows->previewWindow()) << "no menu, no window";

  windows->setStatusItemShown(false);
  windows->openNativeControl(&menu, true);
  settleWindows();
  QQuickWindow* window = windows->previewWindow();
  ASSERT_TRUE(window);
  for (const char* opening :
       {"the window in place of the status item", "the window open", "the window closed"}) {
    SCOPED_TRACE(opening);
    windows->openStatusMenu(&menu);
    settleWindows();
    EXPECT_EQ(windows->previewWindow(), window) << "not made anew";
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(menu.isVisible());
    QQuickItem* button = item(window, "openMenuButton");
    ASSERT_TRUE(button);
    EXPECT_EQ(menu.pos(), button->mapToGlobal(QPointF(0, button->height() + 4)).toPoint());
    ASSERT_TRUE(menu.windowHandle());
    EXPECT_EQ(menu.windowHandle()->transientParent(), window);
    menu.hide();
    if (std::string(opening) == "the window open") {
      window->close();
      settleWindows();
      ASSERT_FALSE(window->isVisible());
    }
  }
  windows->setStatusItemShown(true);
  settleWindows();
  EXPECT_TRUE(window->isVisible()) << "the window the menu was asked for went when the item showed";
}

// Opened in place of the status item, the native-control window says below its button that the desktop
// shows no status icons, and closes once the item shows, to open again when it goes. Asked for by itself
// as well, the window stays when the item shows, and only its line goes.
TEST_F(WindowsTest, TheNativeControlWindowInPlaceOfTheStatusItemSaysSoAndGoesWhenTheItemShows) {
  open().setStatusItemShown(false);
  windows->openNativeControl(&menu, true);
  settleWindows();
  QQuickWindow* window = windows->previewWindow();
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());
  QQuickItem* line = item(window, "noStatusIconsLine");
  QQuickItem* button = item(window, "openMenuButton");
  ASSERT_TRUE(line && button);
  EXPECT_TRUE(line->isVisible());
  EXPECT_EQ(line->property("text").toString().toStdString(),
            model->copy().text("nativeControl.noStatusIcons"));
  // Below the button, inside the window's fixed frame.
  EXPECT_GT(line->mapToScene(QPointF()).y(), button->mapToScene(QPointF(0, button->height())).y());
  EXPECT_LE(line->mapToScene(QPointF(0, line->height())).y(), window->height());
  EXPECT_EQ(window->size(), QSize(340, 200));

  windows->setStatusItemShown(true);
  settleWindows();
  EXPECT_FALSE(window->isVisible()) << "the window stayed once the item showed";

  windows->setStatusItemShown(false);
  windows->openNativeControl(&menu, true);
  settleWindows();
  EXPECT_EQ(windows->previewWindow(), window) << "the window is shown again, not made anew";
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(line->isVisible());

  windows->openNativeControl(&menu, false);
  windows->setStatusItemShown(true);
  settleWindows();
  EXPECT_TRUE(window->isVisible()) << "the window asked for by itself went";
  EXPECT_FALSE(line->isVisible());
}

// Opened because the desktop shows no status item, as every user without a tray sees it, or because a panel
// that draws no menus asked for the program's, the window is titled in the interface's language and follows
// a change of it. Asked for by the launch argument, before or after, it has the argument's fixed title in
// either language.
TEST_F(WindowsTest, TheNativeControlWindowIsTitledInTheLanguageUnlessTheLaunchArgumentAskedForIt) {
  struct Case {
    const char* what;
    // How the window is asked for, in order: 'i' in place of the status item, 'a' by the argument, 'p' by a
    // panel that asks for the menu.
    const char* openings;
    // The title in English, then in German, then in English again.
    std::vector<const char*> titles;
  };
  const std::vector<const char*> inTheLanguage{"Korvanite · Display Control", "Korvanite · Displaysteuerung",
                                               "Korvanite · Display Control"};
  const std::vector<const char*> fixed{"Korvanite · Displaysteuerung", "Korvanite · Displaysteuerung",
                                       "Korvanite · Displaysteuerung"};
  const Case cases[] = {
      {"in place of the status item", "i", inTheLanguage},
      {"by the argument", "a", fixed},
      {"by the argument, then in place of the status item", "ai", fixed},
      {"in place of the status item, then by the argument", "ia", fixed},
      {"by a panel that draws no menus", "p", inTheLanguage},
      {"in place of the status item, then by a panel", "ip", inTheLanguage},
      {"by a panel, then by the argument", "pa", fixed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model->setLanguage(AppLanguage::localized("en"));
    open().setStatusItemShown(false);
    for (const char* opening = c.openings; *opening; ++opening) {
      if (*opening == 'p') {
        windows->openStatusMenu(&menu);
      } else {
        windows->openNativeControl(&menu, *opening == 'i');
      }
    }
    settleWindows();
    QQuickWindow* window = windows->previewWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->isVisible());
    std::vector<std::string> titles;
    for (const char* language : {"en", "de", "en"}) {
      model->setLanguage(AppLanguage::localized(language));
      settleWindows();
      titles.push_back(window->title().toStdString());
    }
    EXPECT_EQ(titles, std::vector<std::string>(c.titles.begin(), c.titles.end()));
    menu.hide();
    windows.reset();
    settleWindows();
  }
}

// In every language the program ships, and with the launch argument's fixed title, the window is wide enough
// for its whole title under a title bar that Qt draws itself, and the line that says the desktop shows no
// status icons lies within the menu that opens over it, inside the window.
TEST_F(WindowsTest, TheNativeControlWindowFitsItsTitleAndItsLineLiesUnderTheOpenMenu) {
  for (const char* language : {"en", "de"}) {
    for (const bool byArgument : {false, true}) {
      SCOPED_TRACE(std::string(language) + (byArgument ? ", by the launch argument" : ""));
      model->setLanguage(AppLanguage::localized(language));
      open().setStatusItemShown(false);
      windows->openNativeControl(&menu, !byArgument);
      settleWindows();
      QQuickWindow* window = windows->previewWindow();
      ASSERT_TRUE(window);
      EXPECT_GE(window->width(), contentWidthForTitle(window->title())) << window->title().toStdString();
      EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "fixed to its content";

      QQuickItem* line = item(window, "noStatusIconsLine");
      QQuickItem* button = item(window, "openMenuButton");
      ASSERT_TRUE(line && button);
      ASSERT_TRUE(line->isVisible());
      EXPECT_EQ(line->property("text").toString().toStdString(),
                model->copy().text("nativeControl.noStatusIcons"));
      click(button);
      ASSERT_TRUE(menu.isVisible());
      settleWindows();
      const QRectF shown(line->mapToGlobal(QPointF()), QSizeF(line->width(), line->height()));
      const QRectF lettered(shown.topLeft(), QSizeF(line->property("contentWidth").toReal(), line->height()));
      const QRect opened = menu.geometry();
      EXPECT_GE(lettered.left(), opened.left());
      EXPECT_LE(lettered.right(), opened.x() + opened.width()) << "the line sticks out beside the menu";
      EXPECT_LE(line->mapToScene(QPointF(0, line->height())).y(), window->height()) << "cut by the window";
      EXPECT_LE(line->mapToScene(QPointF(line->width(), 0)).x(), window->width());
      menu.hide();
      windows.reset();
      settleWindows();
    }
  }
}

TEST_F(WindowsTest, ThePreviewWindowShowsThePageTheModelNames) {
  uiPreview = true;
  build();
  open().openPreview(nullptr);
  EXPECT_FALSE(windows->previewWindow()) << "no menu, no window";

  windows->openPreview(&menu);
  settleWindows();
  QQuickWindow* window = windows->previewWindow();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->title(), "Korvanite");
  EXPECT_GE(window->minimumWidth(), 760);
  EXPECT_FALSE(item(window, "openMenuButton")) << "the setup page first";
  QQuickItem* name = item(window, "publicName");
  ASSERT_TRUE(name) << "the setup assistant is the first page";
  EXPECT_EQ(name->property("text").toString(), "Korvanite") << "the assistant reads the model";

  click(item(window, "page-popover"));
  EXPECT_EQ(model->previewPage(), "popover");
  click(item(window, "openMenuButton"));
  EXPECT_TRUE(menu.isVisible()) << "the menu page opens the status menu";
  menu.hide();

  // The settings open as the preview's page; the error button comes back to the menu page.
  windows->openSettings();
  settleWindows();
  EXPECT_EQ(model->previewPage(), "settings");
  EXPECT_FALSE(windows->settingsWindow());
  EXPECT_FALSE(item(window, "openMenuButton"));
  click(item(window, "simulateError"));
  EXPECT_EQ(model->previewPage(), "popover");
  EXPECT_TRUE(item(window, "openMenuButton"));
}

TEST_F(WindowsTest, ThePreviewArgumentGivesTheSettingsTheirOwnWindow) {
  uiPreview = true;
  build();
  open({"k", "--preview-window=settings"}).openPreview(&menu);
  windows->openSettings();
  settleWindows();
  EXPECT_TRUE(windows->settingsWindow());
  EXPECT_EQ(model->previewPage(), "setup");
}

// Counts the close events a window receives: the close button's request and QWindow::close() alike.
class CloseEvents : public QObject {
 public:
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Close) {
      ++count;
    }
    return false;
  }
};

// The platform's Close shortcut (Ctrl+W among its keys) closes each window as its close button does: the
// window hides after saying it closes, and the application keeps it (the setup assistant's own finish
// closes its window the same way).
TEST_F(WindowsTest, TheCloseShortcutClosesEachWindowAsItsCloseButtonDoes) {
  const QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
  ASSERT_TRUE(keys.contains(QKeySequence(Qt::CTRL | Qt::Key_W))) << "the platform closes with other keys";
  struct Case {
    const char* name;
    std::function<QQuickWindow*()> open;
  };
  const std::vector<Case> cases = {
      {"settings",
       [this] {
         windows->openSettings();
         return windows->settingsWindow();
       }},
      {"setup",
       [this] {
         windows->openSetup();
         return windows->setupWindow();
       }},
      {"preview",
       [this] {
         windows->openPreview(&menu);
         return windows->previewWindow();
       }},
      {"native control",
       [this] {
         windows->openNativeControl(&menu, false);
         return windows->previewWindow();
       }},
  };
  open();
  for (const Case& c : cases) {
    for (const QKeySequence& key : keys) {
      SCOPED_TRACE(std::string(c.name) + " " + key.toString().toStdString());
      QQuickWindow* window = c.open();
      settleWindows();
      ASSERT_TRUE(window);
      ASSERT_TRUE(window->isVisible());
      ASSERT_TRUE(QTest::qWaitForWindowActive(window));
      CloseEvents closings;
      window->installEventFilter(&closings);
      QTest::keySequence(window, key);
      settleWindows();
      window->removeEventFilter(&closings);
      EXPECT_FALSE(window->isVisible());
      EXPECT_EQ(closings.count, 1);
    }
  }
}

// The windows where the ending of a shown window waits until its last frame was taken, as on Wayland: each
// window the application closes, hides or replaces stays until then, and one it shows again meanwhile stays.
class HeldWindowsTest : public WindowsTest {
 protected:
  HeldWindowsTest() {
    closing.emplace(std::chrono::seconds(5), [this](QWindow& window, std::chrono::milliseconds limit) {
      return frameWaits.wait(window, limit);
    });
  }
  // A window thrown away goes before the engine that made it.
  void TearDown() override {
    closing.reset();
    WindowsTest::TearDown();
  }

  static bool turnUntil(const std::function<bool()>& done) { return QTest::qWaitFor(done, 5000); }

  // The waits for frames the hold asks for as a native window goes; each is answered at once.
  testsupport::FrameWaits frameWaits;
  std::optional<platform::ClosingAtRest> closing;
};

TEST_F(HeldWindowsTest, AReplacedWindowGoesOnlyOnceItsLastFrameWasTaken) {
  struct Case {
    const char* name;
    std::function<void()> first;
    std::function<void()> replacing;
    std::function<QQuickWindow*()> window;
  };
  const std::vector<Case> cases = {
      {"the setup window, opened again", [this] { windows->openSetup(); }, [this] { windows->openSetup(); },
       [this] { return windows->setupWindow(); }},
      {"the preview window, by the native-control window", [this] { windows->openPreview(&menu); },
       [this] { windows->openNativeControl(&menu, false); }, [this] { return windows->previewWindow(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open();
    c.first();
    QQuickWindow* first = c.window();
    ASSERT_TRUE(first);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    const QPointer<QQuickWindow> replaced(first);
    // Ends what it follows with the case.
    QObject scope;
    bool hiddenBeforeDeleted = false;
    QObject::connect(first, &QWindow::visibleChanged, &scope,
                     [&](bool visible) { hiddenBeforeDeleted = !visible; });

    c.replacing();
    ASSERT_TRUE(c.window());
    EXPECT_NE(c.window(), first) << "not replaced";
    EXPECT_TRUE(replaced) << "deleted before its last frame was taken";
    EXPECT_TRUE(replaced && replaced->isVisible());
    EXPECT_TRUE(turnUntil([&] { return !replaced; })) << "never deleted";
    EXPECT_TRUE(hiddenBeforeDeleted) << "deleted without being closed";
    windows.reset();
  }
}

// Asked for the status menu while it is open behind another window, the native-control window is hidden
// to be shown anew, which brings it to the front: hidden once its last frame was taken, and then shown with
// the menu open.
TEST_F(HeldWindowsTest, TheNativeControlWindowAskedForTheStatusMenuHidesOnlyOnceItsLastFrameWasTaken) {
  open().openNativeControl(&menu, false);
  QQuickWindow* window = windows->previewWindow();
  ASSERT_TRUE(window);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  windows->openSettings();
  ASSERT_TRUE(QTest::qWaitForWindowActive(windows->settingsWindow()));
  ASSERT_FALSE(window->isActive());
  QObject scope;
  std::vector<bool> shown;
  QObject::connect(window, &QWindow::visibleChanged, &scope, [&](bool visible) { shown.push_back(visible); });

  windows->openStatusMenu(&menu);
  EXPECT_TRUE(shown.empty()) << "hidden before its last frame was taken";
  ASSERT_TRUE(turnUntil([&] { return menu.isVisible(); })) << "the menu never opened";
  EXPECT_EQ(shown, (std::vector<bool>{false, true}));
  EXPECT_EQ(windows->previewWindow(), window);
  menu.hide();
}

// The status item shows, which closes the native-control window that stood in its place, and goes again
// while that close waits for the window's last frame: the window stays, and closes again (as it waits) once
// the item shows again.
TEST_F(HeldWindowsTest, TheNativeControlWindowShownAgainWhileItClosesStays) {
  open().setStatusItemShown(false);
  windows->openNativeControl(&menu, true);
  QQuickWindow* window = windows->previewWindow();
  ASSERT_TRUE(window);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  QObject scope;
  bool closed = false;
  QObject::connect(window, &QWindow::visibleChanged, &scope,
                   [&](bool visible) { closed = closed || !visible; });

  windows->setStatusItemShown(true);
  windows->setStatusItemShown(false);
  windows->openNativeControl(&menu, true);
  // A window whose close waits draws nothing: a new frame shows it kept.
  bool drawn = false;
  QObject::connect(
      window, &QQuickWindow::frameSwapped, &scope, [&] { drawn = true; }, Qt::QueuedConnection);
  window->update();
  ASSERT_TRUE(turnUntil([&] { return drawn || closed; }));
  EXPECT_FALSE(closed) << "the close went on after the window was shown again";
  EXPECT_TRUE(window->isVisible());

  windows->setStatusItemShown(true);
  EXPECT_TRUE(window->isVisible()) << "closed before its last frame was taken";
  EXPECT_TRUE(turnUntil([&] { return !window->isVisible(); }));
  EXPECT_TRUE(closed);
}

// The status menu, opened from the native-control window, hides itself in many ways; each reaches the window
// system only once the menu's frames were waited for, and the menu then hides as it does without a hold.
TEST_F(HeldWindowsTest, HoweverTheStatusMenuClosesItsFramesAreWaitedForFirst) {
  struct Case {
    const char* name;
    std::function<void()> close;
  };
  const std::vector<Case> cases{
      {"Escape", [this] { QTest::keyClick(&menu, Qt::Key_Escape); }},
      {"an entry chosen with Return",
       [this] {
         menu.setActiveAction(menu.actions().at(1));
         QTest::keyClick(&menu, Qt::Key_Return);
       }},
      {"the window system closing it", [this] { menu.windowHandle()->close(); }},
      {"the program hiding it", [this] { menu.hide(); }},
  };
  open().openNativeControl(&menu, false);
  QQuickWindow* window = windows->previewWindow();
  ASSERT_TRUE(window);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    click(item(window, "openMenuButton"));
    ASSERT_TRUE(turnUntil([&] { return menu.isVisible() && menu.windowHandle()->isExposed(); }));
    const QWindow* menuWindow = menu.windowHandle();
    frameWaits.waits.clear();

    c.close();
    EXPECT_TRUE(turnUntil([&] { return !menu.isVisible(); })) << "the menu stayed open";
    const auto waited = frameWaits.of(menuWindow);
    ASSERT_EQ(waited.size(), 1u) << "the menu's frames were not waited for";
    EXPECT_FALSE(waited.front().hiddenAlready) << "waited for once the window system had hidden the menu";
    EXPECT_TRUE(frameWaits.of(window).empty()) << "the window the menu opened from was waited for";
  }
}

// A picture covers the anchor's area as far as the window shows it, and nothing else.
class PreviewCaptureArea : public testing::WindowStage {
 protected:
  PreviewCaptureArea() { fs::create_directories(bundle()); }
  fs::path bundle() const { return folder / "Korvanite.app"; }
  std::vector<fs::path> captures() const {
    std::vector<fs::path> files;
    if (fs::exists(folder / "captures")) {
      for (const auto& entry : fs::directory_iterator(folder / "captures")) {
        files.push_back(entry.path() / "client.png");
      }
    }
    return files;
  }
  testsupport::TemporaryFolder folder;
};

TEST_F(PreviewCaptureArea, ThePictureIsTheAnchorsAreaInsideTheWindow) {
  struct Case {
    const char* name;
    QRectF anchor;
    bool isUIPreview;
    QSize picture;  // empty: nothing written
  };
  const Case cases[] = {
      {"inside the window", {10, 20, 100, 50}, true, {100, 50}},
      {"partly outside: cut to the window", {350, 20, 100, 50}, true, {50, 50}},
      {"wholly outside", {500, 20, 100, 50}, true, {}},
      {"outside the interface preview", {10, 20, 100, 50}, false, {}},
  };
  for (const Case& c : cases) {
    fs::remove_all(folder / "captures");
    testing::QuickScene scene(
        ui,
        "Item { anchors.fill: parent; Rectangle { anchors.fill: parent; color: \"white\" }"
        " Rectangle { objectName: \"anchor\"; color: \"red\" } }",
        QSize(400, 300));
    QQuickItem* anchor = scene.find("anchor");
    anchor->setPosition(c.anchor.topLeft());
    anchor->setSize(c.anchor.size());
    settleWindows();
    PreviewCapture capture;
    capture.setAnchor(anchor);
    capture.exportPicture(c.isUIPreview, bundle());
    const auto files = captures();
    if (c.picture.isEmpty()) {
      EXPECT_TRUE(files.empty()) << c.name;
      EXPECT_EQ(capture.result(), "") << c.name;
      continue;
    }
    ASSERT_EQ(files.size(), 1u) << c.name;
    const QImage picture(QString::fromStdString(files.front().string()));
    EXPECT_EQ(picture.size(), c.picture) << c.name;
    EXPECT_TRUE(testing::near(picture.pixelColor(picture.width() / 2, picture.height() / 2), Qt::red))
        << c.name;
    EXPECT_EQ(capture.result().toStdString(), files.front().parent_path().filename().string()) << c.name;
  }
}

TEST_F(PreviewCaptureArea, AnUnknownApplicationFolderIsAFailureText) {
  testing::QuickScene scene(ui,
                            "Rectangle { objectName: \"anchor\"; width: 50; height: 50; color: \"red\" }");
  PreviewCapture capture;
  capture.setAnchor(scene.find("anchor"));
  settleWindows();
  capture.exportPicture(true, std::nullopt);
  EXPECT_TRUE(capture.result().startsWith("Capture failed: ")) << capture.result().toStdString();
}

}  // namespace
}  // namespace korvanite
