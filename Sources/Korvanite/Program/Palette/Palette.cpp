/*
 * Picks each interface colour from fixed light and dark values. Every scheme other than
 * ColorScheme::dark counts as light, and every contrast other than increased counts as normal.
 * Increased contrast replaces only text, muted and hairline. The filled accent pair depends on
 * isDark alone, so contrast never changes it.
 */
#include "Sources/Korvanite/Program/Palette/Palette.h"

#include "Sources/Korvanite/Program/Palette/Rgb.h"

namespace korvanite {

namespace {

using design::rgb;

}  // namespace

Palette Palette::current(platform::ColorScheme scheme, platform::ColorSchemeContrast contrast) {
  const bool dark = scheme == platform::ColorScheme::dark;
  const bool increased = contrast == platform::ColorSchemeContrast::increased;
  Palette palette;
  palette.isDark = dark;
  palette.background = dark ? rgb(26, 25, 24) : rgb(244, 241, 235);
  palette.surface = dark ? rgb(38, 36, 34) : rgb(255, 255, 255);
  palette.accent = dark ? rgb(102, 118, 240) : rgb(70, 89, 199);
  palette.accentTop = dark ? rgb(130, 144, 255) : rgb(93, 112, 222);
  // The well is translucent (opacity 0.28 dark, 0.06 light), so it darkens whatever lies beneath
  // it.
  palette.well = dark ? rgb(0, 0, 0, 0.28) : rgb(43, 36, 24, 0.06);
  palette.switchOff = dark ? rgb(128, 121, 112) : rgb(138, 132, 124);
  // Increased contrast uses pure white or black text, and hairlines at opacity 0.55 instead of
  // 0.09 or 0.08.
  if (increased) {
    palette.text = dark ? rgb(255, 255, 255) : rgb(0, 0, 0);
    palette.muted = dark ? rgb(222, 218, 212) : rgb(57, 52, 46);
    palette.hairline = dark ? rgb(255, 255, 255, 0.55) : rgb(0, 0, 0, 0.55);
  } else {
    palette.text = dark ? rgb(243, 240, 234) : rgb(31, 29, 26);
    // Secondary text is small text as well: 4.5:1 on the window's background, on a card and in a well.
    palette.muted = dark ? rgb(165, 158, 148) : rgb(108, 102, 94);
    palette.hairline = dark ? rgb(255, 255, 255, 0.09) : rgb(0, 0, 0, 0.08);
  }
  return palette;
}

// The light value is the same as the light accent; the dark value is darker than the dark accent
// (72,90,202 against 102,118,240).
QColor Palette::filledAccent() const {
  return isDark ? rgb(72, 90, 202) : rgb(70, 89, 199);
}

QColor Palette::filledAccentTop() const {
  return isDark ? rgb(86, 102, 209) : rgb(84, 102, 209);
}

}  // namespace korvanite
