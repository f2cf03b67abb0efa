#include "Sources/Korvanite/Design/ShadowPainter.h"

#include <QPainterPathStroker>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace korvanite {

std::array<int, 3> ShadowPainter::boxWidths(qreal sigma) {
  const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
  int lower = static_cast<int>(std::floor(ideal));
  if (lower % 2 == 0) {
    --lower;
  }
  const int upper = lower + 2;
  const double m = (12 * sigma * sigma - 3 * lower * lower - 4 * 3 * lower - 3 * 3) / (-4.0 * lower - 4);
  const int smaller = static_cast<int>(std::round(m));
  std::array<int, 3> widths{};
  for (int i = 0; i < 3; ++i) {
    widths[i] = i < smaller ? lower : upper;
  }
  return widths;
}

namespace {

// Division of a box's sum by its width, floor(sum / width), as a multiplication: exact for every sum of up
// to width values of at most 255 while 255 * width * width stays below 2^32, which holds for any blur a
// window draws; wider boxes divide.
class BoxDivision {
 public:
  explicit BoxDivision(int width)
      : width_(width), factor_((std::uint64_t{1} << 32) / static_cast<std::uint64_t>(width) + 1) {}
  uchar operator()(std::int64_t sum) const {
    if (width_ >= kExactBelow) {
      return static_cast<uchar>(sum / width_);
    }
    return static_cast<uchar>((static_cast<std::uint64_t>(sum) * factor_) >> 32);
  }

 private:
  static constexpr int kExactBelow = 4096;
  int width_;
  std::uint64_t factor_;
};

// One box pass along each row: every value becomes the sum of the 2 * radius + 1 values around it,
// those beyond the row's ends counting as 0, divided by that width.
void boxRows(QImage& mask, int radius, std::vector<uchar>& scratch) {
  const int width = mask.width();
  const BoxDivision divide(2 * radius + 1);
  scratch.resize(static_cast<size_t>(width));
  for (int y = 0; y < mask.height(); ++y) {
    uchar* line = mask.scanLine(y);
    std::copy(line, line + width, scratch.begin());
    std::int64_t sum = 0;
    for (int i = 0; i <= radius && i < width; ++i) {
      sum += scratch[static_cast<size_t>(i)];
    }
    for (int i = 0; i < width; ++i) {
      line[i] = divide(sum);
      if (const int leaving = i - radius; leaving >= 0) {
        sum -= scratch[static_cast<size_t>(leaving)];
      }
      if (const int entering = i + radius + 1; entering < width) {
        sum += scratch[static_cast<size_t>(entering)];
      }
    }
  }
}

// The same pass down each column. The running sums of all columns advance together a row at a time, so
// that the image is read in the order it lies in memory.
void boxColumns(QImage& mask, int radius, std::vector<uchar>& scratch, std::vector<std::int64_t>& sums) {
  const int width = mask.width();
  const int height = mask.height();
  const BoxDivision divide(2 * radius + 1);
  const auto row = [&](int y) {
    return scratch.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
  };
  scratch.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    std::copy(mask.constScanLine(y), mask.constScanLine(y) + width, row(y));
  }
  sums.assign(static_cast<size_t>(width), 0);
  for (int y = 0; y <= radius && y < height; ++y) {
    std::transform(sums.begin(), sums.end(), row(y), sums.begin(), std::plus<>());
  }
  for (int y = 0; y < height; ++y) {
    uchar* line = mask.scanLine(y);
    for (int x = 0; x < width; ++x) {
      line[x] = divide(sums[static_cast<size_t>(x)]);
    }
    if (const int leaving = y - radius; leaving >= 0) {
      std::transform(sums.begin(), sums.end(), row(leaving), sums.begin(), std::minus<>());
    }
    if (const int entering = y + radius + 1; entering < height) {
      std::transform(sums.begin(), sums.end(), row(entering), sums.begin(), std::plus<>());
    }
  }
}

void paintMask(QPainter& painter, const QPainterPath& devicePath, const QColor& colour, qreal deviceRadius) {
  if (colour.alpha() == 0 || devicePath.isEmpty()) {
    return;
  }
  const qreal reach = ShadowPainter::reach(deviceRadius);
  QRect bounds = devicePath.boundingRect().adjusted(-reach, -reach, reach, reach).toAlignedRect();
  const QRect visible = painter.viewport().adjusted(-1, -1, 1, 1);
  bounds =
      bounds.intersected(visible.adjusted(-int(reach) - 1, -int(reach) - 1, int(reach) + 1, int(reach) + 1));
  if (bounds.isEmpty()) {
    return;
  }
  QImage mask(bounds.size(), QImage::Format_Alpha8);
  mask.fill(0);
  {
    QPainter maskPainter(&mask);
    maskPainter.setRenderHint(QPainter::Antialiasing);
    maskPainter.translate(-bounds.topLeft());
    maskPainter.fillPath(devicePath, Qt::black);
  }
  ShadowPainter::blurMask(mask, deviceRadius / 2);
  const QImage tinted = ShadowPainter::tint(mask, colour);
  painter.save();
  painter.resetTransform();
  painter.drawImage(bounds.topLeft(), tinted);
  painter.restore();
}

qreal transformScale(const QTransform& transform) {
  return std::sqrt(std::abs(transform.determinant()));
}

}  // namespace

void ShadowPainter::blurMask(QImage& mask, qreal sigma) {
  if (sigma < 0.25 || mask.isNull()) {
    return;
  }
  std::vector<uchar> scratch;
  std::vector<std::int64_t> sums;
  for (const int box : boxWidths(sigma)) {
    const int radius = (box - 1) / 2;
    if (radius <= 0) {
      continue;
    }
    boxRows(mask, radius, scratch);
    boxColumns(mask, radius, scratch, sums);
  }
}

QImage ShadowPainter::tint(const QImage& mask, const QColor& colour) {
  // Every mask value scales the premultiplied colour, rounded as Qt's compositing rounds; a table of the
  // 256 results makes each pixel one lookup.
  const QRgb premultiplied = qPremultiply(colour.rgba());
  std::array<QRgb, 256> scaled{};
  for (uint alpha = 0; alpha < scaled.size(); ++alpha) {
    uint redBlue = (premultiplied & 0xff00ff) * alpha;
    redBlue = ((redBlue + ((redBlue >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    uint alphaGreen = ((premultiplied >> 8) & 0xff00ff) * alpha;
    alphaGreen = (alphaGreen + ((alphaGreen >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    scaled[alpha] = alphaGreen | redBlue;
  }
  QImage tinted(mask.size(), QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < mask.height(); ++y) {
    const uchar* in = mask.constScanLine(y);
    auto* out = reinterpret_cast<QRgb*>(tinted.scanLine(y));
    for (int x = 0; x < mask.width(); ++x) {
      out[x] = scaled[in[x]];
    }
  }
  return tinted;
}

void ShadowPainter::paint(QPainter& painter, const QPainterPath& path, const QColor& colour, qreal radius,
                          QPointF offset) {
  const QTransform transform = painter.worldTransform();
  paintMask(painter, transform.map(path.translated(offset)), colour, radius * transformScale(transform));
}

void ShadowPainter::paintStroke(QPainter& painter, const QPainterPath& path, qreal lineWidth,
                                const QColor& colour, qreal radius, QPointF offset) {
  QPainterPathStroker stroker;
  stroker.setWidth(lineWidth);
  paint(painter, stroker.createStroke(path), colour, radius, offset);
}

}  // namespace korvanite
