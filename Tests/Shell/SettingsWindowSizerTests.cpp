// The settings window's height follows its content: the sizer's rules on plain frames, and the real
// settings content sizing and titling the window that shows it.
#include <gtest/gtest.h>

#include <QImage>
#include <QMenu>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QtTest/QTest>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "Sources/Korvanite/WindowModule/App/AppWindows.h"
#include "Sources/Korvanite/WindowModule/Settings/Adapters/SettingsWindowSizer.h"
#include "Tests/Shell/WindowTestSupport.h"

namespace korvanite {
namespace {

using Measurement = SettingsWindowSizer::Measurement;
using Frames = SettingsWindowSizer::WindowFrames;

// A screen whose usable area starts below a 25-point bar; y points down.
const QRectF kVisible(0, 25, 1440, 875);

Measurement general(double content, double viewport = 640) {
  return {content, viewport, 0, false, "general", "General", false};
}

Frames at(QRectF frame, double contentLayout = 0) {
  return {frame, kVisible, contentLayout};
}

// A measurement must have both a content height and a viewport height before the coordinator
// decides anything. A page flagged as having controls of its own waits while its controls height
// is still 0. That wait applies only when the page key is "ipad", so the same flag on "help" does
// not hold the decision back.
TEST(SettingsWindowSizerRules, IncompleteMeasurementsLeaveTheWindowAlone) {
  struct Case {
    const char* name;
    Measurement measurement;
    bool adjusts;
  };
  const Case cases[] = {
      {"no content height", general(0), false},
      {"no viewport height", general(400, 0), false},
      {"iPad page before its controls are measured", {400, 500, 0, true, "ipad", "iPad", false}, false},
      {"iPad page with its controls measured", {400, 500, 80, true, "ipad", "iPad", false}, true},
      {"a page without controls of its own", {400, 500, 0, false, "ipad", "iPad", false}, true},
      {"controls of another page do not hold it back", {400, 500, 0, true, "help", "Help", false}, true},
  };
  for (const Case& c : cases) {
    SettingsWindowSizer::Coordinator coordinator;
    // A fresh coordinator for each case, so that no height or page remembered from an earlier case
    // changes the outcome.
    const auto decision = coordinator.adjust(c.measurement, at({100, 100, 640, 700}));
    EXPECT_EQ(decision.has_value(), c.adjusts) << c.name;
    if (decision) {
      // Whenever a decision is made, it carries the measured page title even if the frame is left
      // as it is.
      EXPECT_EQ(decision->title, c.measurement.paneTitle) << c.name;
    }
  }
}

// Worked numbers, with chrome 60. Content 500 gives 560 at the same top. Content 2000 gives 2060,
// clamped to the visible 875 and moved to its top, 25. Content 100 gives 160, raised to the 240
// floor. At y 600 a 560-point window would end at 1160, past 900 (25 + 875), so it moves up to
// 340. Content 500.2 gives 560.2, rounded up to 561.
TEST(SettingsWindowSizerRules, TheNewHeightIsContentPlusChromeWithinTheScreen) {
  struct Case {
    const char* name;
    QRectF frame;
    double content;
    QRectF expected;
  };
  // Chrome: a 700-point window showing a 640-point viewport has 60 points of its own.
  const Case cases[] = {
      {"the top edge stays", {100, 100, 640, 700}, 500, {100, 100, 640, 560}},
      {"taller than the screen: the visible height", {100, 100, 640, 700}, 2000, {100, 25, 640, 875}},
      {"very short content: 240 points with the chrome", {100, 100, 640, 700}, 100, {100, 100, 640, 240}},
      {"near the bottom the window moves up", {100, 600, 640, 700}, 500, {100, 340, 640, 560}},
      {"a fractional height is rounded up", {100, 100, 640, 700}, 500.2, {100, 100, 640, 561}},
  };
  for (const Case& c : cases) {
    SettingsWindowSizer::Coordinator coordinator;
    const auto decision = coordinator.adjust(general(c.content), at(c.frame));
    ASSERT_TRUE(decision) << c.name;
    // A decision without a frame means "keep the window as it is", so the current frame stands in
    // for the comparison.
    EXPECT_EQ(decision->frame.value_or(c.frame), c.expected) << c.name;
  }
}

TEST(SettingsWindowSizerRules, OnlyARealChangeResizesAgain) {
  SettingsWindowSizer::Coordinator coordinator;
  QRectF frame(100, 100, 640, 700);
  int resizes = 0;
  // Each step feeds the coordinator the current frame, takes any new frame as the window's frame
  // and counts it as a resize.
  const auto step = [&](const Measurement& measurement) {
    const auto decision = coordinator.adjust(measurement, at(frame));
    ASSERT_TRUE(decision);
    if (decision->frame) {
      frame = *decision->frame;
      ++resizes;
    }
  };
  for (double content : {500.0, 500.6, 500.0, 500.6}) {
    // The viewport is kept at the frame height minus 60, so the chrome stays 60 throughout. Only
    // the first 500 resizes (700 to 560). Later, 500.6 would round up to 561, but it is less than
    // a point from 500 and is ignored.
    step(general(content, frame.height() - 60));
  }
  EXPECT_EQ(resizes, 1) << "heights within a point of each other";

  // The person made the window taller by hand; the same height on another page fits it again.
  frame.setHeight(800);
  // Frame 800 with viewport 740 keeps the chrome at 60. The page and the content height are those
  // already fitted, so the hand-made height is kept.
  step(general(500.6, 740));
  EXPECT_EQ(resizes, 1) << "same page, same height";
  // Only the page key and title differ. The switch makes the coordinator fit again: 500.6 + 60
  // rounds up to 561.
  step({500.6, 740, 0, false, "help", "Help", false});
  EXPECT_EQ(resizes, 2) << "another page";
  EXPECT_EQ(frame, QRectF(100, 100, 640, 561));
}

TEST(SettingsWindowSizerRules, ChromeIsMeasuredOnceUnlessTheWindowHasAToolbar) {
  // After the first fit the area below the content grew by 40 points (as a hint would).
  for (const bool toolbar : {false, true}) {
    SettingsWindowSizer::Coordinator coordinator;
    Measurement first = general(500);
    first.usesNativeToolbar = toolbar;
    // First fit: frame 700, viewport and content layout 640, chrome 60, content 500, giving 560.
    const auto decision = coordinator.adjust(first, at({100, 100, 640, 700}, 640));
    ASSERT_TRUE(decision && decision->frame);
    Measurement second = general(600, 460);
    second.usesNativeToolbar = toolbar;
    // The window is now 560 tall with a viewport of 460, so the area around the content has become
    // 100. Without a toolbar, the first chrome of 60 is kept: 600 + 60 = 660. With one, the chrome
    // is measured again: 600 + 100 = 700.
    const auto next = coordinator.adjust(second, at(*decision->frame, 460));
    ASSERT_TRUE(next && next->frame);
    EXPECT_EQ(next->frame->height(), toolbar ? 700 : 660) << (toolbar ? "toolbar" : "no toolbar");
  }
}

// The real settings windows: the settings window, and the interface preview's window on its settings
// page, both sized and titled by the settings content they show.
class SettingsWindowSizing : public testing::WindowStage {
 protected:
  // The windows are opened on first use only. Every call opens the settings again and settles
  // before handing back the window.
  QQuickWindow& settings() {
    if (!windows) {
      open();
    }
    windows->openSettings();
    settleWindows();
    return *windows->settingsWindow();
  }

