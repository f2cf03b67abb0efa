// The status menu offscreen: what its three entries show in each state, the switch row's height rules
// and input, and the keyboard routing while the menu is open.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <optional>
#include <ostream>
#include <stdexcept>

#include "Sources/Korvanite/MenuBar/MenuBarController.h"
#include "Tests/Shell/ShellTestSupport.h"

namespace korvanite {
namespace {

using testing::settle;

class MenuBarTest : public testing::ModelStage {
 protected:
  void SetUp() override {
    ModelStage::SetUp();
    makeMenu();
  }
  void TearDown() override {
    menu.reset();
    ModelStage::TearDown();
  }
  void makeMenu() {
    menu = std::make_unique<MenuBarController>(*model, std::filesystem::path("/nonexistent/MenuBarIcon.svg"));
  }
  std::string text(const std::string& key) const { return model->copy().text(key); }
  std::vector<std::string> visibleTitles() {
    std::vector<std::string> titles;
    for (QAction* action : menu->menu().actions()) {
      if (action->isSeparator()) {
        titles.push_back("—");
      } else if (action->isVisible()) {
        titles.push_back(action->text().toStdString());
      }
    }
    return titles;
  }

  std::unique_ptr<MenuBarController> menu;
};

TEST_F(MenuBarTest, ThreeEntriesWithoutSeparatorsFollowTheModel) {
  started();
  EXPECT_EQ(visibleTitles(),
            (std::vector<std::string>{text("menu.display"), text("menu.settings"), text("action.quit")}));
  EXPECT_TRUE(menu->displayItem().isEnabled());
  EXPECT_EQ(menu->statusItem().toolTip().toStdString(), model->catalog().metadata.publicName);
  EXPECT_EQ(menu->switchRow().statusLabel().text().toStdString(), text("state.off"));
  EXPECT_FALSE(menu->switchRow().hasReason());

  // Busy: the row is disabled and gives no reason.
  launch("on", model->setDisplayEnabled(true));
  settle();
  EXPECT_FALSE(menu->displayItem().isEnabled());
  EXPECT_FALSE(menu->switchRow().rowEnabled());
  EXPECT_FALSE(menu->switchRow().switchControl().isEnabled());
  EXPECT_FALSE(menu->switchRow().hasReason());
  backend->answerVerified("activate");
  settle();
  EXPECT_TRUE(menu->switchRow().isOn());
  EXPECT_EQ(menu->switchRow().statusLabel().text().toStdString(), text("state.active"));
  returns.take();
}

TEST_F(MenuBarTest, AMissingProfileDisablesTheRowAndNamesTheIPadSettings) {
  menu.reset();
  build(false, false);
  makeMenu();
  EXPECT_EQ(visibleTitles()[1], text("menu.ipadSettings"));
  EXPECT_FALSE(menu->displayItem().isEnabled());
  EXPECT_TRUE(menu->switchRow().hasReason());
  EXPECT_EQ(menu->switchRow().reasonLabel().text().toStdString(), text("menu.blockedProfile"));
}

// A switch-off that fails leaves a cleanup pending: the display entry becomes a plain entry titled by
// the failure's action and the display status, and choosing it restores.
struct RecoveryEntryCase {
  const char* name;
  // How the backend classifies the failed switch-off; none: its default.
  std::optional<DisplayFailure> classified;
  DisplayFailure shown;
  const char* actionKey;
  const char* statusKey;
};

void PrintTo(const RecoveryEntryCase& c, std::ostream* out) {
  *out << c.name;
}

class MenuBarRecoveryEntryTest : public MenuBarTest,
                                 public ::testing::WithParamInterface<RecoveryEntryCase> {};

TEST_P(MenuBarRecoveryEntryTest, APendingCleanupShowsThePlainEntryOfTheFailureThatRestores) {
  const RecoveryEntryCase& c = GetParam();
  if (c.classified) {
    backend->classify = [failure = *c.classified](const std::exception_ptr&) { return failure; };
  }
  switchedOn();
  launch("off", model->setDisplayEnabled(false));
  while (backend->openCalls() > 0) {
    backend->fail(backend->oldestOpenCall(), std::make_exception_ptr(std::runtime_error("stuck")));
    settle();
  }
  returns.take();
  ASSERT_TRUE(model->controller().requiresCleanup());
  ASSERT_EQ(model->controller().failure(), c.shown);
  ASSERT_TRUE(menu->showsRecovery());
  EXPECT_EQ(visibleTitles(), (std::vector<std::string>{text(c.actionKey) + " · " + text(c.statusKey),
                                                       text("menu.settings"), text("action.quit")}));
  backend->takeCalls();
  menu->recoveryItem().trigger();
  settle();
  const auto calls = backend->takeCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "recover");
  while (backend->openCalls() > 0) {
    answer(backend->oldestOpenCall());
  }
}

using Reason = DisplayFailureReason;
using Disposition = DisplayFailureDisposition;

INSTANTIATE_TEST_SUITE_P(
    EveryDisposition, MenuBarRecoveryEntryTest,
    ::testing::Values(RecoveryEntryCase{"unclassified",
                                        std::nullopt,
                                        {Reason::operationFailed, Disposition::restorationRequired},
                                        "action.restore",
                                        "state.recoveryRequired"},
                      RecoveryEntryCase{"retryAllowed",
                                        DisplayFailure{Reason::operationFailed, Disposition::retryAllowed},
                                        {Reason::operationFailed, Disposition::retryAllowed},
                                        "action.retry",
                                        "state.recoveryRequired"},
                      RecoveryEntryCase{"observerMayQuit",
                                        DisplayFailure{Reason::otherSession, Disposition::observerMayQuit},
                                        {Reason::otherSession, Disposition::observerMayQuit},
                                        "action.retry",
                                        "state.blocked"}),
    [](const ::testing::TestParamInfo<RecoveryEntryCase>& info) { return std::string(info.param.name); });

TEST_F(MenuBarTest, ARefusedSwitchLeavesTheRowOnTheModelsState) {
  started();
  menu->switchRow().switchControl().click();  // off → asks for on
  EXPECT_FALSE(menu->switchRow().switchControl().isChecked());
  EXPECT_EQ(backend->oldestOpenCall(), "activate");
  backend->answerVerified("activate");
  settle();
  EXPECT_TRUE(menu->switchRow().switchControl().isChecked());
}

TEST_F(MenuBarTest, TheRowGrowsByItsReasonAndNeverMeasuresNarrowerThanOnePoint) {
  DisplaySwitchMenuRow row;
  row.resize(264, 38);
  row.update("Display", "Display", "Off", std::string(), false, true);
  const int plain = row.preferredHeight(264);
  EXPECT_FALSE(row.hasReason());
  EXPECT_FALSE(row.reasonLabel().isVisibleTo(&row));
  row.update("Display", "Display", "Off", std::string("Choose an iPad model first."), false, true);
  EXPECT_GT(row.preferredHeight(264), plain + DisplaySwitchMenuRow::lineGap);
  // A hidden row takes its height when it shows, a shown one at once.
  row.show();
  EXPECT_EQ(row.height(), row.preferredHeight(264));
  row.update("Display", "Display", "Off", std::string(), false, true);
  EXPECT_EQ(row.height(), plain);
  // Any width up to the chrome measures with a text column of one point.
  EXPECT_EQ(row.preferredHeight(84), row.preferredHeight(10));
  EXPECT_EQ(row.preferredHeight(84), row.preferredHeight(85));
}

TEST_F(MenuBarTest, TheRowTogglesOnClicksKeysAndPressesOnlyWhileEnabled) {
  DisplaySwitchMenuRow row;
  std::vector<bool> wanted;
  row.change = [&](bool value) { wanted.push_back(value); };
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "enabled" : "disabled");
    wanted.clear();
    row.update("Display", "Display", "Off", std::nullopt, false, enabled);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(20, 12), QPointF(20, 12), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&row, &release);
    for (const int key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Enter}) {
      QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
      QCoreApplication::sendEvent(&row, &press);
      EXPECT_TRUE(press.isAccepted()) << "the three keys are never passed on";
    }
    row.performAccessibilityPress();
    EXPECT_EQ(wanted, enabled ? std::vector<bool>(5, true) : std::vector<bool>{});
  }
}

