// The status menu as assistive technologies meet it, offscreen: the switch row is one check box named by its
// title in its entry's place, a highlight focuses it alone as it focuses "Settings…", and a switch changes
// the row's own checked state while its inner parts stay nameless. The offscreen platform has no
// accessibility that could be turned on, so no event is sent here: the tests ask what each event would
// name. The events themselves are heard on the desktop's accessibility bus (Tests/Desktop).
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWindow>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Sources/Korvanite/Program/MenuBar/MenuBarController.h"
#include "Tests/Shell/ShellTestSupport.h"

namespace korvanite {
namespace {

using testing::settle;

class MenuAccessibilityTest : public testing::ModelStage {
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
    menu = std::make_unique<MenuBarController>(*model, std::filesystem::path("/nonexistent/MenuBarIcon.png"),
                                               QString(), environment, tray);
  }
  void open() {
    menu->menu().hide();
    settle();
    menu->popUp();
    settle();
    ASSERT_TRUE(menu->menu().isVisible());
  }
  void press(Qt::Key key) {
    QTest::keyClick(menu->menu().windowHandle(), key);
    settle();
  }
  QAccessibleInterface* row() { return QAccessible::queryAccessibleInterface(&menu->switchRow()); }
  QAccessibleInterface* statusMenu() { return QAccessible::queryAccessibleInterface(&menu->menu()); }
  QAccessibleInterface* entry(QAction& action) {
    return statusMenu()->child(static_cast<int>(menu->menu().actions().indexOf(&action)));
  }
  std::string text(const std::string& key) const { return model->copy().text(key); }
  static std::string name(QAccessibleInterface* about) {
    return about ? about->text(QAccessible::Name).toStdString() : "(none)";
  }
  // What the menu's focus event names: Qt's menu tells a highlight as the focus of its child at the index of
  // the highlighted entry.
  QAccessibleInterface* focusedByTheMenu() {
    QAccessibleEvent focus(&menu->menu(), QAccessible::Focus);
    focus.setChild(static_cast<int>(menu->menu().actions().indexOf(menu->menu().activeAction())));
    return focus.accessibleInterface();
  }
  // The row's inner parts: its texts and its switch.
  QList<QWidget*> innerParts() { return menu->switchRow().findChildren<QWidget*>(); }

