// Pictures of the general and help pages and of the failure panel, in light and dark, rendered on a
// private virtual X server: build/Testing/screenshots/settings-*.png, for a person to look at, each checked
// for the window's background, a card and its text. Skipped where Xvfb is missing (failed under CI).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "Sources/Korvanite/Program/Palette/Palette.h"
#include "Tests/Analytics/RecordingTelemetryClient.h"
#include "Tests/AppServices/Updates/UpdateTestSupport.h"
#include "Tests/DesktopHarness/Pictures/PictureProbe.h"
#include "Tests/DesktopHarness/Pictures/VirtualScreen.h"
#include "Tests/Settings/SettingsScene.h"
#include "Tests/Support/RequiredTools.h"
#include "Tests/Support/Screenshots.h"

namespace korvanite::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kScreenshots = testsupport::screenshotFolder();

class SettingsScreenshotTest : public SettingsScene {
 protected:
  static void SetUpTestSuite() {
    qputenv("QT_QUICK_BACKEND", "software");
    testsupport::VirtualScreen::start("krv_settings_desktop_tests", "1024x1000x24");
    if (!testsupport::VirtualScreen::running()) {
      return;
    }
    SettingsScene::SetUpTestSuite();
  }
  static void TearDownTestSuite() { testsupport::VirtualScreen::stop(); }

  void SetUp() override {
    KRV_REQUIRE_TOOLS(testsupport::VirtualScreen::server);
    ASSERT_TRUE(testsupport::VirtualScreen::running());
    SettingsScene::SetUp();
    fs::create_directories(kScreenshots);
  }
  void TearDown() override {
    if (testsupport::VirtualScreen::running()) {
      SettingsScene::TearDown();
    }
  }

  // The content in a real window on the virtual screen, one picture per colour scheme; then is what a
  // person did in the window before the picture.
  void picture(const std::string& name, QSize size = QSize(640, 980), const std::function<void()>& then = {},
               const std::function<void(const QImage&, const Palette&)>& inspect = {}) {
    for (const auto scheme : {platform::ColorScheme::light, platform::ColorScheme::dark}) {
      ui.environment().setOverrides(
          {scheme, platform::ColorSchemeContrast::standard, platform::MotionPreference::reduced});
      show(true, size);
      if (then) {
        then();
      }
      const QImage image = window->grabWindow().convertToFormat(QImage::Format_RGB32);
      ASSERT_FALSE(image.isNull());
      const auto file =
          kScreenshots /
          ("settings-" + name + (scheme == platform::ColorScheme::dark ? "-dark" : "-light") + ".png");
      ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
      // The page is drawn: the background in the margin, the right end of the second card, text.
      const Palette palette = Palette::current(scheme, platform::ColorSchemeContrast::standard);
      EXPECT_TRUE(testsupport::notUniform(image)) << file;
      EXPECT_TRUE(testsupport::colourAt(image, {8, 500}, palette.background)) << file;
      // A card reaches the right margin somewhere below the toolbar; where depends on the page.
      bool cardSurface = false;
      for (int y = 80; y < image.height() && !cardSurface; y += 4) {
        cardSurface = bool(testsupport::colourAt(image, {600, y}, palette.surface));
      }
      EXPECT_TRUE(cardSurface) << file << ": no card surface at x = 600";
      EXPECT_TRUE(testsupport::hasTextPixels(image, image.rect(), palette.text, 300)) << file;
      if (inspect) {
        SCOPED_TRACE(file.string());
        inspect(image, palette);
      }
    }
  }
};

TEST_F(SettingsScreenshotTest, GeneralPage) {
  model->setSettingsSection(SettingsSection::general);
  model->setAutoActivateOnRemoteConnection(true);
  picture("general", QSize(640, 1150));
}

// The whole page, the update and privacy cards included, with both services at work.
TEST_F(SettingsScreenshotTest, GeneralPageWithUpdatesAndAnalytics) {
  ScriptedEngine engine;
  ChannelTable channels;
  const auto channelStore = platform::UserDefaults::inMemory();
  adjustParts = [&](AppModel::Parts& parts) {
    parts.updateInfo = plist(configuredBuild("stable"));
    parts.updaterFactory = engine.factory();
    parts.updateChannelSources = {channelStore.get(), &channels.bundle()};
    parts.telemetryConfiguration = TelemetryConfiguration{"6F1C2B3A-4D5E-4F60-8A7B-9C0D1E2F3A4B", true};
    parts.telemetryClient = std::make_shared<RecordingTelemetryClient>();
    parts.catalog.metadata.privacyURLs =
        std::map<std::string, URL>{{"en", *URL::parse("https://example.invalid/privacy")}};
  };
  build();
  model->setSettingsSection(SettingsSection::general);
  model->setSharesAnonymousUsageData(true);
  picture("general-services", QSize(640, 1100));
  closeWindow();
  destroy();
}

TEST_F(SettingsScreenshotTest, HelpPage) {
  adjustParts = [](AppModel::Parts& parts) {
    parts.catalog.metadata.helpURL = URL::parse("https://example.invalid/guide");
    parts.shortVersion = "1.4.2";
    parts.bundleVersion = "142";
  };
  build();
  model->setSettingsSection(SettingsSection::help);
  model->diagnostics().setDiagnosticMessageKey("help.copied");
  picture("help");
}

