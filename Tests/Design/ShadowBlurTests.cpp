// The blur under every shadow: three box passes along the rows and then the columns, each value the
// integer mean of the box around it with values beyond the edges counting as 0. Checked against that
// definition computed value by value, on masks of odd sizes with shapes near their edges. And the
// blurred mask in colour, checked against Qt's own compositing.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <random>
#include <vector>

#include "Sources/Korvanite/WindowModule/Design/Types/ShadowPainter.h"

namespace korvanite {
namespace {

using Values = std::vector<std::vector<int>>;

Values valuesOf(const QImage& mask) {
  Values values(static_cast<size_t>(mask.height()), std::vector<int>(static_cast<size_t>(mask.width())));
  for (int y = 0; y < mask.height(); ++y) {
    for (int x = 0; x < mask.width(); ++x) {
      values[static_cast<size_t>(y)][static_cast<size_t>(x)] = mask.constScanLine(y)[x];
    }
  }
  return values;
}

// One box pass by its definition; along the rows, or down the columns.
Values boxPass(const Values& in, int radius, bool alongRows) {
  const int height = static_cast<int>(in.size());
  const int width = static_cast<int>(in[0].size());
  Values out = in;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      long sum = 0;
      for (int d = -radius; d <= radius; ++d) {
        const int ox = alongRows ? x + d : x;
        const int oy = alongRows ? y : y + d;
        if (ox >= 0 && ox < width && oy >= 0 && oy < height) {
          sum += in[static_cast<size_t>(oy)][static_cast<size_t>(ox)];
        }
      }
      out[static_cast<size_t>(y)][static_cast<size_t>(x)] = static_cast<int>(sum / (2 * radius + 1));
    }
  }
  return out;
}

TEST(ShadowBlur, EqualsThreeBoxPassesAlongTheRowsThenTheColumns) {
  struct Case {
    int width, height;
    qreal sigma;
  };
  // Shadows small and large, a mask narrower than its box, and the largest blur the windows draw at two
  // pixels per point.
  const std::vector<Case> cases = {{33, 21, 0.5}, {64, 40, 2.5}, {97, 61, 7}, {7, 90, 7}, {160, 120, 22}};
  std::mt19937 random(7);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " sigma " << c.sigma);
    QImage mask(c.width, c.height, QImage::Format_Alpha8);
    mask.fill(0);
    // A filled block touching two edges, and noise over the whole mask.
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const bool inBlock = x < c.width * 2 / 3 && y >= c.height / 3;
        mask.scanLine(y)[x] = static_cast<uchar>(inBlock ? 255 : random() % 64);
      }
    }
    Values expected = valuesOf(mask);
    for (const int box : ShadowPainter::boxWidths(c.sigma)) {
      const int radius = (box - 1) / 2;
      if (radius > 0) {
        expected = boxPass(boxPass(expected, radius, true), radius, false);
      }
    }
    ShadowPainter::blurMask(mask, c.sigma);
    EXPECT_EQ(valuesOf(mask), expected);
  }
}

TEST(ShadowBlur, ASigmaTooSmallToSeeLeavesTheMaskAsItIs) {
  QImage mask(9, 5, QImage::Format_Alpha8);
  mask.fill(0);
  mask.scanLine(2)[4] = 255;
  const QImage before = mask.copy();
  ShadowPainter::blurMask(mask, 0.2);
  EXPECT_EQ(mask, before);
}

TEST(ShadowBlur, TheTintedMaskIsTheColourKeptWhereTheMaskIs) {
  // Every mask value, in colours opaque and translucent, light and dark.
  QImage mask(256, 1, QImage::Format_Alpha8);
  for (int x = 0; x < 256; ++x) {
    mask.scanLine(0)[x] = static_cast<uchar>(x);
  }
  for (const QColor& colour : {QColor(0, 0, 0, 40), QColor(0, 0, 0, 255), QColor(255, 255, 255, 115),
                               QColor(37, 99, 235, 200), QColor(250, 128, 3, 1)}) {
    SCOPED_TRACE(colour.name(QColor::HexArgb).toStdString());
    QImage expected(mask.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(colour);
    {
      QPainter painter(&expected);
      painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
      painter.drawImage(0, 0, mask);
    }
    const QImage tinted = ShadowPainter::tint(mask, colour);
    ASSERT_EQ(tinted.format(), expected.format());
    // The stored premultiplied words: pixel() would unpremultiply, which hides small differences.
    const auto* got = reinterpret_cast<const QRgb*>(tinted.constScanLine(0));
    const auto* want = reinterpret_cast<const QRgb*>(expected.constScanLine(0));
    for (int x = 0; x < 256; ++x) {
      EXPECT_EQ(got[x], want[x]) << "mask value " << x;
    }
  }
}

}  // namespace
}  // namespace korvanite
