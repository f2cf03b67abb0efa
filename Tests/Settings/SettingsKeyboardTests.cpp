// The settings pages driven by the keyboard alone: Tab and Shift+Tab through every control in reading
// order, Space and Return on each kind of control, the scrolling column following the focus, and the
// focus ring, which only the keyboard brings up.
#include <gtest/gtest.h>

#include "Tests/Analytics/RecordingTelemetryClient.h"
#include "Tests/AppServices/Updates/UpdateTestSupport.h"
#include "Tests/DesktopHarness/Pictures/FocusWalk.h"
#include "Tests/Settings/SettingsScene.h"

namespace korvanite::testing {
namespace {

class SettingsKeyboardTest : public SettingsScene {
 protected:
  void TearDown() override {
    SettingsScene::TearDown();
    adjustParts = {};
  }

  void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(window.get(), Qt::Key(key), modifiers);
    settle();
  }
  void tab() { press(Qt::Key_Tab); }
  void backTab() { press(Qt::Key_Backtab, Qt::ShiftModifier); }

  // The name a table lists for the focused control; the two disclosure headers are told apart by
  // their group.
  std::string focusedName() const {
    const QQuickItem* focused = window->activeFocusItem();
    if (!focused || focused == window->contentItem()) {
      return "";
    }
    if (focused->objectName() == "disclosureHeader" && focused->parentItem()) {
      return focused->parentItem()->objectName().toStdString() + ".header";
    }
    return focused->objectName().toStdString();
  }
  // Tab from the start once round: every control the focus visits, until it is back at the first.
  std::vector<std::string> tabRound() {
    auto visited = testsupport::focusRound([&] { tab(); }, [&] { return focusedName(); }, 60);
    EXPECT_FALSE(visited.empty()) << "Tab never came back to the first control";
    return visited;
  }
  // Tab until this control has the focus.
  void tabTo(const std::string& name) {
    if (!testsupport::focusUntil([&] { tab(); }, [&] { return focusedName(); }, name, 60)) {
      FAIL() << "Tab never reached " << name;
    }
  }
  // The update service with channels, analytics, the help, support and privacy addresses, a pasteboard.
  void withServices() {
    adjustParts = [this](AppModel::Parts& parts) {
      parts.updateInfo = plist(configuredBuild("stable"));
      parts.updaterFactory = updateEngine.factory();
      parts.updateChannelSources = {channelStore.get(), &channels.bundle()};
      parts.telemetryConfiguration = TelemetryConfiguration{"6F1C2B3A-4D5E-4F60-8A7B-9C0D1E2F3A4B", true};
      parts.telemetryClient = std::make_shared<RecordingTelemetryClient>();
      parts.catalog.metadata.helpURL = URL::parse("https://example.invalid/guide");
      parts.catalog.metadata.supportURL = URL::parse("https://example.invalid/support");
      parts.catalog.metadata.privacyURLs =
          std::map<std::string, URL>{{"en", *URL::parse("https://example.invalid/privacy")}};
    };
    build();
    model->diagnostics().setPasteboard([this](const std::string& text) {
      pasted.push_back(text);
      return true;
    });
  }

  // A focus ring of the control is drawn.
  static bool ringShown(const QQuickItem* control) {
    for (auto* child : control->childItems()) {
      if ((child->objectName() == "focusRing" && child->isVisible()) || ringShown(child)) {
        return true;
      }
    }
    return false;
  }

