/*
 * Drives design-system controls in QuickScene windows with simulated mouse, keyboard and
 * accessibility calls. The tests check rendered colours, spring-driven scale, hit areas,
 * label-width stability, search-field clearing, status-dot glow and the drawing of an unknown
 * symbol. Each test builds its own SceneUi, whose traits select palette and motion. Results are
 * read back through item properties, accessible interfaces or root-level counters that QML
 * handlers increment.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QtTest/QTest>

#include "Sources/Korvanite/Program/Palette/Palette.h"
#include "Tests/Design/QuickScene.h"

namespace korvanite {
namespace {

using platform::ColorScheme;
using platform::ColorSchemeContrast;
using platform::MotionPreference;
using testing::near;
using testing::QuickScene;
using testing::SceneUi;

TEST(TactileButton, FilledPrimaryGradientEndsAtFilledAccent) {
  for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
    SceneUi ui({scheme, {}, {}});
    const Palette palette = Palette::current(scheme, ColorSchemeContrast::standard);
    // A tall button makes the gradient's last rows inside the rim equal to its bottom colour.
    QuickScene scene(ui, R"(
      Rectangle { width: 300; height: 300; color: "white"
        TactileButton { x: 50; y: 20; width: 200; height: 240; text: "" } })",
                     QSize(300, 300));
    const QImage image = scene.grab();
    // Three rows inside the bottom edge at the horizontal centre must match filledAccent within
    // one step; three rows below the top, filledAccentTop is checked with a looser tolerance of
    // four steps.
    EXPECT_TRUE(near(image.pixelColor(150, 20 + 240 - 3), palette.filledAccent()));
    EXPECT_TRUE(near(image.pixelColor(150, 20 + 3), palette.filledAccentTop(), 4));
  }
}

TEST(TactileButton, PressedShrinksOnTheSpringAndKeepsItsSizeUnderReduceMotion) {
  for (const auto motion : {MotionPreference::full, MotionPreference::reduced}) {
    SceneUi ui({{}, {}, motion});
    QuickScene scene(ui, R"(
      Item { width: 300; height: 100
        TactileButton { objectName: "button"; x: 50; y: 30; width: 200; height: 30; text: "Continue" } })");
    auto* button = scene.find("button");
    // (150, 45) is the button's centre: x 50 + 200 / 2, y 30 + 30 / 2.
    QTest::mousePress(&scene.window(), Qt::LeftButton, {}, QPoint(150, 45));
    ASSERT_TRUE(button->property("pressed").toBool());
    // Right after the press the scale has not jumped: it runs on the spring.
    EXPECT_EQ(button->scale(), 1.0);
    if (motion == MotionPreference::full) {
      // Under full motion the scale should settle within 1e-6 of 0.97 before waitUntil's
      // two-second limit; under reduced motion it is still exactly 1.0 after 50 ms.
      EXPECT_TRUE(QuickScene::waitUntil([&] { return std::abs(button->scale() - 0.97) < 1e-6; }));
    } else {
      QTest::qWait(50);
      EXPECT_EQ(button->scale(), 1.0);
    }
    QTest::mouseRelease(&scene.window(), Qt::LeftButton, {}, QPoint(150, 45));
    // Release brings the scale back to 1.0 under both motion preferences.
    EXPECT_TRUE(QuickScene::waitUntil([&] { return button->scale() == 1.0; }));
  }
}

TEST(TactileButton, DisabledKeepsItsColoursAtReducedOpacityAndIgnoresClicks) {
  SceneUi ui;
  QuickScene scene(ui, R"(
    Item { width: 300; height: 100
      property int clicks: 0
      TactileButton { objectName: "button"; x: 50; y: 30; width: 200; kind: TactileButton.Kind.Destructive
                      enabled: false; onClicked: parent.clicks++ } })");
  // The disabled Destructive button is drawn at 0.45 opacity, and a click at its position leaves
  // the root's clicks counter at 0.
  EXPECT_DOUBLE_EQ(scene.find("button")->opacity(), 0.45);
  QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, QPoint(150, 45));
  EXPECT_EQ(scene.root()->property("clicks").toInt(), 0);
}

TEST(TactileButton, OnlyTheCapsuleTakesClicks) {
  SceneUi ui;
  QuickScene scene(ui, R"(
    Item { width: 300; height: 100
      property int clicks: 0
      TactileButton { x: 50; y: 30; width: 200; height: 30; text: "Go"; onClicked: parent.clicks++ } })");
  // A 30-high capsule has round ends of radius 15 centred at (65, 45) and (235, 45); (51, 31) is
  // about 20 from the left centre and misses, while (56, 45) is 9 away and hits.
  QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, QPoint(51, 31));  // the box's corner
  EXPECT_EQ(scene.root()->property("clicks").toInt(), 0);
  QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, QPoint(56, 45));  // the capsule's rounded end
  QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, QPoint(150, 45));
  EXPECT_EQ(scene.root()->property("clicks").toInt(), 2);
}

// A button whose label changes keeps the width of its widest label, whichever it shows first, so that it
// and the button beside it stay where they are; each label still fits without an ellipsis.
TEST(TactileButton, AButtonWhoseLabelChangesKeepsTheWidthOfItsWidestLabel) {
  SceneUi ui;
  struct Case {
    const char* what;
    const char* first;
    const char* second;
  };
  const Case cases[] = {{"shorter label second", "Copy Message", "Copied"},
                        {"longer label second", "Copied", "Copy Message"},
                        {"German", "Nachricht kopieren", "Kopiert"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The widest label is chosen by byte length with qstrlen, not by rendered width.
    const QString widest = qstrlen(c.first) > qstrlen(c.second) ? c.first : c.second;
    // %1 and %2 fill the two labels and %3 the widest one, which a hidden Text measures in the
    // button's DemiBold body font; the button's text binds to the root's shown property.
    QuickScene scene(ui, QString(R"(
      Item { width: 500; height: 100
        property string shown: "%1"
        Row { x: 20; y: 30; spacing: 10
          TactileButton { objectName: "changing"; kind: TactileButton.Kind.Secondary
                          text: parent.parent.shown; labels: ["%1", "%2"] }
          TactileButton { objectName: "neighbour"; text: "Open Mail" } }
        Text { objectName: "widest"; visible: false; text: "%3"
               font: Theme.font(TextStyle.Body, Font.DemiBold) } })")
                             .arg(c.first, c.second, widest)
                             .toUtf8());
    QQuickItem* button = scene.find("changing");
    QQuickItem* neighbour = scene.find("neighbour");
    const qreal width = button->width();
    const qreal neighbourX = neighbour->x();
    // The width is the widest label's implicit width plus 32, whichever of the two labels is shown
    // first.
    EXPECT_DOUBLE_EQ(width, scene.find("widest")->implicitWidth() + 32);
    // Switching shown to the second label must update the text while the width and the neighbour's
    // x stay exactly as they were.
    scene.root()->setProperty("shown", QString::fromUtf8(c.second));
    EXPECT_EQ(button->property("text").toString(), QString::fromUtf8(c.second));
    EXPECT_DOUBLE_EQ(button->width(), width);
    EXPECT_DOUBLE_EQ(neighbour->x(), neighbourX);
  }
}

TEST(SearchField, PromptIsTheAccessibleNameAndClearShowsOnlyWithText) {
  SceneUi ui;
  QuickScene scene(ui, R"(
    SearchField { objectName: "field"; width: 300; prompt: "Search models"; clearLabel: "Clear search" })");
  auto* input = scene.find("searchInput");
  auto* clear = scene.find("searchClear");
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(input);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->text(QAccessible::Name), "Search models");
  QAccessibleInterface* clearAccessible = QAccessible::queryAccessibleInterface(clear);
  ASSERT_NE(clearAccessible, nullptr);
  EXPECT_EQ(clearAccessible->text(QAccessible::Name), "Clear search");

  // The clear button is hidden while the field is empty, shown after one typed letter, and hidden
  // again once Backspace empties it; the root's text property mirrors the input.
  EXPECT_FALSE(clear->isVisible());
  input->forceActiveFocus();
  QTest::keyClick(&scene.window(), Qt::Key_A);
  EXPECT_EQ(scene.root()->property("text").toString(), "a");
  EXPECT_TRUE(clear->isVisible());
  QTest::keyClick(&scene.window(), Qt::Key_Backspace);
  EXPECT_FALSE(clear->isVisible());

  for (const char letter : {'p', 'r', 'o'}) {
    QTest::keyClick(&scene.window(), letter);
  }
  ASSERT_TRUE(clear->isVisible());
  const QPointF centre = clear->mapToScene({clear->width() / 2, clear->height() / 2});
  // Clicking the clear button's centre, mapped to scene coordinates, must empty both the root's
  // and the input's text and hide the button again.
  QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, centre.toPoint());
  EXPECT_EQ(scene.root()->property("text").toString(), "");
  EXPECT_EQ(input->property("text").toString(), "");
  EXPECT_FALSE(clear->isVisible());
}

TEST(StatusDot, ShowsItsTintAndGlowsExceptWhenOff) {
  SceneUi ui;
  struct Case {
    const char* tint;
    QColor colour;
    bool glows;
  };
  // Each tint's expected sRGB colour and whether its glow shows; only Off has no glow.
  const Case cases[] = {{"On", QColor(46, 158, 91), true},
                        {"Busy", QColor(217, 146, 30), true},
                        {"Problem", QColor(200, 71, 59), true},
                        {"Off", QColor(165, 158, 148), false}};
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.tint);
    // The tint name is spliced into the StatusDot.Tint enum reference in the QML source.
    QuickScene scene(ui,
                     "Rectangle { width: 100; height: 100; color: \"white\"\n"
                     "  StatusDot { objectName: \"dot\"; x: 30; y: 30; size: 40; tint: StatusDot.Tint." +
                         QByteArray(testCase.tint) + " } }",
                     QSize(100, 100));
    auto* dot = scene.find("dot");
    auto* glow = scene.find("statusGlow");
    EXPECT_EQ(glow->isVisible(), testCase.glows);
    // The glow is 84 wide for a dot of size 40 whatever the tint, while the dot's implicit width
    // equals its size.
    EXPECT_DOUBLE_EQ(glow->width(), 84);
    EXPECT_DOUBLE_EQ(dot->implicitWidth(), 40);
    // Below the highlight, which fades out at the dot's middle, the dot shows its tint unchanged.
    const QImage image = scene.grab();
    // (50, 62) is on the dot's vertical centre line, 12 below its centre at (50, 50), inside the
    // 40-wide dot that starts at (30, 30).
    EXPECT_TRUE(near(image.pixelColor(50, 62), testCase.colour))
        << image.pixelColor(50, 62).name().toStdString();
  }
}

TEST(SymbolImage, AnUnknownNameDrawsNothing) {
  SceneUi ui;
  QuickScene scene(ui, R"(
    Rectangle { width: 40; height: 40; color: "white"
      SymbolImage { width: 40; height: 40; name: "../../etc/missing"; color: "black" } })",
                   QSize(40, 40));
  const QImage image = scene.grab();
  // Samples an 8 × 8 grid every 5 pixels; each sample must be exactly the white of the Rectangle,
  // so the path-like name draws nothing.
  for (int y = 0; y < 40; y += 5) {
    for (int x = 0; x < 40; x += 5) {
      EXPECT_EQ(image.pixelColor(x, y), QColor(Qt::white));
    }
  }
}

}  // namespace
}  // namespace korvanite