TEST_F(MenuBarTest, KeyboardRoutingTogglesOnceForTheThreeKeysWithoutCommandModifiers) {
  int activations = 0;
  QMenu plainMenu;
  QWidgetAction rowItem(&plainMenu);
  rowItem.setDefaultWidget(new QWidget());
  QAction plainItem("Restore");
  MenuSwitchKeyboardRouter router(&plainMenu, &rowItem, [&] { ++activations; });

  struct Case {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat;
    bool rowHighlighted;
    bool consumed;
    int activations;
  };
  const Case cases[] = {
      {"Return", Qt::Key_Return, Qt::NoModifier, false, true, true, 1},
      {"Space", Qt::Key_Space, Qt::NoModifier, false, true, true, 1},
      {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, false, true, true, 1},
      {"Shift-Return", Qt::Key_Return, Qt::ShiftModifier, false, true, true, 1},
      {"held Return", Qt::Key_Return, Qt::NoModifier, true, true, true, 0},
      {"Ctrl-Space", Qt::Key_Space, Qt::ControlModifier, false, true, false, 0},
      {"Alt-Enter", Qt::Key_Enter, Qt::AltModifier, false, true, false, 0},
      {"Meta-Return", Qt::Key_Return, Qt::MetaModifier, false, true, false, 0},
      {"another key", Qt::Key_Down, Qt::NoModifier, false, true, false, 0},
      {"plain restore entry", Qt::Key_Return, Qt::NoModifier, false, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    activations = 0;
    QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, QString(), c.autoRepeat);
    EXPECT_EQ(router.handle(event, c.rowHighlighted ? static_cast<QAction*>(&rowItem) : &plainItem),
              c.consumed);
    EXPECT_EQ(activations, c.activations);
  }
  rowItem.setEnabled(false);
  QKeyEvent event(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  EXPECT_FALSE(router.handle(event, &rowItem));
}

TEST_F(MenuBarTest, BeginningTwiceLeavesOneWatchAndEndRemovesIt) {
  int activations = 0;
  auto* row = new QWidget();
  QWidgetAction rowItem(nullptr);
  rowItem.setDefaultWidget(row);
  QMenu plainMenu;
  plainMenu.addAction(&rowItem);
  MenuSwitchKeyboardRouter router(&plainMenu, &rowItem, [&] { ++activations; });
  plainMenu.popup(QPoint(10, 10));
  settle();
  plainMenu.setActiveAction(&rowItem);
  router.begin();
  router.begin();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(&plainMenu, &press);
  EXPECT_EQ(activations, 1) << "one watch, one toggle";
  router.end();
  EXPECT_FALSE(router.isRouting());
  QKeyEvent again(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
  QCoreApplication::sendEvent(&plainMenu, &again);
  EXPECT_EQ(activations, 1);
  plainMenu.hide();
}

}  // namespace
}  // namespace korvanite
