// A colour from its 8-bit components and an opacity.
#pragma once

#include <QColor>

namespace korvanite::design {

inline QColor rgb(int red, int green, int blue, qreal opacity = 1.0) {
  QColor colour(red, green, blue);
  colour.setAlphaF(static_cast<float>(opacity));
  return colour;
}

}  // namespace korvanite::design
