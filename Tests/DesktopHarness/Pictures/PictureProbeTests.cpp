// The picture probes pass a painted window and fail a black, blank or missing picture, and find the lines of
// text a region shows.
#include <gtest/gtest.h>

#include <QPainter>
#include <vector>

#include "Tests/DesktopHarness/Pictures/PictureProbe.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite::testsupport {
namespace {

const QColor kBackground(244, 241, 235);
const QColor kSurface(255, 255, 255);
const QColor kText(31, 29, 26);

// A small window: background, a card, and a line of text on the card.
QImage painted() {
  QImage image(200, 120, QImage::Format_RGB32);
  image.fill(kBackground);
  QPainter painter(&image);
  painter.fillRect(QRect(20, 20, 160, 80), kSurface);
  painter.fillRect(QRect(30, 40, 100, 8), kText);
  return image;
}

QImage filled(QColor colour) {
  QImage image(200, 120, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

TEST(PictureProbeTest, APaintedWindowPasses) {
  const QImage image = painted();
  EXPECT_TRUE(colourAt(image, {5, 5}, kBackground));
  EXPECT_TRUE(colourAt(image, {150, 80}, kSurface));
  EXPECT_TRUE(hasTextPixels(image, {20, 20, 160, 80}, kText));
  EXPECT_TRUE(notUniform(image));
}

TEST(PictureProbeTest, BlackOrBlankPicturesFail) {
  for (const QImage& image : {filled(Qt::black), filled(kBackground), QImage()}) {
    EXPECT_FALSE(colourAt(image, {5, 5}, kBackground) && colourAt(image, {150, 80}, kSurface));
    EXPECT_FALSE(hasTextPixels(image, {20, 20, 160, 80}, kText));
    EXPECT_FALSE(notUniform(image));
  }
  // Text outside the region, or a colour off by more than the tolerance, does not count.
  EXPECT_FALSE(hasTextPixels(painted(), {140, 20, 40, 80}, kText));
  EXPECT_FALSE(colourAt(painted(), {5, 5}, QColor(234, 241, 235), 3));
  EXPECT_FALSE(colourAt(painted(), {500, 5}, kBackground));
}

// Lines of text are told apart by the empty rows between them, wherever the font puts them; the dot above a
// letter belongs to its line.
TEST(PictureProbeTest, FindsTheLinesOfTextInARegion) {
  QImage image = painted();
  QPainter painter(&image);
  painter.fillRect(QRect(30, 60, 4, 1), kText);  // the dot of an i, two rows above its line
  painter.fillRect(QRect(30, 63, 60, 9), kText);
  painter.fillRect(QRect(30, 80, 80, 10), kText.lighter(400));  // too light to be the text's colour
  painter.end();
  const QRect card(20, 20, 160, 80);

  const std::vector<QRect> lines = textLines(image, card, kText);

  EXPECT_EQ(lines, (std::vector<QRect>{{20, 40, 160, 8}, {20, 60, 160, 12}}));
  EXPECT_EQ(textLines(image, {20, 50, 160, 50}, kText), (std::vector<QRect>{{20, 60, 160, 12}}));
  EXPECT_EQ(textLines(image, {20, 0, 160, 500}, kText).size(), 2u) << "a region past the picture's edge";
  EXPECT_TRUE(textLines(filled(kBackground), card, kText).empty());
  EXPECT_TRUE(textLines(QImage(), card, kText).empty());
}

TEST(PictureProbeTest, AMissingFileFails) {
  TemporaryFolder folder;
  QImage image;
  EXPECT_FALSE(loadPicture(folder / "missing.png", image));
  const auto file = folder.write("broken.png", "not a picture");
  EXPECT_FALSE(loadPicture(file, image));
  ASSERT_TRUE(painted().save(QString::fromStdString((folder / "window.png").string())));
  ASSERT_TRUE(loadPicture(folder / "window.png", image));
  EXPECT_TRUE(colourAt(image, {150, 80}, kSurface));
}

}  // namespace
}  // namespace korvanite::testsupport
