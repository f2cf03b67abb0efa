// The soft shadow as it is drawn: in pieces of a shorter shape whose middle row and column are
// stretched, which must give the same pixels as the shadow painted whole; and, as painted shapes, only
// while it is shown.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <string>
#include <vector>

#include "Sources/Korvanite/WindowModule/Design/Types/SoftShadow.h"
#include "Tests/Design/QuickScene.h"

namespace korvanite {
namespace {

using testing::QuickScene;
using testing::SceneUi;

// The pieces laid out as the scene graph lays them out, each target pixel taking the source pixel at the
// same place in its piece, or the one pixel of a stretched piece.
QImage assembled(const SoftShadow::Pieces& made) {
  QImage image(made.whole, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  for (const auto& piece : made.pieces) {
    for (int y = 0; y < piece.target.height(); ++y) {
      for (int x = 0; x < piece.target.width(); ++x) {
        const int sx = piece.source.x() + std::min(x, piece.source.width() - 1);
        const int sy = piece.source.y() + std::min(y, piece.source.height() - 1);
        image.setPixel(piece.target.x() + x, piece.target.y() + y, made.image.pixel(sx, sy));
      }
    }
  }
  return image;
}

int differingPixels(const QImage& a, const QImage& b) {
  int count = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    }
  }
  return count;
}

struct Shape {
  const char* name;
  QSizeF size;  // of the shape, without the reach
  qreal cornerRadius;
  qreal blurRadius;
  qreal offsetY;
  QColor colour;
  bool ellipse;
  bool cut;  // a straight edge long enough to stretch
};

// The shadows of the interface: cards, buttons at fractional widths, the ruler's thumb, a device, a
// ground shadow; and a shape too short to be cut.
const std::vector<Shape> kShapes = {
    {"card, far shadow", {590, 296}, 16, 14, 6, QColor(0, 0, 0, 13), false, true},
    {"card, near shadow", {590, 296}, 16, 1, 1, QColor(0, 0, 0, 10), false, true},
    {"dark card", {337.5, 120.25}, 16, 14, 6, QColor(0, 0, 0, 64), false, true},
    {"button", {121.4, 30}, 15, 5, 2.5, QColor(70, 89, 199, 77), false, true},
    {"pressed button", {87.7, 30}, 15, 1, 0.5, QColor(0, 0, 0, 31), false, true},
    {"thumb", {10, 54}, 5, 6, 3, QColor(70, 89, 199, 89), false, true},
    {"device", {300, 220}, 22, 24, 14, QColor(0, 0, 0, 71), false, true},
    {"ground", {260, 14}, 0, 9, 0, QColor(0, 0, 0, 56), true, false},
    {"small", {20, 20}, 4, 3, 1, QColor(0, 0, 0, 128), false, false},
};

TEST(SoftShadow, ThePiecesMakeTheShadowPaintedWholeAndCostOnlyItsCorners) {
  SceneUi ui;
  for (const Shape& shape : kShapes) {
    for (const qreal ratio : {1.0, 2.0}) {
      SCOPED_TRACE(std::string(shape.name) + " at " + std::to_string(ratio) + " pixels per point");
      QuickScene scene(ui, "Item { SoftShadow { objectName: \"shadow\" } }");
      auto* shadow = qobject_cast<SoftShadow*>(scene.find("shadow"));
      ASSERT_TRUE(shadow);
      shadow->setProperty("color", shape.colour);
      shadow->setProperty("blurRadius", shape.blurRadius);
      shadow->setProperty("offsetY", shape.offsetY);
      shadow->setProperty("cornerRadius", shape.cornerRadius);
      shadow->setProperty("ellipse", shape.ellipse);
      const qreal reach = shadow->reach();
      shadow->setSize(shape.size + QSizeF(2 * reach, 2 * reach));

      const QImage whole = shadow->paintedWhole(ratio);
      const SoftShadow::Pieces made = shadow->pieces(ratio);
      ASSERT_EQ(made.whole, whole.size());
      ASSERT_FALSE(made.pieces.empty());
      EXPECT_EQ(differingPixels(assembled(made), whole), 0);
      EXPECT_EQ(made.image.size() != whole.size(), shape.cut) << "cut where a long straight edge allows";
      if (shape.size.width() > 300) {
        EXPECT_LT(made.image.width() * made.image.height(), whole.width() * whole.height() / 3);
      }
    }
  }
}

// Through the scene graph: shadows on a white window, drawn from pieces, against the same shadows painted
// whole onto white.
TEST(SoftShadow, TheSceneShowsThePixelsOfTheShadowPaintedWhole) {
  SceneUi ui;
  QuickScene scene(ui, R"(
    Rectangle {
      width: 700; height: 420; color: "white"
      SoftShadow { objectName: "card"; x: 10; y: 10; width: 600; height: 300; cornerRadius: 16
                   color: Qt.rgba(0, 0, 0, 0.25); blurRadius: 14; offsetY: 6 }
      SoftShadow { objectName: "button"; x: 20; y: 330; width: 141.4; height: 50; cornerRadius: 15
                   color: Qt.rgba(0.27, 0.35, 0.78, 0.3); blurRadius: 5; offsetY: 2.5 }
      SoftShadow { objectName: "thumb"; x: 640; y: 20; width: 40; height: 84; cornerRadius: 5
                   color: Qt.rgba(0.27, 0.35, 0.78, 0.35); blurRadius: 6; offsetY: 3 }
    })",
                   QSize(700, 420));
  QImage expected(700, 420, QImage::Format_ARGB32_Premultiplied);
  expected.fill(Qt::white);
  {
    QPainter painter(&expected);
    for (const char* name : {"card", "button", "thumb"}) {
      auto* shadow = qobject_cast<SoftShadow*>(scene.find(name));
      ASSERT_TRUE(shadow);
      painter.drawImage(shadow->position(), shadow->paintedWhole(1));
    }
  }
  EXPECT_EQ(differingPixels(scene.grab(), expected.convertToFormat(QImage::Format_ARGB32)), 0);
}

