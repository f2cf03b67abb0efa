// Soft shadows and blurs, painted in software: the shape is filled into a mask, blurred with three box
// passes (close to a Gaussian of σ = radius / 2) and painted in its colour. Every shadow and blur of
// the design system goes through here, so they look alike under any scene-graph backend.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <array>

namespace korvanite {

class ShadowPainter {
 public:
  // Paints path (in the painter's coordinates) blurred by radius and moved by offset, in colour.
  static void paint(QPainter& painter, const QPainterPath& path, const QColor& colour, qreal radius,
                    QPointF offset = {});
  // Paints path stroked with a pen of width lineWidth, blurred the same way.
  static void paintStroke(QPainter& painter, const QPainterPath& path, qreal lineWidth, const QColor& colour,
                          qreal radius, QPointF offset = {});
  // How far a blur of radius reaches beyond its shape.
  static qreal reach(qreal radius) { return radius * 1.5 + 1; }
  // Blurs an 8-bit alpha mask in place: three box passes (boxWidths) along the rows and then the
  // columns, each value the integer mean of the box around it with values beyond the edges counting as 0.
  static void blurMask(QImage& mask, qreal sigma);
  // An 8-bit alpha mask in colour: what filling an image with colour and keeping it only where the mask
  // is (composition DestinationIn) gives, in one pass.
  static QImage tint(const QImage& mask, const QColor& colour);
  // The widths of the three box passes whose succession approximates a Gaussian of sigma.
  static std::array<int, 3> boxWidths(qreal sigma);
};

}  // namespace korvanite
