#include "Sources/Korvanite/Design/ShadowPainter.h"

#include <QPainterPathStroker>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace korvanite {

namespace {

// Widths of three box filters whose succession approximates a Gaussian of sigma.
std::array<int, 3> boxWidths(qreal sigma) {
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

// One box pass along a line of count values spaced stride apart.
void boxLine(uchar* line, int count, int stride, int radius, std::vector<int>& scratch) {
  scratch.assign(static_cast<size_t>(count), 0);
  for (int i = 0; i < count; ++i) {
    scratch[static_cast<size_t>(i)] = line[i * stride];
  }
  const int width = 2 * radius + 1;
  long sum = 0;
  for (int i = -radius; i <= radius; ++i) {
    if (i >= 0 && i < count) {
      sum += scratch[static_cast<size_t>(i)];
    }
  }
  for (int i = 0; i < count; ++i) {
    line[i * stride] = static_cast<uchar>(sum / width);
    const int leaving = i - radius;
    const int entering = i + radius + 1;
    if (leaving >= 0) {
      sum -= scratch[static_cast<size_t>(leaving)];
    }
    if (entering < count) {
      sum += scratch[static_cast<size_t>(entering)];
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
  QImage tinted(bounds.size(), QImage::Format_ARGB32_Premultiplied);
  tinted.fill(colour);
  {
    QPainter tintPainter(&tinted);
    tintPainter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    tintPainter.drawImage(0, 0, mask);
  }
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
  std::vector<int> scratch;
  const int width = mask.width();
  const int height = mask.height();
  const int stride = static_cast<int>(mask.bytesPerLine());
  for (const int box : boxWidths(sigma)) {
    const int radius = (box - 1) / 2;
    if (radius <= 0) {
      continue;
    }
    for (int y = 0; y < height; ++y) {
      boxLine(mask.scanLine(y), width, 1, radius, scratch);
    }
    for (int x = 0; x < width; ++x) {
      boxLine(mask.bits() + x, height, stride, radius, scratch);
    }
  }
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