  // The frame height the content asks for: its section picker, the controls above the scrolling area,
  // everything in that area and the window's frame, within the screen's usable height.
  static int naturalHeight(QQuickWindow& window, int chrome = 0) {
    const QQuickItem* toolbar = item(&window, "settingsToolbar");
    const QQuickItem* tabs = item(&window, "sectionTabs");
    const QQuickItem* controls = item(&window, "controlsRegion");
    const QQuickItem* scroller = item(&window, "settingsScroller");
    // A missing item fails the test, and the 0 returned makes any height comparison fail as well.
    if (!toolbar || !tabs || !controls || !scroller) {
      ADD_FAILURE() << "the settings content is not there";
      return 0;
    }
    // Frame margins turn the client height into a frame height, matching the frameGeometry() the
    // tests compare against.
    const double wanted = toolbar->height() + tabs->height() + controls->height() +
                          scroller->property("contentHeight").toDouble() + chrome +
                          window.frameMargins().top() + window.frameMargins().bottom();
    // Rounds up before clamping, e.g. 612.3 wanted gives 613 unless the usable height is smaller.
    return std::min(int(std::ceil(wanted)), window.screen()->availableGeometry().height());
  }
};

TEST_F(SettingsWindowSizing, TheWindowTakesTheHeightOfItsContentAndTheSectionsTitle) {
  model->setSettingsSection(SettingsSection::general);
  QQuickWindow& window = settings();
  // The 240-point minimum height is the same floor the rule tests see for very short content.
  EXPECT_EQ(window.minimumSize(), QSize(600, 240));
  EXPECT_EQ(window.title(), "General");
  EXPECT_EQ(window.frameGeometry().height(), naturalHeight(window));

  model->setSettingsSection(SettingsSection::help);
  settleWindows();
  EXPECT_EQ(window.title(), "Help & About");
  EXPECT_EQ(window.frameGeometry().height(), naturalHeight(window));
  // Checked so that the equality above is not merely both sides being clamped to the screen.
  EXPECT_LT(window.frameGeometry().height(), window.screen()->availableGeometry().height())
      << "shorter than the screen: the window follows the content, not the screen";

  model->setSettingsSection(SettingsSection::ipad);
  settleWindows();
  EXPECT_EQ(window.title(), "iPad");
  // The controls region must have height here, otherwise the next comparison would not test that
  // it is counted.
  ASSERT_GT(item(&window, "controlsRegion")->height(), 0);
  EXPECT_EQ(window.frameGeometry().height(), naturalHeight(window))
      << "the controls above the scrolling area count";

  model->setSettingsSection(SettingsSection::help);
  // Switching the language alone must retitle the window already shown on the same section.
  model->setLanguage(AppLanguage::localized("de"));
  settleWindows();
  EXPECT_EQ(window.title(), "Hilfe & Info") << "the title follows the interface language";
}

// What a person sees first: the window is shown at its fitted size, centred, and its first frame has
// the ruler's thumb on the chosen size ("roomy", the second of four), with nothing moving afterwards.
TEST_F(SettingsWindowSizing, TheFirstFrameHasTheFittedSizeAndTheRulersThumbInPlace) {
  const std::pair<SettingsSection, QString> sections[] = {{SettingsSection::ipad, "iPad"},
                                                          {SettingsSection::general, "General"},
                                                          {SettingsSection::help, "Help & About"}};
  for (const auto& [section, title] : sections) {
    SCOPED_TRACE(title.toStdString());
    // Each section gets a freshly opened window; the old windows are dropped and their teardown
    // settled first.
    windows.reset();
    settleWindows();
    // The section is chosen before opening, so the window is sized and titled for it before it
    // shows.
    model->setSettingsSection(section);
    open().openSettings();
    QQuickWindow* window = windows->settingsWindow();
    ASSERT_TRUE(window && window->isVisible());
    const QRect shown = window->geometry();
    std::optional<QSize> firstFrame;
    std::optional<double> firstThumb;
    // Only the first swapped frame is recorded, with the window size and the thumb position at
    // that moment.
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
      if (!firstFrame) {
        firstFrame = window->size();
        if (const QQuickItem* thumb = item(window, "rulerThumb")) {
          firstThumb = thumb->x();
        }
      }
    });
    // Waits up to ten seconds for a frame to be presented.
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstFrame.has_value(); }, 10000)) << "no frame";
    settleWindows();

    const QMargins frame = window->frameMargins();
    // geometry() is the client area, so the frame margins are added to compare with naturalHeight.
    EXPECT_EQ(shown.height() + frame.top() + frame.bottom(), naturalHeight(*window))
        << "shown at its fitted height";
    EXPECT_EQ(*firstFrame, shown.size());
    EXPECT_EQ(window->geometry(), shown) << "it keeps the frame it was shown with";
    EXPECT_EQ(window->title(), title) << "titled before it shows";
    const QRect usable = window->screen()->availableGeometry();
    // Allows one pixel of difference in the centring.
    EXPECT_LE(std::abs(shown.center().y() - usable.center().y()), 1) << "centred at its fitted size";
    if (section == SettingsSection::ipad) {
      const QQuickItem* ruler = item(window, "sizeRuler");
      ASSERT_TRUE(ruler && firstThumb);
      // The second of four equal parts is centred at 1.5/4 of the ruler's width. For a 400-point
      // ruler that is 150, less 5, giving 145.
      EXPECT_DOUBLE_EQ(*firstThumb, ruler->width() * 1.5 / 4 - 5) << "the thumb of the first frame";
      EXPECT_DOUBLE_EQ(item(window, "rulerThumb")->x(), *firstThumb) << "and it stays";
    }
  }
}

