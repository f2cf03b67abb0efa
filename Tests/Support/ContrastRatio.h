// The contrast ratio of the web content accessibility guidelines between two colours: 1 for the same
// colour, 21 for black and white. Pictures tests count the pixels that stand out 3:1 from what they sit on.
#pragma once

#include <QColor>
#include <algorithm>
#include <cmath>

namespace korvanite::testsupport {

inline double relativeLuminance(const QColor& colour) {
  const auto channel = [](int value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) + 0.0722 * channel(colour.blue());
}

inline double contrastRatio(const QColor& a, const QColor& b) {
  const double lighter = std::max(relativeLuminance(a), relativeLuminance(b));
  const double darker = std::min(relativeLuminance(a), relativeLuminance(b));
  return (lighter + 0.05) / (darker + 0.05);
}

}  // namespace korvanite::testsupport
