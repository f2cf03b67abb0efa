#include "Sources/Korvanite/Program/MenuBar/StatusIcon.h"

#include <QIconEngine>
#include <QImageReader>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>
#include <utility>

#include "Sources/Korvanite/Program/Palette/Palette.h"

namespace korvanite {

namespace {

// One bitmap of the drawing, or a null image when it cannot be read. The format is named: left to guess
// it, the reader would load every image plugin of the system to ask each about the file.
QImage bitmap(const std::filesystem::path& file) {
  QImageReader reader(QString::fromStdString(file.string()), "png");
  reader.setAutoDetectImageFormat(false);
  return reader.read();
}

// How far the halo reaches beyond the drawing, in points: wide enough that at 22 pixels it outnumbers the
// drawing's thin outline, narrow enough that the outline's opening stays open.
constexpr double kHaloWidth = 1.25;

// The mask's coverage in the ink's colour, set pixel by pixel: the program paints nothing else at start.
QPixmap inked(const QImage& mask, const QColor& ink) {
  QImage image = mask.convertToFormat(QImage::Format_ARGB32);
  const QRgb colour = ink.rgb() & RGB_MASK;
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      line[x] = (line[x] & ~RGB_MASK) | colour;
    }
  }
  return QPixmap::fromImage(std::move(image));
}

// The mask's coverage grown by radius pixels, with round and smooth edges. A pixel of coverage a holds the
// drawing's edge about a - 0.5 pixels beyond its centre, so a pixel at distance d from it lies
// d - a + 0.5 pixels from the edge, and the grown edge covers it by radius - d + a, up to the whole pixel.
std::vector<double> grown(const QImage& mask, double radius) {
  const int reach = static_cast<int>(std::ceil(radius));
  std::vector<std::pair<QPoint, double>> kernel;
  for (int dy = -reach; dy <= reach; ++dy) {
    for (int dx = -reach; dx <= reach; ++dx) {
      const double slack = radius - std::hypot(dx, dy);
      if (slack > -1.0) {
        kernel.emplace_back(QPoint(dx, dy), slack);
      }
    }
  }
  const int width = mask.width();
  const int height = mask.height();
  std::vector<double> coverage(static_cast<std::size_t>(width) * height, 0.0);
  for (int y = 0; y < height; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
    for (int x = 0; x < width; ++x) {
      const double alpha = qAlpha(line[x]) / 255.0;
      if (alpha == 0) {
        continue;
      }
      for (const auto& [offset, slack] : kernel) {
        const int gx = x + offset.x();
        const int gy = y + offset.y();
        if (gx >= 0 && gy >= 0 && gx < width && gy < height) {
          double& cell = coverage[static_cast<std::size_t>(gy) * width + gx];
          cell = std::max(cell, std::clamp(slack + alpha, 0.0, 1.0));
        }
      }
    }
  }
  return coverage;
}

// The mask in the ink's colour over its grown coverage in the halo's colour.
QPixmap haloed(const QImage& mask, const QColor& ink, const QColor& halo, double radius) {
  const QImage coverage = mask.convertToFormat(QImage::Format_ARGB32);
  const std::vector<double> around = grown(coverage, radius);
  QImage image(coverage.size(), QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < image.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(coverage.constScanLine(y));
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const double front = qAlpha(in[x]) / 255.0;
      const double back = around[static_cast<std::size_t>(y) * image.width() + x] * (1.0 - front);
      const auto channel = [&](int inkChannel, int haloChannel) {
        return static_cast<int>(std::lround(inkChannel * front + haloChannel * back));
      };
      out[x] = qRgba(channel(ink.red(), halo.red()), channel(ink.green(), halo.green()),
                     channel(ink.blue(), halo.blue()), static_cast<int>(std::lround(255 * (front + back))));
    }
  }
  return QPixmap::fromImage(std::move(image));
}

