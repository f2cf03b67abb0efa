// The setup assistant driven by the keyboard alone: Tab and Shift+Tab through the controls of each step
// in reading order, Space on each kind of control, Return as the key of the primary button, and the
// focus ring, which only the keyboard brings up.
#include <gtest/gtest.h>

#include "Tests/Analytics/RecordingTelemetryClient.h"
#include "Tests/DesktopHarness/Pictures/FocusWalk.h"
#include "Tests/Onboarding/AssistantStage.h"

namespace korvanite::testing {
namespace {

class SetupKeyboardTest : public AssistantStage {
 protected:
  SetupKeyboardTest() {
    ui.setTraits({platform::ColorScheme::light, {}, platform::MotionPreference::reduced});
  }

  void keys(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(&window(), Qt::Key(key), modifiers);
    draw();
  }
  // The focused control: the list is a focus scope whose focus lies on a part of it without a name.
  std::string focusedName() {
    const QQuickItem* focused = window().activeFocusItem();
    while (focused && focused->objectName().isEmpty()) {
      focused = focused->parentItem();
    }
    return focused ? focused->objectName().toStdString() : "";
  }
  // Tab once round from where the focus is: every control it visits until it is back at the first.
  std::vector<std::string> tabRound(int key = Qt::Key_Tab) {
    const Qt::KeyboardModifiers modifiers = key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier;
    auto visited = testsupport::focusRound([&] { keys(key, modifiers); }, [&] { return focusedName(); }, 30);
    EXPECT_FALSE(visited.empty()) << "Tab never came back to the first control";
    return visited;
  }
  void tabTo(const std::string& name) {
    if (!testsupport::focusUntil([&] { keys(Qt::Key_Tab); }, [&] { return focusedName(); }, name, 30)) {
      FAIL() << "Tab never reached " << name;
    }
  }
  bool ringShown(const char* name) {
    for (auto* ring : need(name)->findChildren<QQuickItem*>("focusRing")) {
      if (ring->isVisible()) {
        return true;
      }
    }
    return false;
  }
};

TEST_F(SetupKeyboardTest, TabVisitsTheControlsOfEachStepInReadingOrderAndShiftTabGoesBack) {
  adjustParts = [](AppModel::Parts& parts) {
    parts.telemetryConfiguration = TelemetryConfiguration{"6F1C2B3A-4D5E-4F60-8A7B-9C0D1E2F3A4B", true};
    parts.telemetryClient = std::make_shared<RecordingTelemetryClient>();
  };
  build(/*setupComplete=*/false, /*withSelection=*/false);
  openAssistant();
  struct Step {
    int step;
    std::vector<std::string> order;
  };
  const Step steps[] = {
      {0, {"searchInput", "modelList", "identifyLink"}},
      {0, {"searchInput", "modelList", "identifyLink", "primaryButton"}},
      {1, {"sizeRuler", "backButton", "primaryButton"}},
      {2, {"usageToggle", "backButton", "primaryButton"}},
  };
  for (const Step& each : steps) {
    SCOPED_TRACE(each.order.size());
    ASSERT_EQ(flow().step(), each.step);
    // From the heading, where a new step puts the focus.
    need("heading")->forceActiveFocus();
    EXPECT_EQ(tabRound(), each.order);
    need("heading")->forceActiveFocus();
    std::vector<std::string> back = tabRound(Qt::Key_Backtab);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, each.order) << "Shift+Tab goes the same way back";
    if (each.order.back() != "primaryButton") {
      // Choosing by keyboard: the list takes Down, and the primary button becomes a stop.
      tabTo("modelList");
      keys(Qt::Key_Down);
      EXPECT_FALSE(flow().selectedID().isEmpty());
      continue;
    }
    if (each.step < 2) {
      tabTo("primaryButton");
      keys(Qt::Key_Space);
      ASSERT_EQ(flow().step(), each.step + 1) << "Space on the primary button";
    }
  }
  adjustParts = {};
}

TEST_F(SetupKeyboardTest, SpaceActsOnTheFocusedControlAndReturnStaysThePrimaryButtonsKey) {
  catalog.metadata.identifyIPadURL = *platform::URL::parse("https://example.invalid/identify-your-ipad");
  adjustParts = [](AppModel::Parts& parts) {
    parts.telemetryConfiguration = TelemetryConfiguration{"6F1C2B3A-4D5E-4F60-8A7B-9C0D1E2F3A4B", true};
    parts.telemetryClient = std::make_shared<RecordingTelemetryClient>();
  };
  build();
  openAssistant();
  tabTo("identifyLink");
  keys(Qt::Key_Space);
  EXPECT_EQ(desktop->addresses, std::vector<std::string>{"https://example.invalid/identify-your-ipad"})
      << "a link opens";
  EXPECT_EQ(flow().step(), 0);

  tabTo("primaryButton");
  keys(Qt::Key_Space);
  ASSERT_EQ(flow().step(), 1) << "a button acts";
  tabTo("sizeRuler");
  const DisplaySize size = flow().size();
  keys(Qt::Key_Left);
  EXPECT_NE(flow().size(), size) << "the ruler takes the arrow keys";
  tabTo("backButton");
  keys(Qt::Key_Space);
  ASSERT_EQ(flow().step(), 0) << "Space on Back goes back";
  tabTo("primaryButton");
  keys(Qt::Key_Return);
  ASSERT_EQ(flow().step(), 1);
  tabTo("backButton");
  keys(Qt::Key_Return);
  ASSERT_EQ(flow().step(), 2) << "Return is the primary button's key wherever the focus is";

  tabTo("usageToggle");
  const bool before = model->sharesAnonymousUsageData();
  keys(Qt::Key_Space);
  EXPECT_NE(model->sharesAnonymousUsageData(), before) << "a switch toggles";
  keys(Qt::Key_Space);
  EXPECT_EQ(model->sharesAnonymousUsageData(), before);
  adjustParts = {};
}

TEST_F(SetupKeyboardTest, TheFocusRingShowsOnKeyboardFocusAndNotAfterAClick) {
  openAssistant();
  keys(Qt::Key_Tab);
  ASSERT_EQ(focusedName(), "searchInput");
  EXPECT_TRUE(ringShown("modelSearch"));
  tabTo("identifyLink");
  EXPECT_TRUE(ringShown("identifyLink"));
  EXPECT_FALSE(ringShown("modelSearch"));

  // A click in the search field gives it the focus, and no ring.
  click(need("modelSearch"));
  ASSERT_EQ(focusedName(), "searchInput");
  EXPECT_FALSE(ringShown("modelSearch"));
  EXPECT_FALSE(ringShown("identifyLink"));
  // The next key brings it back.
  keys(Qt::Key_Tab);
  keys(Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_EQ(focusedName(), "searchInput");
  EXPECT_TRUE(ringShown("modelSearch"));

  tabTo("primaryButton");
  EXPECT_TRUE(ringShown("primaryButton"));
  keys(Qt::Key_Space);
  ASSERT_EQ(flow().step(), 1);
  tabTo("sizeRuler");
  EXPECT_TRUE(ringShown("sizeRuler"));
  click(rulerName(QString::fromStdString(englishCopy().text("size.lotsOfSpace"))));
  EXPECT_FALSE(ringShown("sizeRuler")) << "a click on the ruler hides its ring";
}

}  // namespace
}  // namespace korvanite::testing
