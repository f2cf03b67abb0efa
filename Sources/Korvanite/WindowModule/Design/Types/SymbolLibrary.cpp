/*
 * Turns symbol names into SVG resource paths and renders them as tinted raster images. render
 * rejects an empty size first, then goes through contains and resourcePath to find the resource,
 * parses it with QSvgRenderer, fits it centred into the requested size and finally tints it by
 * composition. Every failure after the size check goes through logMissingOnce, whose set of names
 * lives for the whole process.
 */
#include "Sources/Korvanite/WindowModule/Design/Types/SymbolLibrary.h"

#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>

#include "Platform/Log/Logger.h"

namespace korvanite {

namespace {

QString resourcePath(const QString& name) {
  // Only lowercase letters and digits in dot-separated parts pass: "clear.fill" maps to a path,
  // while "Clear", "a/b" or "" yield an empty path.
  static const QRegularExpression plainName("^[a-z0-9]+(\\.[a-z0-9]+)*$");
  if (!plainName.match(name).hasMatch()) {
    return {};
  }
  return QStringLiteral(":/qt/qml/Korvanite/Design/Symbols/") + name + QStringLiteral(".svg");
}

void logMissingOnce(const QString& name) {
  static QSet<QString> logged;
  // Without this set an unknown name would be logged again on every paint.
  if (logged.contains(name)) {
    return;
  }
  logged.insert(name);
  static const platform::Logger logger = platform::appLogger("Design");
  logger.error("no symbol named \"" + name.toStdString() + "\"; drawing nothing");
}

}  // namespace

bool SymbolLibrary::contains(const QString& name) {
  const QString path = resourcePath(name);
  return !path.isEmpty() && QFile::exists(path);
}

QImage SymbolLibrary::render(const QString& name, QSize size, const QColor& tint) {
  // A zero width or height returns before any lookup and is not logged.
  if (size.isEmpty()) {
    return {};
  }
  if (!contains(name)) {
    logMissingOnce(name);
    return {};
  }
  QSvgRenderer renderer(resourcePath(name));
  // The file exists but does not parse as SVG.
  if (!renderer.isValid()) {
    logMissingOnce(name);
    return {};
  }
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // A default size of 24×16 fitted into 28×28 gives 28×18.67, so the target rectangle starts at y
  // = (28 − 18.67) / 2 ≈ 4.67 and the symbol sits centred vertically.
  QSizeF drawn = renderer.defaultSize().scaled(size, Qt::KeepAspectRatio);
  const QRectF target((size.width() - drawn.width()) / 2, (size.height() - drawn.height()) / 2, drawn.width(),
                      drawn.height());
  renderer.render(&painter, target);
  // SourceIn keeps the alpha of the drawn symbol and replaces its colour with the tint, so the
  // SVG's own colours never show and transparent areas stay transparent.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(image.rect(), tint);
  return image;
}

}  // namespace korvanite
