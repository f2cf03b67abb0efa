/*
 * Paints a ruler plate with a recessed edge and tick marks in light or dark colours. paint draws
 * the plate over the whole item, then shifts in by canvasInset, so the marks span the width less 8
 * points.
 */
#include "Sources/Korvanite/WindowModule/Design/Types/Ruler.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "Sources/Korvanite/WindowModule/Design/Types/ShadowPainter.h"

namespace korvanite {

namespace {

constexpr qreal plateRadius = 10;
constexpr qreal canvasInset = 4;
constexpr qreal bandInset = 9;
// Twenty ticks per detent; every tenth is major and every fifth medium, so each detent has majors
// at its edges and middle.
constexpr int intervalsPerDetent = 20;

QColor withOpacity(QColor colour, qreal opacity) {
  colour.setAlphaF(static_cast<float>(opacity));
  return colour;
}

}  // namespace

Ruler::Ruler(QQuickItem* parent) : ShownPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &Ruler::appearanceChanged, this, [this] { update(); });
}

void Ruler::paint(QPainter* painter) {
  if (width() <= 0 || height() <= 0) {
    return;
  }
  painter->setRenderHint(QPainter::Antialiasing);
  paintPlate(*painter);
  painter->save();
  painter->translate(canvasInset, 0);
  paintMarks(*painter, width() - 2 * canvasInset, height());
  painter->restore();
}

void Ruler::paintPlate(QPainter& painter) const {
  const QRectF bounds(0, 0, width(), height());
  QPainterPath plate;
  plate.addRoundedRect(bounds, plateRadius, plateRadius);
  QLinearGradient fill(bounds.topLeft(), bounds.bottomLeft());
  fill.setColorAt(0, isDark_ ? QColor(59, 53, 40) : QColor(247, 236, 207));
  fill.setColorAt(1, isDark_ ? QColor(51, 46, 35) : QColor(241, 226, 187));
  painter.fillPath(plate, fill);
  // The recess: a soft dark line along the edge, pushed down a point, seen only inside the plate.
  painter.save();
  painter.setClipPath(plate);
  ShadowPainter::paintStroke(painter, plate, 2, QColor(0, 0, 0, isDark_ ? 102 : 26), 1.5, QPointF(0, 1));
  painter.restore();
  QPainterPath rim;
  // Inset by half a point so the 1-point rim falls wholly inside the bounds.
  rim.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), plateRadius - 0.5, plateRadius - 0.5);
  painter.strokePath(rim, QPen(QColor(0, 0, 0, isDark_ ? 77 : 18), 1));
}

void Ruler::paintMarks(QPainter& painter, qreal canvasWidth, qreal canvasHeight) const {
  if (detents_ <= 0 || canvasWidth <= 0) {
    return;
  }
  const QColor mark = isDark_ ? QColor(255, 255, 255) : QColor(90, 69, 32);
  const QRectF band(0, bandInset, canvasWidth, canvasHeight - 2 * bandInset);
  // Five detents give 100 intervals and 101 marks, from i = 0 to 100; the −0.5 centres each
  // 1-point mark on its position.
  const int intervals = detents_ * intervalsPerDetent;
  for (int i = 0; i <= intervals; ++i) {
    const qreal x = canvasWidth * i / intervals - 0.5;
    const bool major = i % 10 == 0;
    const qreal length = major ? 11 : i % 5 == 0 ? 7 : 4;
    const QColor colour = withOpacity(mark, major ? 0.45 : 0.22);
    painter.fillRect(QRectF(x, band.top(), 1, length), colour);
    painter.fillRect(QRectF(x, band.bottom() - length, 1, length), colour);
  }
  // One dot per detent at its centre: 4 detents over 200 points give x = 25, 75, 125 and 175, each
  // on that detent's middle major tick.
  for (int j = 0; j < detents_; ++j) {
    QPainterPath dot;
    dot.addEllipse(QPointF(canvasWidth * (j + 0.5) / detents_, band.center().y()), 2.5, 2.5);
    painter.fillPath(dot, withOpacity(mark, 0.35));
  }
}

}  // namespace korvanite
