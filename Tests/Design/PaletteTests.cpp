/*
 * Compares every Palette colour in each of four appearances against a table of hex values and
 * opacities. It also checks that text and muted colours reach a 4.5:1 contrast ratio on every
 * ground they appear on, and pins the preview scale of each display size. kRows pairs a reader
 * function with four Swatch columns, indexed in the same order as kAppearances.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <iterator>
#include <string>
#include <tuple>

#include "Sources/Korvanite/Program/Palette/Palette.h"
#include "Sources/Korvanite/WindowModule/Design/Types/PreviewScale.h"
#include "Tests/Support/ContrastRatio.h"

namespace korvanite {
namespace {

using platform::ColorScheme;
using platform::ColorSchemeContrast;

// A colour as the design table writes it: sRGB in hex and an opacity.
struct Swatch {
  const char* hex;
  // Opacity defaults to fully opaque, so only translucent swatches state it.
  double opacity = 1.0;
};

// The four columns of the table, in this order.
struct Appearance {
  const char* name;
  ColorScheme scheme;
  ColorSchemeContrast contrast;
  bool isDark;
};
constexpr Appearance kAppearances[] = {
    {"light", ColorScheme::light, ColorSchemeContrast::standard, false},
    {"dark", ColorScheme::dark, ColorSchemeContrast::standard, true},
    {"light, increased contrast", ColorScheme::light, ColorSchemeContrast::increased, false},
    {"dark, increased contrast", ColorScheme::dark, ColorSchemeContrast::increased, true},
};

// One row of the table: a colour of the palette and its value in each appearance above.
struct PaletteRow {
  const char* field;
  // A plain function pointer; the captureless lambdas in kRows convert to it.
  QColor (*read)(const Palette&);
  // Indexed like kAppearances: light, dark, then the two increased-contrast columns.
  Swatch columns[4];
};

const PaletteRow kRows[] = {
    {"background",
     [](const Palette& p) { return p.background; },
     {{"#F4F1EB"}, {"#1A1918"}, {"#F4F1EB"}, {"#1A1918"}}},
    {"surface",
     [](const Palette& p) { return p.surface; },
     {{"#FFFFFF"}, {"#262422"}, {"#FFFFFF"}, {"#262422"}}},
    {"text", [](const Palette& p) { return p.text; }, {{"#1F1D1A"}, {"#F3F0EA"}, {"#000000"}, {"#FFFFFF"}}},
    {"muted", [](const Palette& p) { return p.muted; }, {{"#6C665E"}, {"#A59E94"}, {"#39342E"}, {"#DEDAD4"}}},
    {"hairline",
     [](const Palette& p) { return p.hairline; },
     {{"#000000", 0.08}, {"#FFFFFF", 0.09}, {"#000000", 0.55}, {"#FFFFFF", 0.55}}},
    {"accent",
     [](const Palette& p) { return p.accent; },
     {{"#4659C7"}, {"#6676F0"}, {"#4659C7"}, {"#6676F0"}}},
    {"accentTop",
     [](const Palette& p) { return p.accentTop; },
     {{"#5D70DE"}, {"#8290FF"}, {"#5D70DE"}, {"#8290FF"}}},
    {"well",
     [](const Palette& p) { return p.well; },
     {{"#2B2418", 0.06}, {"#000000", 0.28}, {"#2B2418", 0.06}, {"#000000", 0.28}}},
    {"switchOff",
     [](const Palette& p) { return p.switchOff; },
     {{"#8A847C"}, {"#807970"}, {"#8A847C"}, {"#807970"}}},
    {"filledAccent",
     [](const Palette& p) { return p.filledAccent(); },
     {{"#4659C7"}, {"#485ACA"}, {"#4659C7"}, {"#485ACA"}}},
    {"filledAccentTop",
     [](const Palette& p) { return p.filledAccentTop(); },
     {{"#5466D1"}, {"#5666D1"}, {"#5466D1"}, {"#5666D1"}}},
};

TEST(Palette, EveryColourOfEveryAppearanceIsTheDesignTablesValue) {
  for (const PaletteRow& row : kRows) {
    for (std::size_t column = 0; column < std::size(kAppearances); ++column) {
      const Appearance& appearance = kAppearances[column];
      SCOPED_TRACE(std::string(row.field) + ", " + appearance.name);
      const QColor actual = row.read(Palette::current(appearance.scheme, appearance.contrast));
      // The colour must be stored as RGB, and its hex name, which leaves out alpha, is uppercased
      // to compare with the table.
      EXPECT_EQ(actual.spec(), QColor::Rgb);
      EXPECT_EQ(actual.name(QColor::HexRgb).toUpper().toStdString(), row.columns[column].hex);
      // Within half a step of an 8-bit alpha channel.
      EXPECT_NEAR(actual.alphaF(), row.columns[column].opacity, 0.5 / 255);
    }
  }
  for (const Appearance& appearance : kAppearances) {
    EXPECT_EQ(Palette::current(appearance.scheme, appearance.contrast).isDark, appearance.isDark)
        << appearance.name;
  }
}

// A translucent colour laid over an opaque one, as the window shows it.
QColor over(const QColor& top, const QColor& under) {
  // Blends each channel as top × alpha + under × (1 − alpha), rounded; the under colour's alpha is
  // ignored and the result is opaque. For instance a channel of 0 at alpha 0.25 over 200 gives
  // 150.
  const auto mix = [&](int a, int b) { return qRound(a * top.alphaF() + b * (1 - top.alphaF())); };
  return QColor(mix(top.red(), under.red()), mix(top.green(), under.green()), mix(top.blue(), under.blue()));
}

// Texts, the secondary ones included, are small text wherever the windows put them: on the window's
// background, on a card and in a well on either. Increased contrast never reads weaker than the standard.
TEST(Palette, TextsReachTheContrastOfSmallTextOnEverythingTheySitOn) {
  for (const Appearance& appearance : kAppearances) {
    const Palette palette = Palette::current(appearance.scheme, appearance.contrast);
    const Palette standard = Palette::current(appearance.scheme, ColorSchemeContrast::standard);
    // Four grounds: the background, a card's surface, and a well composited onto each, since a
    // translucent well's colour depends on what lies under it.
    const struct {
      const char* name;
      QColor colour;
    } grounds[] = {
        {"background", palette.background},
        {"surface", palette.surface},
        {"well on the background", over(palette.well, palette.background)},
        {"well on a card", over(palette.well, palette.surface)},
    };
    for (const auto& ground : grounds) {
      // Each text colour is paired with the same role from the standard-contrast palette of the
      // same scheme.
      for (const auto& [name, text, standardText] : {std::tuple{"text", palette.text, standard.text},
                                                     std::tuple{"muted", palette.muted, standard.muted}}) {
        SCOPED_TRACE(std::string(appearance.name) + ": " + name + " on " + ground.name);
        const double ratio = testsupport::contrastRatio(text, ground.colour);
        // 4.5:1 is the minimum contrast for small text; the second check holds trivially in the
        // standard columns, where both palettes are the same.
        EXPECT_GE(ratio, 4.5);
        EXPECT_GE(ratio, testsupport::contrastRatio(standardText, ground.colour));
      }
    }
  }
}

TEST(PreviewScale, IsTheNativeWidthOverEachSizesLogicalWidth) {
  // Each scale is 1376 over the size's scaleFactor: 1376 / 1600 = 0.86, 1376 / 1920 ≈ 0.7167 and
  // 1376 / 2048 = 0.671875, compared as exact doubles.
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
