/*
 * Exercises RulerPicker through pointer presses, drags, arrow keys, accessibility value and action
 * calls, and width changes. The tests check its selection, the index the thumb follows, haptic
 * ticks counted by SceneUi, and the keys it passes to its parent. Picker wraps a scene from
 * pickerScene with four sizes in a 400-wide picker, so each size owns a 100-point slot. During a
 * drag, index follows the pointer while selection changes only on release.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QFont>
#include <QtTest/QTest>
#include <algorithm>
#include <functional>

#include "Tests/Design/QuickScene.h"

namespace korvanite {
namespace {

using platform::MotionPreference;
using testing::QuickScene;
using testing::SceneUi;

// A picker 400 points wide at the top-left of a container that counts the keys passed on to it.
QByteArray pickerScene(const char* selection, bool enabled = true) {
  // The selection is spliced unescaped between quotes, and enabled becomes a bare QML boolean;
  // keys the picker leaves unaccepted reach the Item's Keys handler and bump passedKeys.
  return QByteArray(R"(
    Item {
      width: 400; height: 200
      property int passedKeys: 0
      Keys.onPressed: event => passedKeys++
      RulerPicker {
        objectName: "picker"
        width: 400
        sizes: ["native", "roomy", "dense", "maximum"]
        selection: ")") +
         selection + "\"\n enabled: " + (enabled ? "true" : "false") + R"(
        accessibilityTitle: "Size"
      }
    })";
}

struct Picker {
  Picker(SceneUi& ui, const char* selection, bool enabled = true)
      : scene(ui, pickerScene(selection, enabled), QSize(400, 200)), item(scene.find("picker")) {}
  QString selection() const { return item->property("selection").toString(); }
  int index() const { return item->property("index").toInt(); }
  int passedKeys() { return scene.root()->property("passedKeys").toInt(); }
  void key(Qt::Key key) { QTest::keyClick(&scene.window(), key); }
  QuickScene scene;
  QQuickItem* item;
};

TEST(RulerPicker, AClickAtEightyPercentSelectsTheLastOfFourOnReleaseWithOneTick) {
  SceneUi ui;
  Picker picker(ui, "native");
  // With four 100-point slots, x 320 falls in slot 3 (320 / 100 = 3.2), which is maximum.
  QTest::mousePress(&picker.scene.window(), Qt::LeftButton, {}, QPoint(320, 27));
  // While the pointer is down the thumb follows it, but the choice is written only on release.
  EXPECT_EQ(picker.index(), 3);
  EXPECT_EQ(picker.selection(), "native");
  QTest::mouseRelease(&picker.scene.window(), Qt::LeftButton, {}, QPoint(320, 27));
  EXPECT_EQ(picker.selection(), "maximum");
  EXPECT_EQ(ui.haptics(), 1);
  EXPECT_EQ(picker.item->property("dragIndex").toInt(), -1);
}

TEST(RulerPicker, DragsTickOncePerChangeAndClampToTheEnds) {
  SceneUi ui;
  Picker picker(ui, "dense");
  auto& window = picker.scene.window();
  QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(250, 27));  // dense: no change, no tick
  EXPECT_EQ(ui.haptics(), 0);
  QTest::mouseMove(&window, QPoint(240, 27));  // still dense
  QTest::mouseMove(&window, QPoint(150, 27));  // roomy
  QTest::mouseMove(&window, QPoint(140, 27));  // still roomy
  // x −50 is clamped to index 0; the two ticks are dense to roomy and roomy to native, and
  // selection stays dense until release.
  QTest::mouseMove(&window, QPoint(-50, 27));  // past the start: native
  EXPECT_EQ(picker.index(), 0);
  EXPECT_EQ(ui.haptics(), 2);
  EXPECT_EQ(picker.selection(), "dense");
  QTest::mouseMove(&window, QPoint(390, 27));  // maximum
  QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(390, 27));
  EXPECT_EQ(picker.selection(), "maximum");
  // Moving to x 390 (slot 3) gives the third tick; the release, which writes maximum, adds none.
  EXPECT_EQ(ui.haptics(), 3);
}

TEST(RulerPicker, ArrowsClampWithoutWrapAndPassOnOnlyWhatTheyCannotUse) {
  struct Case {
    const char* name;
    const char* selection;
    bool enabled;
    Qt::Key key;
    const char* expected;
    bool passedOn;
    int ticks;
  };
  // An arrow at either end is consumed without a tick or wrap; a selection outside sizes, and any
  // key other than an arrow, are passed to the container instead.
  const Case cases[] = {
      {"right moves up", "native", true, Qt::Key_Right, "roomy", false, 1},
      {"up moves up", "dense", true, Qt::Key_Up, "maximum", false, 1},
      {"left moves down", "roomy", true, Qt::Key_Left, "native", false, 1},
      {"down moves down", "maximum", true, Qt::Key_Down, "dense", false, 1},
      {"right at the end", "maximum", true, Qt::Key_Right, "maximum", false, 0},
      {"left at the start", "native", true, Qt::Key_Left, "native", false, 0},
      {"a size not offered", "huge", true, Qt::Key_Right, "huge", true, 0},
      {"another key", "roomy", true, Qt::Key_A, "roomy", true, 0},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // A fresh SceneUi for each case starts the haptic count at zero.
    SceneUi ui;
    Picker picker(ui, testCase.selection, testCase.enabled);
    picker.item->forceActiveFocus();
    picker.key(testCase.key);
    EXPECT_EQ(picker.selection(), testCase.expected);
    EXPECT_EQ(picker.passedKeys(), testCase.passedOn ? 1 : 0);
    EXPECT_EQ(ui.haptics(), testCase.ticks);
  }
}

TEST(RulerPicker, NoHapticsUnderReduceMotionForDragsClicksKeysOrAdjustments) {
  SceneUi ui({{}, {}, MotionPreference::reduced});
  Picker picker(ui, "native");
  QTest::mouseClick(&picker.scene.window(), Qt::LeftButton, {}, QPoint(320, 27));
  EXPECT_EQ(picker.selection(), "maximum");
  auto* names = picker.scene.find("rulerNames");
  // (50, 10) in rulerNames lies in the first name's 100-point slot, which selects native.
  const QPointF firstName = names->mapToScene({50, 10});
  QTest::mouseClick(&picker.scene.window(), Qt::LeftButton, {}, firstName.toPoint());
  EXPECT_EQ(picker.selection(), "native");
  picker.item->forceActiveFocus();
  picker.key(Qt::Key_Right);
  // adjust with 1 steps up one size, from roomy (after the Right key) to dense.
  QMetaObject::invokeMethod(picker.item, "adjust", Q_ARG(QVariant, 1));
  EXPECT_EQ(picker.selection(), "dense");
  EXPECT_EQ(ui.haptics(), 0);
  // The thumb jumps at once.
  auto* thumb = picker.scene.find("rulerThumb");
  // Index 2's slot centre is 400 × 2.5 / 4 = 250; the thumb sits 5 to its left at 245, without
  // animation.
  EXPECT_DOUBLE_EQ(thumb->x(), 400 * 2.5 / 4 - 5);
}

TEST(RulerPicker, ClickOnANameSelectsItAndTicksEvenWhenAlreadySelected) {
  SceneUi ui;
  Picker picker(ui, "roomy");
  auto* names = picker.scene.find("rulerNames");
  // x 150 in the names row is roomy's slot; clicking it keeps roomy yet still ticks, and x 350
  // then picks maximum for the second tick.
  QTest::mouseClick(&picker.scene.window(), Qt::LeftButton, {}, names->mapToScene({150, 10}).toPoint());
  EXPECT_EQ(picker.selection(), "roomy");
  QTest::mouseClick(&picker.scene.window(), Qt::LeftButton, {}, names->mapToScene({350, 10}).toPoint());
  EXPECT_EQ(picker.selection(), "maximum");
  EXPECT_EQ(ui.haptics(), 2);
}

TEST(RulerPicker, SliderValueRoundsAndIsRefusedWhenDisabledOrNotANumber) {
  SceneUi ui;
  struct Case {
    const char* name;
    bool enabled;
    double value;
    const char* expected;
  };
  // 2.6 rounds to 3 (maximum) and 1.4 to 1 (roomy); 7, NaN and a disabled picker all leave native
  // in place rather than clamping.
  const Case cases[] = {
      {"rounded up", true, 2.6, "maximum"}, {"rounded down", true, 1.4, "roomy"},
      {"out of range", true, 7, "native"},  {"not a number", true, std::nan(""), "native"},
      {"disabled", false, 2, "native"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // The one SceneUi is shared across cases, so haptics are not checked here.
    Picker picker(ui, "native", testCase.enabled);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(picker.item);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Slider);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Size");
    QAccessibleValueInterface* slider = accessible->valueInterface();
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->minimumValue().toDouble(), 0);
    EXPECT_EQ(slider->maximumValue().toDouble(), 3);
    EXPECT_EQ(slider->minimumStepSize().toDouble(), 1);
    slider->setCurrentValue(testCase.value);
    EXPECT_EQ(picker.selection(), testCase.expected);
    // The value reads the selection again afterwards.
    EXPECT_EQ(slider->currentValue().toDouble(), picker.index());
  }
}

TEST(RulerPicker, AssistiveIncrementAndDecrementAdjustLikeTheArrows) {
  SceneUi ui;
  Picker picker(ui, "native");
  QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(picker.item)->actionInterface();
  ASSERT_NE(actions, nullptr);
  // The decrease at native is clamped without a tick, so the single tick comes from the increase
  // to roomy.
  actions->doAction(QAccessibleActionInterface::decreaseAction());
  EXPECT_EQ(picker.selection(), "native");
  actions->doAction(QAccessibleActionInterface::increaseAction());
  EXPECT_EQ(picker.selection(), "roomy");
  EXPECT_EQ(ui.haptics(), 1);
}

TEST(RulerPicker, DisabledPickerIgnoresDragsAndIsDrawnAtHalfOpacity) {
  SceneUi ui;
  Picker picker(ui, "native", false);
  QTest::mouseClick(&picker.scene.window(), Qt::LeftButton, {}, QPoint(320, 27));
  EXPECT_EQ(picker.selection(), "native");
  EXPECT_EQ(ui.haptics(), 0);
  EXPECT_DOUBLE_EQ(picker.item->opacity(), 0.5);
  EXPECT_FALSE(picker.item->activeFocusOnTab());
}

// Only a change of the choice moves the thumb with the spring: a picker that takes a new width (as one
// does when its window is first laid out) shows the thumb on its choice at once.
TEST(RulerPicker, TheThumbSpringsFromChoiceToChoiceButTakesANewWidthAtOnce) {
  SceneUi ui;
  Picker picker(ui, "roomy");
  auto* thumb = picker.scene.find("rulerThumb");
  // Widths 200, 0 and 400 put roomy's thumb at 70, −5 and 145 at once (width × 1.5 / 4 − 5), with
  // no spring.
  for (const double width : {200.0, 0.0, 400.0}) {
    picker.item->setWidth(width);
    EXPECT_DOUBLE_EQ(thumb->x(), width * 1.5 / 4 - 5) << "at a width of " << width;
  }
  picker.item->setProperty("selection", "maximum");
  // Right after the selection changes, the thumb is still at 145; it must reach 400 × 3.5 / 4 − 5
  // = 345 within five seconds.
  EXPECT_DOUBLE_EQ(thumb->x(), 400 * 1.5 / 4 - 5) << "the spring starts at the last choice";
  EXPECT_TRUE(QTest::qWaitFor([&] { return thumb->x() == 400 * 3.5 / 4 - 5; }, 5000))
      << "and ends on the new one";
}

}  // namespace
}  // namespace korvanite

namespace korvanite {
namespace {

TEST(RulerPicker, NamesReserveTwoLinesWrapWithoutEllipsisAndTheCurrentOneIsSemibold) {
  testing::SceneUi ui;
  // label maps each size to a display name, and caption gives one only to native; the picker is
  // 300 wide, so each slot is 75 points.
  testing::QuickScene scene(ui, R"(
    RulerPicker {
      width: 300
      sizes: ["native", "roomy", "dense", "maximum"]
      selection: "roomy"
      label: size => ({ native: "Larger controls", roomy: "More", dense: "Lots of space", maximum: "Max" })[size]
      caption: size => size === "native" ? "1376 × 1032" : undefined
    })",
                            QSize(300, 200));
  // The names are made by a repeater, so they are found through the visual tree.
  QList<QQuickItem*> names;
  // std::function lets the lambda call itself to walk every descendant.
  std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
    if (item->objectName() == "rulerName") {
      names.append(item);
    }
    for (auto* child : item->childItems()) {
      collect(child);
    }
  };
  collect(scene.root());
  ASSERT_EQ(names.size(), 4);
  // Sorted by scene x, so names[0] to names[3] follow the order of sizes.
  std::sort(names.begin(), names.end(), [](auto* a, auto* b) {
    return a->mapToScene({0, 0}).x() < b->mapToScene({0, 0}).x();
  });
  // "Larger controls" wraps to two lines without truncation, every name's container has the same
  // height, and the selected roomy name is DemiBold.
  EXPECT_EQ(names[0]->property("lineCount").toInt(), 2);
  EXPECT_FALSE(names[0]->property("truncated").toBool());
  EXPECT_EQ(names[0]->parentItem()->height(), names[1]->parentItem()->height());
  EXPECT_EQ(names[1]->property("font").value<QFont>().weight(), QFont::DemiBold);
  EXPECT_EQ(names[3]->property("font").value<QFont>().weight(), QFont::Normal);
  // While the pointer is down over the last choice, its name turns semibold before anything is chosen.
  QTest::mousePress(&scene.window(), Qt::LeftButton, {}, QPoint(290, 27));
  // The press at x 290 falls in slot 3 of four 75-point slots (290 / 75 ≈ 3.9), so maximum's name
  // turns DemiBold and roomy's returns to Normal.
  EXPECT_EQ(names[3]->property("font").value<QFont>().weight(), QFont::DemiBold);
  EXPECT_EQ(names[1]->property("font").value<QFont>().weight(), QFont::Normal);
  QTest::mouseRelease(&scene.window(), Qt::LeftButton, {}, QPoint(290, 27));
}

}  // namespace
}  // namespace korvanite
