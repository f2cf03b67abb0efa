#include "Sources/Korvanite/Program/MenuBar/StatusIcon.h"

#include <QIconEngine>
#include <QImageReader>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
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

QIcon StatusIcon::forPanel(const platform::UiTraits& desktop) const {
  if (masks_.empty()) {
    QIcon fallback = QIcon::fromTheme("video-display");
    fallback.setIsMask(true);
    return fallback;
  }
  const QColor colour = ink(desktop);
  std::vector<QPixmap> bitmaps;
  for (const QImage& mask : masks_) {
    bitmaps.push_back(inked(mask, colour));
  }
  std::sort(bitmaps.begin(), bitmaps.end(),
            [](const QPixmap& a, const QPixmap& b) { return a.width() < b.width(); });
  QIcon icon(new InkedIconEngine(std::move(bitmaps), symbolicName_));
  icon.setIsMask(true);
  return icon;
}

}  // namespace korvanite
