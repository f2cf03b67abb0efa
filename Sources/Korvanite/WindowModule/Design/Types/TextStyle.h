// The text styles of the interface and their sizes. One point is one logical pixel; the family is the
// desktop's interface font.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace korvanite::TextStyle {
Q_NAMESPACE
QML_NAMED_ELEMENT(TextStyle)

enum Style { LargeTitle, Title, Title2, Title3, Headline, Body, Callout, Subheadline, Footnote, Caption };
Q_ENUM_NS(Style)

constexpr int pointSize(Style style) {
  switch (style) {
    case LargeTitle:
      return 26;
    case Title:
      return 22;
    case Title2:
      return 17;
    case Title3:
      return 15;
    case Headline:
    case Body:
      return 13;
    case Callout:
      return 12;
    case Subheadline:
      return 11;
    case Footnote:
    case Caption:
      return 10;
  }
  return 13;
}

}  // namespace korvanite::TextStyle