TEST_F(SettingsWindowSizing, TheInstallHintBelowTheContentCountsAsChrome) {
  // Set before build(), which copies it into the model's parts.
  needsInstallHint = true;
  build();
  model->setSettingsSection(SettingsSection::help);
  QQuickWindow& window = settings();
  auto* hint = item(&window, "installHint");
  ASSERT_TRUE(hint && hint->isVisible());
  // The hint's rounded height is passed as extra chrome for the expected height.
  EXPECT_EQ(window.frameGeometry().height(), naturalHeight(window, qRound(hint->height())));
}

TEST_F(SettingsWindowSizing, TheSetupWindowIsNeitherSizedNorRetitledBySettings) {
  open().openSetup();
  settleWindows();
  QQuickWindow* window = windows->setupWindow();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->title(), "Korvanite");
  EXPECT_EQ(window->size(), QSize(640, 720));
  // No sizer item exists in the setup window, which keeps its fixed 640×720 size and the product
  // title.
  EXPECT_FALSE(item(window, "settingsWindowSizer"));
}

TEST_F(SettingsWindowSizing, ThePreviewsSettingsPageTitlesThePreviewWindowAndFitsIntoIt) {
  // Read by build() to make the interface preview's model.
  uiPreview = true;
  build();
  QMenu menu;
  open().openPreview(&menu);
  settleWindows();
  QQuickWindow* window = windows->previewWindow();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->title(), "Korvanite") << "the setup page leaves the title alone";

  model->setSettingsSection(SettingsSection::general);
  // With the preview open, the settings page shows inside the preview window, which takes the
  // section's title.
  windows->openSettings();
  settleWindows();
  EXPECT_EQ(window->title(), "General");

  model->setSettingsSection(SettingsSection::help);
  settleWindows();
  EXPECT_EQ(window->title(), "Help & About");
  const QQuickItem* area = item(window, "previewPageArea");
  ASSERT_TRUE(area);
  // The bottom of the page area, in window coordinates, must lie above the window's bottom edge.
  EXPECT_LT(area->mapToScene(QPointF(0, area->height())).y(), window->height())
      << "the page and the line below it fit into the window";

  // For a person to look at: build/Testing/screenshots/preview-settings-help.png.
  const std::filesystem::path screenshots = std::filesystem::path(KRV_BUILD_DIR) / "Testing" / "screenshots";
  // Makes the folder if needed; a folder that is already there is fine.
  std::filesystem::create_directories(screenshots);
  const QImage picture = window->grabWindow();
  ASSERT_FALSE(picture.isNull());
  EXPECT_TRUE(picture.save(QString::fromStdString((screenshots / "preview-settings-help.png").string())));
}

}  // namespace
}  // namespace korvanite
