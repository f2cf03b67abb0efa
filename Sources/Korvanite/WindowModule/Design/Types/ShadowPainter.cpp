#include "Sources/Korvanite/WindowModule/Design/Types/ShadowPainter.h"

#include <QPainterPathStroker>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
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

// Scratch memory that only grows and keeps nothing across growth: fresh memory is neither cleared nor
// copied, since every user writes it before reading.
template <typename T>
class GrowingBuffer {
 public:
  T* atLeast(size_t count) {
    if (count > capacity_) {
      data_ = std::make_unique_for_overwrite<T[]>(count);
      capacity_ = count;
    }
    return data_.get();
  }

 private:
  std::unique_ptr<T[]> data_;
  size_t capacity_ = 0;
};

// Division of a box's sum by its width, floor(sum / width), as a 32-bit multiplication: exact for every
// sum of up to width values of at most 255 while width is below 256 (the error then stays below 1/width),
// which holds for any blur a window draws; wider boxes divide.
class BoxDivision {
 public:
  explicit BoxDivision(int width)
      : width_(static_cast<std::uint32_t>(width)),
        factor_(((std::uint32_t{1} << 24) + width_ - 1) / width_) {}
  uchar operator()(std::uint32_t sum) const {
    return static_cast<uchar>(width_ < kMultipliedBelow ? (sum * factor_) >> 24 : sum / width_);
  }

 private:
  static constexpr std::uint32_t kMultipliedBelow = 256;
  std::uint32_t width_;
  std::uint32_t factor_;
};

// One box pass along each row: every value becomes the sum of the 2 * radius + 1 values around it,
// those beyond the row's ends counting as 0, divided by that width.
void boxRows(QImage& mask, int radius, GrowingBuffer<uchar>& scratch) {
  const int width = mask.width();
  const BoxDivision divide(2 * radius + 1);
  uchar* copy = scratch.atLeast(static_cast<size_t>(width));
  for (int y = 0; y < mask.height(); ++y) {
    uchar* line = mask.scanLine(y);
    std::copy(line, line + width, copy);
    std::uint32_t sum = 0;
    for (int i = 0; i <= radius && i < width; ++i) {
      sum += copy[i];
    }
    for (int i = 0; i < width; ++i) {
      line[i] = divide(sum);
      if (const int leaving = i - radius; leaving >= 0) {
        sum -= copy[leaving];
      }
      if (const int entering = i + radius + 1; entering < width) {
        sum += copy[entering];
      }
    }
  }
}

// The same pass down each column. The running sums of all columns advance together a row at a time, so
// that the image is read in the order it lies in memory.
void boxColumns(QImage& mask, int radius, GrowingBuffer<uchar>& scratch,
                GrowingBuffer<std::uint32_t>& sumsBuffer) {
  const int width = mask.width();
  const int height = mask.height();
  const BoxDivision divide(2 * radius + 1);
  uchar* const copy = scratch.atLeast(static_cast<size_t>(width) * static_cast<size_t>(height));
  const auto row = [&](int y) { return copy + static_cast<size_t>(y) * static_cast<size_t>(width); };
  for (int y = 0; y < height; ++y) {
    std::copy(mask.constScanLine(y), mask.constScanLine(y) + width, row(y));
  }
  std::uint32_t* const sums = sumsBuffer.atLeast(static_cast<size_t>(width));
  std::fill(sums, sums + width, 0);
  for (int y = 0; y <= radius && y < height; ++y) {
    std::transform(sums, sums + width, row(y), sums, std::plus<>());
  }
  for (int y = 0; y < height; ++y) {
    uchar* line = mask.scanLine(y);
    for (int x = 0; x < width; ++x) {
      line[x] = divide(sums[x]);
    }
    if (const int leaving = y - radius; leaving >= 0) {
      std::transform(sums, sums + width, row(leaving), sums, std::minus<>());
    }
    if (const int entering = y + radius + 1; entering < height) {
      std::transform(sums, sums + width, row(entering), sums, std::plus<>());
    }
  }
}

// Puts mask in colour into target, of the mask's size: every mask value scales the premultiplied colour,
// rounded as Qt's compositing rounds; a table of the 256 results makes each pixel one lookup.
void tintInto(const QImage& mask, const QColor& colour, QImage& target) {
  const QRgb premultiplied = qPremultiply(colour.rgba());
  std::array<QRgb, 256> scaled{};
  for (uint alpha = 0; alpha < scaled.size(); ++alpha) {
    uint redBlue = (premultiplied & 0xff00ff) * alpha;
    redBlue = ((redBlue + ((redBlue >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    uint alphaGreen = ((premultiplied >> 8) & 0xff00ff) * alpha;
    alphaGreen = (alphaGreen + ((alphaGreen >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    scaled[alpha] = alphaGreen | redBlue;
  }
  for (int y = 0; y < mask.height(); ++y) {
    const uchar* in = mask.constScanLine(y);
    auto* out = reinterpret_cast<QRgb*>(target.scanLine(y));
    for (int x = 0; x < mask.width(); ++x) {
      out[x] = scaled[in[x]];
    }
  }
}

// Memory for the mask and its coloured copy, kept per thread for the next shadow. Fresh memory costs a
// page fault per page when first written, which made up most of the time a window's first frame spent on
// its shadows; the buffers grow to the largest shadow painted on the thread (about a megabyte for the
// windows' cards) and stay.
class ScratchImages {
 public:
  // An alpha mask and an image of size over the kept memory; valid until the next call on this thread.
  static std::pair<QImage, QImage> of(QSize size) {
    thread_local ScratchImages kept;
    const int maskLine = (size.width() + 3) & ~3;  // rows start on 32-bit boundaries
    uchar* mask = kept.mask_.atLeast(static_cast<size_t>(maskLine) * static_cast<size_t>(size.height()));
    QRgb* colour =
        kept.colour_.atLeast(static_cast<size_t>(size.width()) * static_cast<size_t>(size.height()));
    return {QImage(mask, size.width(), size.height(), maskLine, QImage::Format_Alpha8),
            QImage(reinterpret_cast<uchar*>(colour), size.width(), size.height(),
                   static_cast<qsizetype>(size.width()) * 4, QImage::Format_ARGB32_Premultiplied)};
  }

 private:
  GrowingBuffer<uchar> mask_;
  GrowingBuffer<QRgb> colour_;
};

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
  auto [mask, tinted] = ScratchImages::of(bounds.size());
  mask.fill(0);
  {
    QPainter maskPainter(&mask);
    maskPainter.setRenderHint(QPainter::Antialiasing);
    maskPainter.translate(-bounds.topLeft());
    maskPainter.fillPath(devicePath, Qt::black);
  }
  ShadowPainter::blurMask(mask, deviceRadius / 2);
  tintInto(mask, colour, tinted);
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
  // Kept for the next blur on this thread, as the shadows' scratch images are (see ScratchImages).
  thread_local GrowingBuffer<uchar> scratch;
  thread_local GrowingBuffer<std::uint32_t> sums;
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
  QImage tinted(mask.size(), QImage::Format_ARGB32_Premultiplied);
  tintInto(mask, colour, tinted);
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
