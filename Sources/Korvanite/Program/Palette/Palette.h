// The colours of the whole interface for light, dark and increased contrast. Every design-system view
// takes its colours from the palette of its environment; no other place writes these values.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QObject>

#include "Platform/UiEnvironment/UiTraits.h"

namespace korvanite {

class Palette {
  Q_GADGET
  QML_ANONYMOUS
  Q_PROPERTY(QColor background MEMBER background CONSTANT)
  Q_PROPERTY(QColor surface MEMBER surface CONSTANT)
  Q_PROPERTY(QColor text MEMBER text CONSTANT)
  Q_PROPERTY(QColor muted MEMBER muted CONSTANT)
  Q_PROPERTY(QColor hairline MEMBER hairline CONSTANT)
  Q_PROPERTY(QColor accent MEMBER accent CONSTANT)
  Q_PROPERTY(QColor accentTop MEMBER accentTop CONSTANT)
  Q_PROPERTY(QColor well MEMBER well CONSTANT)
  Q_PROPERTY(QColor switchOff MEMBER switchOff CONSTANT)
  Q_PROPERTY(bool isDark MEMBER isDark CONSTANT)
  Q_PROPERTY(QColor filledAccent READ filledAccent CONSTANT)
  Q_PROPERTY(QColor filledAccentTop READ filledAccentTop CONSTANT)

 public:
  QColor background;
  QColor surface;
  QColor text;
  QColor muted;
  QColor hairline;
  QColor accent;
  QColor accentTop;
  QColor well;
  // The track of an off switch and the rim of its knob: at least 3:1 against a card and the window's
  // background, so that an off switch is seen as a control without increased contrast.
  QColor switchOff;
  bool isDark = false;

  // Only the dark scheme is dark; increased contrast changes only text, muted and hairline.
  static Palette current(platform::ColorScheme scheme, platform::ColorSchemeContrast contrast);

  // Bottom and top colours of filled primary buttons and selected rows.
  QColor filledAccent() const;
  QColor filledAccentTop() const;

  bool operator==(const Palette&) const = default;
};

}  // namespace korvanite
