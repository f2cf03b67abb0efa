#include <gtest/gtest.h>

#include <QColor>

#include "Sources/Korvanite/Design/Palette.h"
#include "Sources/Korvanite/Design/PreviewScale.h"

namespace korvanite {
namespace {

using platform::ColorScheme;
using platform::ColorSchemeContrast;

QColor rgb(int r, int g, int b, double a = 1.0) {
  QColor c(r, g, b);
  c.setAlphaF(static_cast<float>(a));
  return c;
}

struct PaletteColumn {
  const char* name;
  ColorScheme scheme;
  ColorSchemeContrast contrast;
  Palette expected;
  QColor filledAccent;
  QColor filledAccentTop;
};

Palette palette(QColor background, QColor surface, QColor text, QColor muted, QColor hairline, QColor accent,
                QColor accentTop, QColor well, bool isDark) {
  return Palette{background, surface, text, muted, hairline, accent, accentTop, well, isDark};
}

TEST(Palette, EveryColumnMatchesTheTableExactly) {
  const PaletteColumn columns[] = {
      {"light", ColorScheme::light, ColorSchemeContrast::standard,
       palette(rgb(244, 241, 235), rgb(255, 255, 255), rgb(31, 29, 26), rgb(120, 114, 106),
               rgb(0, 0, 0, 0.08), rgb(70, 89, 199), rgb(93, 112, 222), rgb(43, 36, 24, 0.06), false),
       rgb(70, 89, 199), rgb(84, 102, 209)},
      {"dark", ColorScheme::dark, ColorSchemeContrast::standard,
       palette(rgb(26, 25, 24), rgb(38, 36, 34), rgb(243, 240, 234), rgb(165, 158, 148),
               rgb(255, 255, 255, 0.09), rgb(102, 118, 240), rgb(130, 144, 255), rgb(0, 0, 0, 0.28), true),
       rgb(72, 90, 202), rgb(86, 102, 209)},
      {"light, increased contrast", ColorScheme::light, ColorSchemeContrast::increased,
       palette(rgb(244, 241, 235), rgb(255, 255, 255), rgb(0, 0, 0), rgb(57, 52, 46), rgb(0, 0, 0, 0.55),
               rgb(70, 89, 199), rgb(93, 112, 222), rgb(43, 36, 24, 0.06), false),
       rgb(70, 89, 199), rgb(84, 102, 209)},
      {"dark, increased contrast", ColorScheme::dark, ColorSchemeContrast::increased,
       palette(rgb(26, 25, 24), rgb(38, 36, 34), rgb(255, 255, 255), rgb(222, 218, 212),
               rgb(255, 255, 255, 0.55), rgb(102, 118, 240), rgb(130, 144, 255), rgb(0, 0, 0, 0.28), true),
       rgb(72, 90, 202), rgb(86, 102, 209)},
  };
  for (const auto& column : columns) {
    SCOPED_TRACE(column.name);
    const Palette actual = Palette::current(column.scheme, column.contrast);
    EXPECT_EQ(actual.background, column.expected.background);
    EXPECT_EQ(actual.surface, column.expected.surface);
    EXPECT_EQ(actual.text, column.expected.text);
    EXPECT_EQ(actual.muted, column.expected.muted);
    EXPECT_EQ(actual.hairline, column.expected.hairline);
    EXPECT_EQ(actual.accent, column.expected.accent);
    EXPECT_EQ(actual.accentTop, column.expected.accentTop);
    EXPECT_EQ(actual.well, column.expected.well);
    EXPECT_EQ(actual.isDark, column.expected.isDark);
    EXPECT_EQ(actual.filledAccent(), column.filledAccent);
    EXPECT_EQ(actual.filledAccentTop(), column.filledAccentTop);
  }
}

TEST(PreviewScale, IsTheNativeWidthOverEachSizesLogicalWidth) {
  EXPECT_EQ(previewScale(DisplaySize::native), 1.0);
  EXPECT_EQ(previewScale(DisplaySize::roomy), 0.86);
  EXPECT_EQ(previewScale(DisplaySize::dense), 0.7166666666666667);
  EXPECT_EQ(previewScale(DisplaySize::maximum), 0.671875);
  for (const auto size :
       {DisplaySize::native, DisplaySize::roomy, DisplaySize::dense, DisplaySize::maximum}) {
    EXPECT_NEAR(1376 / previewScale(size), double(scaleFactor(size)), 1e-9);
  }
}

}  // namespace
}  // namespace korvanite
