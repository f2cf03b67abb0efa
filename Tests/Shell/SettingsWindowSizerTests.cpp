// The settings window's height follows its content: the sizer's rules on plain frames, and the real
// settings window taking the height of a small content item (and of the install hint below it).
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>
#include <optional>
#include <vector>

#include "Sources/Korvanite/App/AppWindows.h"
#include "Sources/Korvanite/App/SettingsWindowSizer.h"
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
    const auto decision = coordinator.adjust(c.measurement, at({100, 100, 640, 700}));
    EXPECT_EQ(decision.has_value(), c.adjusts) << c.name;
    if (decision) {
      EXPECT_EQ(decision->title, c.measurement.paneTitle) << c.name;
    }
  }
}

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
    EXPECT_EQ(decision->frame.value_or(c.frame), c.expected) << c.name;
  }
}

TEST(SettingsWindowSizerRules, OnlyARealChangeResizesAgain) {
  SettingsWindowSizer::Coordinator coordinator;
  QRectF frame(100, 100, 640, 700);
  int resizes = 0;
  const auto step = [&](const Measurement& measurement) {
    const auto decision = coordinator.adjust(measurement, at(frame));
    ASSERT_TRUE(decision);
    if (decision->frame) {
      frame = *decision->frame;
      ++resizes;
    }
  };
  for (double content : {500.0, 500.6, 500.0, 500.6}) {
    step(general(content, frame.height() - 60));
  }
  EXPECT_EQ(resizes, 1) << "heights within a point of each other";

  // The person made the window taller by hand; the same height on another page fits it again.
  frame.setHeight(800);
  step(general(500.6, 740));
  EXPECT_EQ(resizes, 1) << "same page, same height";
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
    const auto decision = coordinator.adjust(first, at({100, 100, 640, 700}, 640));
    ASSERT_TRUE(decision && decision->frame);
    Measurement second = general(600, 460);
    second.usesNativeToolbar = toolbar;
    const auto next = coordinator.adjust(second, at(*decision->frame, 460));
    ASSERT_TRUE(next && next->frame);
    EXPECT_EQ(next->frame->height(), toolbar ? 700 : 660) << (toolbar ? "toolbar" : "no toolbar");
  }
}

// The real settings window with a small content item in place of the settings pages.
class SettingsWindowSizing : public testing::WindowStage {
 protected:
  QQuickWindow& settings() {
    if (!windows) {
      open();
    }
    windows->openSettings();
    settleWindows();
    return *windows->settingsWindow();
  }

  // Hides what the window shows and puts in an item of the given natural height.
  QQuickItem* showContent(QQuickWindow& window, const QByteArray& source) {
    auto* area = item(&window, "contentArea");
    if (!area) {
      ADD_FAILURE() << "no content area";
      return nullptr;
    }
    for (QQuickItem* child : area->childItems()) {
      child->setVisible(false);
    }
    QQmlComponent component(qmlEngine(&window));
    component.setData("import QtQuick\n" + source, QUrl("qrc:/test-content.qml"));
    auto* content = qobject_cast<QQuickItem*>(component.create());
    if (!content) {
      ADD_FAILURE() << component.errorString().toStdString();
      return nullptr;
    }
    content->setParent(area);
    content->setParentItem(area);
    settleWindows();
    return content;
  }
};

TEST_F(SettingsWindowSizing, TheWindowTakesTheHeightOfItsContentAndTheSectionsTitle) {
  model->setSettingsSection(SettingsSection::general);
  QQuickWindow& window = settings();
  QQuickItem* content = showContent(window, "Item { implicitWidth: 640; implicitHeight: 300 }");
  ASSERT_TRUE(content);
  EXPECT_EQ(window.height(), 300);
  EXPECT_EQ(window.title(), "General");

  content->setImplicitHeight(420);
  settleWindows();
  EXPECT_EQ(window.height(), 420);

  model->setSettingsSection(SettingsSection::help);
  settleWindows();
  EXPECT_EQ(window.title(), "Help & About");

  model->setLanguage(AppLanguage::localized("de"));
  settleWindows();
  EXPECT_EQ(window.title(), "Hilfe & Info") << "the title follows the interface language";
}

TEST_F(SettingsWindowSizing, TheIPadPageWaitsForItsControls) {
  model->setSettingsSection(SettingsSection::ipad);
  QQuickWindow& window = settings();
  const int before = window.height();
  QQuickItem* content = showContent(window,
                                    "Item { implicitWidth: 640; implicitHeight: 300;"
                                    " property real controlsHeight: 0 }");
  ASSERT_TRUE(content);
  EXPECT_EQ(window.height(), before) << "controls not measured yet";

  content->setProperty("controlsHeight", 80);
  content->setImplicitHeight(380);
  settleWindows();
  EXPECT_EQ(window.height(), 380);
  EXPECT_EQ(window.title(), "iPad");
}

TEST_F(SettingsWindowSizing, TheInstallHintBelowTheContentCountsAsChrome) {
  needsInstallHint = true;
  build();
  model->setSettingsSection(SettingsSection::general);
  QQuickWindow& window = settings();
  ASSERT_TRUE(showContent(window, "Item { implicitWidth: 640; implicitHeight: 300 }"));
  auto* hint = item(&window, "installHint");
  ASSERT_TRUE(hint && hint->isVisible());
  EXPECT_EQ(window.height(), 300 + qRound(hint->height()));
}

}  // namespace
}  // namespace korvanite
