/*
 * Builds QML snippets of cards, hairlines and form rows in an offscreen QuickScene, then checks
 * rendered pixels against the Palette of the same appearance and item geometry against fixed
 * spacings. Each scene's SceneUi gets the same scheme and contrast as the palette queried, so
 * expected and rendered colours come from one appearance.
 */
#include <gtest/gtest.h>

#include "Sources/Korvanite/Program/Palette/Palette.h"
#include "Tests/Design/QuickScene.h"

namespace korvanite {
namespace {

using platform::ColorScheme;
using platform::ColorSchemeContrast;
using testing::near;
using testing::QuickScene;
using testing::SceneUi;

// One appearance to render in: the name labels failures through SCOPED_TRACE, and scheme and
// contrast go both to SceneUi and to Palette::current so that expectations match the render.
struct Column {
  const char* name;
  ColorScheme scheme;
  ColorSchemeContrast contrast;
};

constexpr Column columns[] = {
    {"light", ColorScheme::light, ColorSchemeContrast::standard},
    {"dark", ColorScheme::dark, ColorSchemeContrast::standard},
    {"light, increased contrast", ColorScheme::light, ColorSchemeContrast::increased},
    {"dark, increased contrast", ColorScheme::dark, ColorSchemeContrast::increased},
};

// Formats only red, green and blue as "(r, g, b)" for failure output; alpha is left out, as near
// also ignores it.
std::string describe(QColor colour) {
  return "(" + std::to_string(colour.red()) + ", " + std::to_string(colour.green()) + ", " +
         std::to_string(colour.blue()) + ")";
}

TEST(ContainerRendering, CardShowsSurfaceInsideAndBackgroundOutsideInEveryColumn) {
  for (const auto& column : columns) {
    SCOPED_TRACE(column.name);
    SceneUi ui({column.scheme, column.contrast, {}});
    const Palette palette = Palette::current(column.scheme, column.contrast);
    // The card sits in the lower half, below the background's white wash.
    QuickScene scene(ui, R"(
      AppBackground {
        width: 400; height: 400
        Card { x: 100; y: 240; width: 200; title: "Title"; Item { width: 10; height: 60 } }
      })",
                     QSize(400, 400));
    const QImage image = scene.grab();
    // (200, 300) lies inside the card, which spans x 100 to 300 from y 240; (20, 390) is left of
    // it near the bottom, on the bare background.
    const QColor inside = image.pixelColor(200, 300);
    const QColor outside = image.pixelColor(20, 390);
    EXPECT_TRUE(near(inside, palette.surface)) << describe(inside);
    EXPECT_TRUE(near(outside, palette.background)) << describe(outside);
    // The card's edge carries the hairline over the surface, so it differs from both.
    const QColor edge = image.pixelColor(200, int(scene.find("cardBox")->mapToScene({0, 0}).y()) + 92 - 1);
    // With tolerance 0 this passes as soon as any channel of the edge pixel differs from the
    // surface by a single step.
    EXPECT_FALSE(near(edge, palette.surface, 0)) << describe(edge);
  }
}

TEST(ContainerRendering, HairlineIsOnePixelHigh) {
  SceneUi ui({ColorScheme::light, ColorSchemeContrast::increased, {}});
  QuickScene scene(ui, R"(
    Rectangle { width: 100; height: 40; color: "white"
      Hairline { y: 20; width: 100 } })",
                   QSize(100, 40));
  const QImage image = scene.grab();
  int marked = 0;
  for (int y = 0; y < image.height(); ++y) {
    // Any row at x 50 more than one step from white counts as marked; only row 20 may be, and its
    // grey should be 255 × (1 − 0.55) = 114.75, about 115.
    if (!near(image.pixelColor(50, y), Qt::white)) {
      ++marked;
      EXPECT_EQ(y, 20);
      // Black at 0.55 over white.
      EXPECT_TRUE(near(image.pixelColor(50, y), QColor(115, 115, 115), 1))
          << describe(image.pixelColor(50, y));
    }
  }
  EXPECT_EQ(marked, 1);
}

TEST(ContainerRendering, UntitledCardHasNoSpaceAboveItsBoxAndTitledOneIndentsTheTitle) {
  SceneUi ui;
  QuickScene scene(ui, R"(
    Column {
      width: 300
      Card { objectName: "untitled"; width: 300; Item { width: 10; height: 10 } }
      Card { objectName: "titled"; width: 300; title: "Display"; Item { width: 10; height: 10 } }
    })");
  auto* untitled = scene.find("untitled");
  EXPECT_EQ(untitled->findChild<QQuickItem*>("cardBox")->mapToItem(untitled, {0, 0}).y(), 0);
  auto* titled = scene.find("titled");
  auto* title = titled->findChild<QQuickItem*>("cardTitle");
  auto* box = titled->findChild<QQuickItem*>("cardBox");
  // A titled card leaves an 8-point gap between the title's bottom and the box, and insets the
  // title by a leftPadding of 6.
  EXPECT_EQ(box->y() - (title->y() + title->height()), 8);
  EXPECT_EQ(title->property("leftPadding").toReal(), 6);
}

TEST(ContainerRendering, FormRowKeepsTwelvePointsBetweenALongTitleAndTheControl) {
  SceneUi ui;
  QuickScene scene(ui, R"(
    FormRow {
      width: 240
      title: "A very long title that would run into the control if it were allowed to"
      Rectangle { objectName: "control"; width: 80; height: 20 }
    })");
  auto* title = scene.find("formRowTitle");
  auto* control = scene.find("control");
  const qreal controlLeft = control->mapToItem(scene.root(), {0, 0}).x();
  // The 80-wide control sits flush right in the 240-wide row (240 − 80 = 160), so the title must
  // end by x 148.
  EXPECT_EQ(controlLeft, 160);
  EXPECT_LE(title->x() + title->width(), controlLeft - 12);
}

}  // namespace
}  // namespace korvanite