// The inked bitmaps under the name of the symbolic form. A tray host reached over D-Bus gets both and
// may prefer the name; a tray that embeds the icon's window gets the bitmaps painted. A size is served by
// the smallest bitmap that covers it, scaled down to it, never up.
class InkedIconEngine final : public QIconEngine {
 public:
  // bitmaps: from the smallest to the largest.
  InkedIconEngine(std::vector<QPixmap> bitmaps, QString name)
      : bitmaps_(std::move(bitmaps)), name_(std::move(name)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal scale = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    painter->drawPixmap(rect, pixmap(rect.size() * scale, mode, state));
  }
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    return covering(size).size().boundedTo(size);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
    const QPixmap& bitmap = covering(size);
    if (bitmap.width() <= size.width() && bitmap.height() <= size.height()) {
      return bitmap;
    }
    return bitmap.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    QPixmap scaled = pixmap(size * scale, mode, state);
    scaled.setDevicePixelRatio(scale);
    return scaled;
  }
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    QList<QSize> sizes;
    for (const QPixmap& bitmap : bitmaps_) {
      sizes.append(bitmap.size());
    }
    return sizes;
  }
  QString iconName() override { return name_; }
  bool isNull() override { return bitmaps_.empty(); }
  QString key() const override { return QStringLiteral("InkedIconEngine"); }
  QIconEngine* clone() const override { return new InkedIconEngine(bitmaps_, name_); }

 private:
  const QPixmap& covering(const QSize& size) const {
    for (const QPixmap& bitmap : bitmaps_) {
      if (bitmap.width() >= size.width() && bitmap.height() >= size.height()) {
        return bitmap;
      }
    }
    return bitmaps_.back();
  }

  std::vector<QPixmap> bitmaps_;
  QString name_;
};

}  // namespace

StatusIcon::StatusIcon(const std::filesystem::path& bitmapFile, QString symbolicName)
    : symbolicName_(std::move(symbolicName)) {
  QImage normal = bitmap(bitmapFile);
  if (normal.isNull()) {
    return;
  }
  masks_.push_back(std::move(normal));
  auto sharperFile = bitmapFile;
  sharperFile.replace_filename(bitmapFile.stem().string() + "@2x" + bitmapFile.extension().string());
  if (QImage sharper = bitmap(sharperFile); !sharper.isNull()) {
    masks_.push_back(std::move(sharper));
  }
}

QColor StatusIcon::ink(const platform::UiTraits& desktop) {
  return Palette::current(desktop.colorScheme, desktop.contrast).text;
}

QColor StatusIcon::halo(const platform::UiTraits& desktop) {
  const auto opposite = desktop.colorScheme == platform::ColorScheme::dark ? platform::ColorScheme::light
                                                                           : platform::ColorScheme::dark;
  return Palette::current(opposite, desktop.contrast).text;
}

QIcon StatusIcon::forPanel(const platform::UiTraits& desktop, std::optional<QColor> trayForeground) const {
  if (masks_.empty()) {
    QIcon fallback = QIcon::fromTheme("video-display");
    fallback.setIsMask(true);
    return fallback;
  }
  std::vector<QPixmap> bitmaps;
  for (const QImage& mask : masks_) {
    if (trayForeground) {
      bitmaps.push_back(inked(mask, *trayForeground));
    } else {
      const double pixelsPerPoint = static_cast<double>(mask.width()) / masks_.front().width();
      bitmaps.push_back(haloed(mask, ink(desktop), halo(desktop), kHaloWidth * pixelsPerPoint));
    }
  }
  std::sort(bitmaps.begin(), bitmaps.end(),
            [](const QPixmap& a, const QPixmap& b) { return a.width() < b.width(); });
  QIcon icon(new InkedIconEngine(std::move(bitmaps), symbolicName_));
  // One colour throughout only where the tray gave it: a host that paints a mask in a colour of its own
  // would fill the halo too.
  icon.setIsMask(trayForeground.has_value());
  return icon;
}

}  // namespace korvanite
