/*
 * Paints a static miniature desktop with QPainter: wallpaper, a sidebar window behind a tile
 * window, a menu bar and a dock. Everything sits at fixed coordinates in a logical space whose
 * width comes from the scale. paint scales that space uniformly to the item's width, so the same
 * layout shows more surrounding wallpaper as the scale falls. The three setters ignore non-finite
 * values and repaint on a change.
 */
#include "Sources/Korvanite/WindowModule/Design/Types/DesktopScreen.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>
#include <array>
#include <cmath>

#include "Sources/Korvanite/Program/Palette/Rgb.h"
#include "Sources/Korvanite/WindowModule/Design/Types/ShadowPainter.h"
#include "Sources/Korvanite/WindowModule/Design/Types/SymbolLibrary.h"

namespace korvanite {

namespace {

constexpr qreal nativeWidth = 1376;
// Floor on the scale, so a zero or negative value cannot divide by zero or mirror the drawing.
constexpr qreal smallestScale = 0.1;

using design::rgb;

QColor white(qreal opacity) {
  return rgb(255, 255, 255, opacity);
}
QColor black(qreal opacity) {
  return rgb(0, 0, 0, opacity);
}

QPainterPath roundedRect(const QRectF& rect, qreal radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QBrush& brush) {
  painter.fillPath(roundedRect(rect, radius), brush);
}

QLinearGradient vertical(const QRectF& rect, const QColor& top, const QColor& bottom) {
  QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
  gradient.setColorAt(0, top);
  gradient.setColorAt(1, bottom);
  return gradient;
}

// The wash runs diagonally toward a point 40% across the bottom; a warm glow fading to transparent
// sits near the top right.
void paintWallpaper(QPainter& painter, const QRectF& r) {
  QLinearGradient wash(r.topLeft(), QPointF(0.4 * r.width(), r.height()));
  wash.setColorAt(0, rgb(243, 201, 166));
  wash.setColorAt(0.5, rgb(201, 181, 232));
  wash.setColorAt(1, rgb(127, 142, 224));
  painter.fillRect(r, wash);
  QRadialGradient glow(QPointF(0.82 * r.width(), 0.15 * r.height()), 0.5 * r.width());
  glow.setColorAt(0, rgb(255, 227, 194, 0.9));
  glow.setColorAt(1, rgb(255, 227, 194, 0));
  painter.fillRect(r, glow);
}

void paintSidebarContent(QPainter& painter, const QRectF& r) {
  painter.fillRect(QRectF(r.left(), r.top(), 190, r.height()), rgb(237, 235, 242));
  // Eight sidebar rows 30 apart; row 1 is drawn selected, with a blue highlight and a white label.
  // Label widths vary by (37·i) mod 70, so row 3 is 70 + 41 = 111 wide.
  for (int i = 0; i < 8; ++i) {
    const qreal y = r.top() + 56 + 30 * i;
    if (i == 1) {
      fillRounded(painter, QRectF(r.left() + 10, y - 7, 170, 26), 7, rgb(70, 89, 199, 0.85));
    }
    fillRounded(painter, QRectF(r.left() + 24, y, 70 + (37 * i) % 70, 10), 5,
                i == 1 ? white(0.9) : black(0.25));
  }
  // Ten list rows beside the sidebar, each with a swatch whose hue steps by a tenth and a bar 150
  // to 369 wide.
  for (int j = 0; j < 10; ++j) {
    const qreal y = r.top() + 60 + 40 * j;
    fillRounded(painter, QRectF(r.left() + 220, y, 34, 26), 6, QColor::fromHsvF(j / 10.0f, 0.35f, 0.95f));
    fillRounded(painter, QRectF(r.left() + 268, y + 8, 150 + (53 * j) % 220, 10), 5, black(0.18));
  }
}

void paintTileContent(QPainter& painter, const QRectF& r) {
  // Three tiles per row across the width less 48 of margins. For a 600-wide window each slot is
  // 184, so tile 4 lands in column 1, row 1, at left + 216, 168 wide.
  const qreal tile = (r.width() - 48) / 3;
  for (int k = 0; k < 6; ++k) {
    const QRectF rect(r.left() + 24 + tile * (k % 3) + 8, r.top() + 56 + 170 * (k / 3), tile - 16, 120);
    const float hue = static_cast<float>(std::fmod(0.13 * k + 0.02, 1.0));
    fillRounded(painter, rect, 12,
                vertical(rect, QColor::fromHsvF(hue, 0.35f, 1.0f), QColor::fromHsvF(hue, 0.55f, 0.85f)));
    fillRounded(painter, QRectF(rect.left(), rect.bottom() + 12, 0.7 * rect.width(), 9), 4.5, black(0.18));
  }
}

void paintWindow(QPainter& painter, const QRectF& r, bool sidebar) {
  const QPainterPath outline = roundedRect(r, 14);
  // The shadow goes first so the white body covers its inner part. The clip keeps content inside
  // the rounded corners, and restore drops it before the buttons and outline are drawn.
  ShadowPainter::paint(painter, outline, black(0.28), 24, QPointF(0, 14));
  painter.fillPath(outline, Qt::white);
  painter.save();
  painter.setClipPath(outline, Qt::IntersectClip);
  if (sidebar) {
    paintSidebarContent(painter, r);
  } else {
    paintTileContent(painter, r);
  }
  painter.restore();
  const std::array<QColor, 3> buttons{rgb(255, 95, 87), rgb(254, 188, 46), rgb(40, 200, 64)};
  for (int index = 0; index < 3; ++index) {
    QPainterPath circle;
    circle.addEllipse(QRectF(r.left() + 18 + 22 * index, r.top() + 18, 13, 13));
    painter.fillPath(circle, buttons[static_cast<size_t>(index)]);
  }
  painter.strokePath(outline, QPen(black(0.12), 1));
}

void paintMenuBar(QPainter& painter, qreal width) {
  painter.fillRect(QRectF(0, 0, width, 26), white(0.35));
  // The product's own mark where a desktop shows its maker's.
  const qreal markPixels = 15 * std::sqrt(std::abs(painter.worldTransform().determinant()));
  const QImage mark = SymbolLibrary::render(
      "korvanite.mark", QSize(std::max(1, qRound(markPixels * 2)), std::max(1, qRound(markPixels * 2))),
      black(0.85));
  if (!mark.isNull()) {
    painter.drawImage(QRectF(24 - 7.5, 13 - 7.5, 15, 15), mark);
  }
  fillRounded(painter, QRectF(50, 9, 52, 8), 4, black(0.7));
  // Each menu title starts 22 after the previous one ends, giving starts at 124, 192, 284 and 366.
  qreal x = 50 + 52;
  for (const qreal barWidth : {46.0, 70.0, 60.0, 54.0}) {
    x += 22;
    fillRounded(painter, QRectF(x, 9, barWidth, 8), 4, black(0.4));
    x += barWidth;
  }
  fillRounded(painter, QRectF(width - 110, 9, 90, 8), 4, black(0.45));
}

void paintDock(QPainter& painter, const QRectF& r) {
  static const std::array<std::pair<QRgb, QRgb>, 7> tiles{{{0x6EC1FF, 0x1F7BE0},
                                                           {0xF2F2F2, 0xC9C9C9},
                                                           {0x8EE27A, 0x2FA43A},
                                                           {0xFFC66B, 0xF08A1C},
                                                           {0xFF8A8A, 0xE0393E},
                                                           {0xC9A8FF, 0x7A50E0},
                                                           {0xB8B8BE, 0x6E6E76}}};
  // The plate is 462 wide, centred horizontally, and ends 12 above the bottom. Seven 54-wide tiles
  // at a 64 pitch leave 12 on each side (12 + 6·64 + 54 = 450).
  const QRectF plate(r.center().x() - 231, r.height() - 88, 462, 76);
  const QPainterPath platePath = roundedRect(plate, 24);
  painter.fillPath(platePath, white(0.35));
  painter.strokePath(platePath, QPen(white(0.6), 1));
  for (size_t i = 0; i < tiles.size(); ++i) {
    const QRectF tile(plate.left() + 12 + 64 * qreal(i), plate.top() + 11, 54, 54);
    fillRounded(painter, tile, 13, vertical(tile, QColor(tiles[i].first), QColor(tiles[i].second)));
  }
}

}  // namespace

DesktopScreen::DesktopScreen(QQuickItem* parent) : ShownPaintedItem(parent) {
  setAntialiasing(true);
}

void DesktopScreen::setDesktopScale(qreal scale) {
  if (!std::isfinite(scale) || scale == desktopScale_) {
    return;
  }
  desktopScale_ = scale;
  emit desktopScaleChanged();
  update();
}

void DesktopScreen::setAspectRatio(qreal ratio) {
  // The ratio must be finite and positive, since paint divides by it.
  if (!std::isfinite(ratio) || ratio <= 0 || ratio == aspectRatio_) {
    return;
  }
  aspectRatio_ = ratio;
  emit aspectRatioChanged();
  update();
}

void DesktopScreen::setCornerRadius(qreal radius) {
  if (!std::isfinite(radius) || radius == cornerRadius_) {
    return;
  }
  cornerRadius_ = radius;
  emit cornerRadiusChanged();
  update();
}

qreal DesktopScreen::logicalWidth() const {
  return nativeWidth / std::max(desktopScale_, smallestScale);
}

void DesktopScreen::paint(QPainter* painter) {
  if (width() <= 0 || height() <= 0) {
    return;
  }
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  if (cornerRadius_ > 0) {
    // The clip is set in item coordinates before the scale, so the radius is in item points.
    painter->setClipPath(roundedRect(QRectF(0, 0, width(), height()), cornerRadius_));
  }
  const qreal logicalW = logicalWidth();
  const qreal logicalH = logicalW / aspectRatio_;
  // One factor for both axes keeps proportions, so the drawing is width()/aspectRatio tall
  // whatever the item's height. For example, width 344 at scale 0.86 gives a factor of 0.215.
  painter->scale(width() / logicalW, width() / logicalW);
  const QRectF desktop(0, 0, logicalW, logicalH);
  paintWallpaper(*painter, desktop);
  paintWindow(*painter, QRectF(80, 84, 760, 500), true);
  paintWindow(*painter, QRectF(540, 230, 600, 420), false);
  paintMenuBar(*painter, logicalW);
  paintDock(*painter, desktop);
}

}  // namespace korvanite