  platform::UiEnvironment environment{platform::UiOverrides(), platform::UiEnvironment::DesktopSource::none};
  testing::TestTray tray;
  std::unique_ptr<MenuBarController> menu;
};

// Every object below the menu, each once.
void collect(QAccessibleInterface* object, std::vector<QAccessibleInterface*>& found) {
  for (int index = 0; index < object->childCount(); ++index) {
    QAccessibleInterface* child = object->child(index);
    ASSERT_NE(child, nullptr) << "child " << index << " of " << object->text(QAccessible::Name).toStdString();
    found.push_back(child);
    collect(child, found);
  }
}

TEST_F(MenuAccessibilityTest, TheRowIsOneCheckBoxNamedByItsTitleInItsEntrysPlace) {
  struct Case {
    const char* name;
    // None: no iPad model chosen yet, which blocks the switch.
    bool withSelection;
    bool on;
  };
  for (const Case c : {Case{"off", true, false}, Case{"on", true, true}, Case{"blocked", false, false}}) {
    SCOPED_TRACE(c.name);
    menu.reset();
    build(c.withSelection, c.withSelection);
    makeMenu();
    if (c.on) {
      switchedOn();
    } else {
      started();
    }
    open();
    const bool blocked = !c.withSelection;
    ASSERT_EQ(model->blockReason().has_value(), blocked);

    QAccessibleInterface* switchRow = row();
    ASSERT_NE(switchRow, nullptr);
    EXPECT_EQ(switchRow->role(), QAccessible::CheckBox);
    EXPECT_EQ(name(switchRow), text("menu.display"));
    const std::string description = switchRow->text(QAccessible::Description).toStdString();
    EXPECT_EQ(description.rfind(text(c.on ? "state.active" : "state.off"), 0), 0u) << description;
    if (blocked) {
      EXPECT_NE(description.find(*model->displayBlockMessage()), std::string::npos) << description;
    }
    const QAccessible::State state = switchRow->state();
    EXPECT_TRUE(state.checkable);
    EXPECT_EQ(bool(state.checked), c.on);
    EXPECT_EQ(bool(state.disabled), blocked);
    EXPECT_FALSE(state.invisible);
    EXPECT_FALSE(state.focused) << "no entry is highlighted as the menu opens";
    EXPECT_EQ(switchRow->childCount(), 0) << "its texts and switch are no objects of their own";
    const QStringList actions = switchRow->actionInterface()->actionNames();
    EXPECT_EQ(actions, blocked ? QStringList() : QStringList{QAccessibleActionInterface::toggleAction()});

    // The menu lists it in its entry's place, and each entry knows its place.
    QAccessibleInterface* shownMenu = statusMenu();
    EXPECT_EQ(switchRow->parent(), shownMenu);
    EXPECT_EQ(shownMenu->role(), QAccessible::PopupMenu);
    ASSERT_EQ(shownMenu->childCount(), menu->menu().actions().size());
    EXPECT_EQ(entry(menu->displayItem()), switchRow);
    for (int index = 0; index < shownMenu->childCount(); ++index) {
      EXPECT_EQ(shownMenu->indexOfChild(shownMenu->child(index)), index) << name(shownMenu->child(index));
    }
    QAccessibleInterface* settings = entry(menu->settingsItem());
    EXPECT_EQ(settings->role(), QAccessible::MenuItem);
    EXPECT_EQ(name(settings), menu->settingsItem().text().toStdString());
    EXPECT_TRUE(entry(menu->recoveryItem())->state().invisible);
    EXPECT_EQ(shownMenu->childAt(switchRow->rect().center().x(), switchRow->rect().center().y()), switchRow);

    // Nothing of the row's inside is reachable.
    std::vector<QAccessibleInterface*> all;
    collect(shownMenu, all);
    for (QAccessibleInterface* object : all) {
      auto* widget = qobject_cast<QWidget*>(object->object());
      EXPECT_FALSE(widget && widget != &menu->switchRow() && menu->switchRow().isAncestorOf(widget))
          << name(object);
    }
  }
}

// Each key that moves the highlight, and the pointer, focuses exactly one object: the row as one check
// box, "Settings…" as its menu item. The menu's focus event names it, and no widget of the menu takes the
// keyboard focus, whose change would tell a second focus.
TEST_F(MenuAccessibilityTest, AHighlightFocusesTheRowAloneAsItFocusesSettings) {
  started();
  open();
  const QRect rowArea = menu->menu().actionGeometry(&menu->displayItem());
  struct Step {
    const char* name;
    std::function<void()> move;
    QAccessibleInterface* expected;
  };
  const Step steps[] = {
      {"Down onto the row", [&] { press(Qt::Key_Down); }, row()},
      {"Down onto Settings…", [&] { press(Qt::Key_Down); }, entry(menu->settingsItem())},
      {"Up onto the row", [&] { press(Qt::Key_Up); }, row()},
      {"Down onto Settings…, again", [&] { press(Qt::Key_Down); }, entry(menu->settingsItem())},
      {"the pointer onto the row",
       [&] {
         QTest::mouseMove(menu->menu().windowHandle(), rowArea.center() + QPoint(1, 1));
         QTest::mouseMove(menu->menu().windowHandle(), rowArea.center());
         settle();
       },
       row()},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.move();
    QAccessibleInterface* focused = focusedByTheMenu();
    EXPECT_EQ(focused, step.expected) << name(focused);
    ASSERT_NE(focused, nullptr);
    EXPECT_FALSE(name(focused).empty());
    EXPECT_TRUE(focused->state().focused);
    QWidget* keyboard = QApplication::focusWidget();
    EXPECT_TRUE(keyboard == nullptr || keyboard == &menu->menu())
        << "a widget of the menu took the focus: " << keyboard->metaObject()->className();
    int focusedEntries = 0;
    for (int index = 0; index < statusMenu()->childCount(); ++index) {
      focusedEntries += statusMenu()->child(index)->state().focused ? 1 : 0;
    }
    EXPECT_EQ(focusedEntries, 1);
  }
}

// Return on the row switches the display on and then off again: the row takes no input while the display
// switches, and then is checked exactly while the display is on, its description the new status. Its inner
// parts have neither name nor role to tell the change with: the switch is no check box of its own, and no
// text is a name.
TEST_F(MenuAccessibilityTest, ASwitchChangesTheRowsCheckedStateAndItsInnerPartsSayNothing) {
  started();
  const auto expectSilentInnerParts = [&] {
    for (QWidget* part : innerParts()) {
      QAccessibleInterface* described = QAccessible::queryAccessibleInterface(part);
      ASSERT_NE(described, nullptr);
      EXPECT_NE(described->role(), QAccessible::CheckBox) << part->metaObject()->className();
      EXPECT_EQ(name(described), "") << part->metaObject()->className();
    }
  };
  ASSERT_FALSE(innerParts().empty());
  expectSilentInnerParts();
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "switched on" : "switched off");
    open();
    press(Qt::Key_Down);
    EXPECT_EQ(bool(row()->state().checked), !on);
    press(Qt::Key_Return);
    ASSERT_GT(backend->openCalls(), 0);
    EXPECT_TRUE(row()->state().disabled) << "the row takes no input while the display switches";
    if (on) {
      backend->answerVerified("activate");
      settle();
    }
    succeedEveryOpenCall();
    returns.take();
    ASSERT_EQ(model->displayIsOn(), on);
    EXPECT_EQ(bool(row()->state().checked), on);
    EXPECT_FALSE(row()->state().disabled);
    EXPECT_EQ(name(row()), text("menu.display"));
    const std::string description = row()->text(QAccessible::Description).toStdString();
    EXPECT_EQ(description.rfind(text(on ? "state.active" : "state.off"), 0), 0u) << description;
    expectSilentInnerParts();
  }
}

// Assistive technologies press the entries themselves: the row's toggle asks for the display, a plain
// entry's press chooses it.
TEST_F(MenuAccessibilityTest, TheRowsToggleAsksForTheDisplayAndAnEntrysPressChoosesIt) {
  started();
  open();
  row()->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  settle();
  ASSERT_GT(backend->openCalls(), 0);
  EXPECT_EQ(backend->oldestOpenCall(), "activate");
  backend->answerVerified("activate");
  settle();
  returns.take();
  EXPECT_TRUE(model->displayIsOn());

  windows.clear();
  open();
  QAccessibleInterface* settings = entry(menu->settingsItem());
  EXPECT_EQ(settings->actionInterface()->actionNames(),
            QStringList{QAccessibleActionInterface::pressAction()});
  settings->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  settle();
  EXPECT_FALSE(menu->menu().isVisible());
  EXPECT_EQ(windows.size(), 1u);
}

}  // namespace
}  // namespace korvanite