// What is hidden is not drawn: a shadow or a painted shape that changed while hidden shows its new look
// once it shows.
TEST(SoftShadow, ShadowsAndPaintedShapesChangedWhileHiddenShowTheirNewLookWhenShown) {
  SceneUi ui;
  QuickScene scene(ui, R"(
    Rectangle {
      width: 300; height: 200; color: "white"
      Item {
        objectName: "holder"
        SoftShadow { objectName: "shadow"; x: 20; y: 20; width: 100; height: 100; cornerRadius: 8
                     color: "red"; blurRadius: 2 }
        GradientShape { objectName: "shape"; x: 200; y: 20; width: 80; height: 100; colors: ["red", "red"] }
      }
    })",
                   QSize(300, 200));
  QQuickItem* holder = scene.find("holder");
  QQuickItem* shadow = scene.find("shadow");
  QQuickItem* shape = scene.find("shape");
  const auto at = [&](QPoint point) { return scene.grab().pixelColor(point); };
  EXPECT_EQ(at({70, 70}), QColor(Qt::red));
  EXPECT_EQ(at({240, 70}), QColor(Qt::red));
  holder->setVisible(false);
  shadow->setProperty("color", QColor(Qt::blue));
  shadow->setWidth(160);
  shape->setProperty("colors", QVariantList{QColor(Qt::blue), QColor(Qt::blue)});
  EXPECT_EQ(at({70, 70}), QColor(Qt::white));
  EXPECT_EQ(at({240, 70}), QColor(Qt::white));
  holder->setVisible(true);
  EXPECT_EQ(at({70, 70}), QColor(Qt::blue));
  EXPECT_EQ(at({150, 70}), QColor(Qt::blue)) << "the shadow at its new width";
  EXPECT_EQ(at({240, 70}), QColor(Qt::blue));
}

}  // namespace
}  // namespace korvanite