  ScriptedEngine updateEngine;
  ChannelTable channels;
  std::unique_ptr<platform::UserDefaults> channelStore = platform::UserDefaults::inMemory();
  std::vector<std::string> pasted;
};

struct TabCase {
  const char* name;
  SettingsSection section;
  bool toolbar;
  std::vector<std::string> order;
};

// With every service the pages can show (updates with channels, analytics, the help, support and privacy
// addresses), so that each kind of control is on a page.
const TabCase kTabCases[] = {
    {"iPad, toolbar",
     SettingsSection::ipad,
     true,
     {"toolbarItem_ipad", "toolbarItem_general", "toolbarItem_help", "displaySwitch", "modelMenu",
      "sizeRuler", "setupButton"}},
    {"iPad, tabs",
     SettingsSection::ipad,
     false,
     {"sectionTab_ipad", "sectionTab_general", "sectionTab_help", "displaySwitch", "modelMenu", "sizeRuler",
      "setupButton"}},
    {"general",
     SettingsSection::general,
     true,
     {"toolbarItem_ipad", "toolbarItem_general", "toolbarItem_help", "loginSwitch", "launchSwitch",
      "remoteSwitch", "supportedGroup.header", "unavailableGroup.header", "requestButton", "languageMenu",
      "appearanceMenu", "autoUpdatesSwitch", "updateChannelMenu", "checkUpdatesButton", "telemetrySwitch",
      "privacyLink"}},
    {"help",
     SettingsSection::help,
     true,
     {"toolbarItem_ipad", "toolbarItem_general", "toolbarItem_help", "guideLink", "supportLink",
      "exportDiagnostics", "copyDiagnostics"}},
};

TEST_F(SettingsKeyboardTest, TabVisitsEveryControlOfEachPageInReadingOrderAndShiftTabGoesBack) {
  withServices();
  for (const TabCase& each : kTabCases) {
    SCOPED_TRACE(each.name);
    model->setSettingsSection(each.section);
    // Tall enough for the whole page: the order does not depend on scrolling.
    show(each.toolbar, QSize(640, 2400));
    EXPECT_EQ(tabRound(), each.order);
    // From the first control, Shift+Tab goes to the last and on backwards.
    std::vector<std::string> back{focusedName()};
    for (std::size_t step = 1; step < each.order.size(); ++step) {
      backTab();
      back.push_back(focusedName());
    }
    std::reverse(back.begin() + 1, back.end());
    EXPECT_EQ(back, each.order);
  }
}

TEST_F(SettingsKeyboardTest, SpaceAndReturnActOnTheFocusedControlOfEachKind) {
  withServices();
  for (const int key : {Qt::Key_Space, Qt::Key_Return}) {
    SCOPED_TRACE(key == Qt::Key_Space ? "Space" : "Return");
    model->setSettingsSection(SettingsSection::general);
    show(true, QSize(640, 2400));

    // A section in the toolbar is chosen.
    tabTo("toolbarItem_help");
    press(key);
    EXPECT_EQ(model->settingsSection(), SettingsSection::help);
    // A link opens its address.
    desktop->addresses.clear();
    tabTo("guideLink");
    press(key);
    EXPECT_EQ(desktop->addresses, std::vector<std::string>{"https://example.invalid/guide"});
    // A button acts.
    pasted.clear();
    tabTo("copyDiagnostics");
    press(key);
    EXPECT_EQ(pasted.size(), 1u);

    tabTo("toolbarItem_general");
    press(key);
    ASSERT_EQ(model->settingsSection(), SettingsSection::general);
    // A switch toggles, and back.
    const bool launch = model->autoActivateOnLaunch();
    tabTo("launchSwitch");
    press(key);
    EXPECT_NE(model->autoActivateOnLaunch(), launch);
    press(key);
    EXPECT_EQ(model->autoActivateOnLaunch(), launch);
    // A disclosure header opens and closes its group.
    QQuickItem* group = item("supportedGroup");
    tabTo("supportedGroup.header");
    press(key);
    EXPECT_TRUE(group->property("expanded").toBool());
    EXPECT_TRUE(shows("disclosureBody"));
    press(key);
    EXPECT_FALSE(group->property("expanded").toBool());
    // A menu opens; Down moves to the next option and the key chooses it; Escape closes unchanged.
    QQuickItem* menu = item("appearanceMenu");
    const int appearance = menu->property("currentIndex").toInt();
    tabTo("appearanceMenu");
    press(key);
    EXPECT_TRUE(menu->property("open").toBool());
    press(Qt::Key_Escape);
    EXPECT_FALSE(menu->property("open").toBool());
    EXPECT_EQ(menu->property("currentIndex").toInt(), appearance);
    press(key);
    press(Qt::Key_Down);
    press(key);
    EXPECT_FALSE(menu->property("open").toBool());
    EXPECT_EQ(menu->property("currentIndex").toInt(), appearance + 1);
    model->setSettingsSection(SettingsSection::general);
    settle();
    item("appearanceMenu")->setProperty("currentIndex", appearance);

    // The model menu of the iPad page opens on the key as well, and Tab away closes it.
    model->setSettingsSection(SettingsSection::ipad);
    settle();
    tabTo("modelMenu");
    press(key);
    EXPECT_TRUE(item("modelMenu")->property("open").toBool());
    EXPECT_TRUE(shows("menuOverlay"));
    tab();
    EXPECT_FALSE(item("modelMenu")->property("open").toBool());
  }
}

TEST_F(SettingsKeyboardTest, AControlBelowTheVisiblePartScrollsIntoViewWhenItTakesTheFocus) {
  withServices();
  model->setSettingsSection(SettingsSection::general);
  show(true, QSize(640, 420));
  QQuickItem* scroller = item("settingsScroller");
  const auto contentY = [&] { return scroller->property("contentY").toDouble(); };
  const auto inView = [&](const char* name) {
    const QRectF viewport = scroller->mapRectToScene(QRectF(0, 0, scroller->width(), scroller->height()));
    QQuickItem* control = item(name);
    return viewport.contains(control->mapRectToScene(control->boundingRect()));
  };
  ASSERT_EQ(contentY(), 0);
  ASSERT_FALSE(inView("privacyLink"));
  tabTo("privacyLink");
  EXPECT_GT(contentY(), 0);
  EXPECT_TRUE(inView("privacyLink"));
  // Back up the page: each control the focus lands on is in view.
  for (const char* name : {"telemetrySwitch", "checkUpdatesButton", "updateChannelMenu", "autoUpdatesSwitch",
                           "appearanceMenu", "languageMenu", "requestButton"}) {
    backTab();
    ASSERT_EQ(focusedName(), name);
    EXPECT_TRUE(inView(name)) << name;
  }
  tabTo("loginSwitch");
  EXPECT_TRUE(inView("loginSwitch"));
  EXPECT_FALSE(inView("privacyLink"));
}

TEST_F(SettingsKeyboardTest, TheFocusRingShowsOnKeyboardFocusAndNotAfterAClick) {
  model->setSettingsSection(SettingsSection::general);
  show(true, QSize(640, 2400));
  tabTo("toolbarItem_ipad");
  EXPECT_TRUE(ringShown(item("toolbarItem_ipad")));
  tabTo("launchSwitch");
  EXPECT_TRUE(ringShown(item("launchSwitch")));
  EXPECT_FALSE(ringShown(item("toolbarItem_ipad")));
  for (const char* name : {"remoteSwitch", "supportedGroup.header", "unavailableGroup.header",
                           "requestButton", "languageMenu"}) {
    tab();
    ASSERT_EQ(focusedName(), name);
    EXPECT_TRUE(ringShown(window->activeFocusItem())) << name;
  }

  // A click on the switch keeps the focus where it is and hides the ring.
  click("launchSwitch");
  EXPECT_FALSE(ringShown(item("languageMenu")));
  EXPECT_FALSE(ringShown(item("launchSwitch")));
  tab();
  EXPECT_TRUE(ringShown(window->activeFocusItem())) << "the next key brings it back";

  // A menu that takes the focus with the click shows no ring either.
  model->setSettingsSection(SettingsSection::ipad);
  settle();
  click("modelMenu");
  ASSERT_EQ(focusedName(), "modelMenu");
  EXPECT_FALSE(ringShown(item("modelMenu")));
  press(Qt::Key_Escape);
  EXPECT_TRUE(ringShown(item("modelMenu")));
}

}  // namespace
}  // namespace korvanite::testing