// A button that Tab reached wears the accent ring; its neighbour does not.
TEST_F(SettingsScreenshotTest, KeyboardFocusRing) {
  model->setSettingsSection(SettingsSection::help);
  const auto focusExport = [&] {
    // Keys reach the window that has the keyboard.
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    for (int step = 0; step < 30 && !item("exportDiagnostics")->hasActiveFocus(); ++step) {
      QTest::keyClick(window.get(), Qt::Key_Tab);
      settle();
    }
    ASSERT_TRUE(item("exportDiagnostics")->hasActiveFocus());
  };
  const auto ringAround = [&](const QImage& image, const Palette& palette) {
    for (const auto& [name, focused] : {std::pair{"exportDiagnostics", true}, {"copyDiagnostics", false}}) {
      QQuickItem* button = item(name);
      const QRect frame = button->mapRectToScene(button->boundingRect()).toRect();
      // The ring is 2 points wide, 1 to 3 points outside the capsule: left, right, above and below.
      const QPoint points[] = {{frame.left() - 2, frame.center().y()},
                               {frame.right() + 3, frame.center().y()},
                               {frame.center().x(), frame.top() - 2},
                               {frame.center().x(), frame.bottom() + 3}};
      for (const QPoint point : points) {
        EXPECT_EQ(bool(testsupport::colourAt(image, point, palette.accent, 40)), focused)
            << name << " at " << point.x() << ", " << point.y();
      }
    }
  };
  picture("focus-ring", QSize(640, 980), focusExport, ringAround);
}

// What a person meets when the desktop cannot open a link or a check for updates fails, in English and
// in German.
TEST_F(SettingsScreenshotTest, AnswersToLinksAndUpdateChecks) {
  ScriptedEngine engine;
  ChannelTable channels;
  const auto channelStore = platform::UserDefaults::inMemory();
  adjustParts = [&](AppModel::Parts& parts) {
    parts.updateInfo = plist(configuredBuild("stable"));
    parts.updaterFactory = engine.factory();
    parts.updateChannelSources = {channelStore.get(), &channels.bundle()};
    parts.catalog.metadata.helpURL = URL::parse("https://example.invalid/guide");
    parts.catalog.metadata.privacyURLs =
        std::map<std::string, URL>{{"en", *URL::parse("https://example.invalid/privacy")}};
    parts.shortVersion = "1.4.2";
  };
  desktop->opens = false;
  for (const char* language : {"en", "de"}) {
    build();
    model->setLanguage(AppLanguage::localized(language));
    model->setSettingsSection(SettingsSection::general);
    picture(std::string("general-answers-") + language, QSize(640, 1320), [&] {
      click("privacyLink");
      engine.made->delegate.feedAddress();
      engine.made->delegate.cycleFinished(platform::UpdateCheckKind::userInitiated,
                                          platform::UpdaterError("Host updates.example.invalid not found"));
      settle();
      EXPECT_TRUE(shows("privacyLinkFailed"));
      EXPECT_TRUE(shows("retryUpdateCheck"));
      EXPECT_EQ(text("updateMessage"), tr("update.checkFailed"));
    });
    model->setSettingsSection(SettingsSection::help);
    picture(std::string("help-link-failed-") + language, QSize(640, 980), [&] {
      click("guideLink");
      EXPECT_TRUE(shows("guideLinkFailed"));
    });
    closeWindow();
    destroy();
  }
}

TEST_F(SettingsScreenshotTest, FailurePanel) {
  launch("start", model->startApplication());
  backend->fail("initialize", backendFailure(DisplayFailureReason::otherSession,
                                             DisplayFailureDisposition::observerMayQuit));
  settle();
  succeedEveryOpenCall();
  model->setSettingsSection(SettingsSection::general);
  picture("failure");
  returns.take();
}

// The panel after the last resort failed too: a quit was refused, a restore failed, and then the removal
// of the own display failed. The panel says so and offers the removal again, in English and in German.
TEST_F(SettingsScreenshotTest, FailurePanelAfterAFailedRemoval) {
  for (const char* language : {"en", "de"}) {
    build();
    model->setLanguage(AppLanguage::localized(language));
    switchedOn();
    launch("off", model->setDisplayEnabled(false));
    failEveryOpenCall();
    launch("restore", model->restoreFromMenu());
    failEveryOpenCall();
    ASSERT_TRUE(model->controller().canRemoveOwnedDisplay());
    model->setQuitFailed(true);
    model->setSettingsSection(SettingsSection::ipad);
    show();
    click("failureRemoval");
    failEveryOpenCall();
    ASSERT_EQ(text("failureReason"), tr("error.display.removalFailed"));
    picture(std::string("failure-removal-") + language, QSize(640, 980), {},
            [&](const QImage&, const Palette&) {
              EXPECT_EQ(text("failureReason"), tr("error.display.removalFailed"));
              EXPECT_TRUE(shows("failureRemoval"));
            });
    returns.take();
    closeWindow();
    destroy();
  }
}

}  // namespace
}  // namespace korvanite::testing
