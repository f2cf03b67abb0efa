// The symbolic form of the status icon as the application folder ships it and as it reaches the user's
// icon theme: a drawing a tray host can recolour, that stands out from a bar of any colour where a host
// draws it as it is, placed under the application's name, and the reasons why it could not be placed in
// the log. Pictures for a person to look at: build/Testing/screenshots/status-icon-symbolic-*.png.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "Platform/IconTheme/UserIconTheme.h"
#include "Sources/Korvanite/Program/Shell/SymbolicStatusIcon.h"
#include "Tests/Support/ContrastRatio.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScopedFileSystem.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite {
namespace {

namespace fs = std::filesystem;

const fs::path kShippedBitmap = fs::path(KRV_APP_DIR) / "Contents" / "Resources" / "MenuBarIcon.png";

TEST(SymbolicStatusIconTest, TheShippedDrawingGoesIntoTheThemeUnderTheApplicationsName) {
  testsupport::TemporaryFolder folder;
  testsupport::LogCapture log;
  const platform::UserIconTheme theme(folder / "hicolor");
  EXPECT_EQ(publishSymbolicStatusIcon(kShippedBitmap, theme, log).toStdString(),
            KRV_APP_IDENTIFIER "-symbolic");
  const auto shipped = testing::readFile(kShippedBitmap.parent_path() / "MenuBarIcon-symbolic.svg");
  ASSERT_FALSE(shipped.empty());
  EXPECT_EQ(testing::readFile(theme.scalableIcon(KRV_APP_IDENTIFIER "-symbolic")), shipped);
  EXPECT_TRUE(log.entries().empty());
}

std::string shippedDrawing() {
  return testing::readFile(kShippedBitmap.parent_path() / "MenuBarIcon-symbolic.svg");
}

// A host recolours a symbolic icon by giving every shape its colour as fill; a stroke would keep the
// drawing's own black, and an unfilled shape would turn solid.
TEST(SymbolicStatusIconTest, TheShippedDrawingIsMadeOfFilledShapesOnly) {
  const auto drawing = shippedDrawing();
  ASSERT_NE(drawing.find("<svg"), std::string::npos);
  EXPECT_EQ(drawing.find("stroke"), std::string::npos) << drawing;
  EXPECT_EQ(drawing.find("fill=\"none\""), std::string::npos) << drawing;
  const std::regex element("<([a-zA-Z]+)");
  int shapes = 0;
  for (auto match = std::sregex_iterator(drawing.begin(), drawing.end(), element);
       match != std::sregex_iterator(); ++match) {
    const std::string name = (*match)[1];
    if (name == "svg" || name == "style") {
      continue;
    }
    EXPECT_TRUE(name == "path" || name == "rect") << "a " << name << " element";
    ++shapes;
  }
  EXPECT_EQ(shapes, 4) << "the outlined display and the filled one, each over its halo";
}

// The drawing as a host that follows the desktop's colour scheme convention draws it, at the size given
// and over the panel's colour (transparent for none): the scheme's stylesheet (the style element
// "current-color-scheme") replaced by the host's own, or kept where the host gives none.
QImage drawnWithStylesheet(std::string drawing, const std::string& stylesheet, int size = 44,
                           const QColor& panel = Qt::transparent) {
  const auto element = drawing.find("id=\"current-color-scheme\"");
  const auto begin = drawing.find('>', element);
  const auto end = drawing.find("</style>", begin);
  if (element == std::string::npos || begin == std::string::npos || end == std::string::npos) {
    ADD_FAILURE() << "no current-color-scheme stylesheet in\n" << drawing;
    return {};
  }
  if (!stylesheet.empty()) {
    drawing.replace(begin + 1, end - begin - 1, stylesheet);
  }
  QSvgRenderer renderer(QByteArray::fromStdString(drawing));
  EXPECT_TRUE(renderer.isValid()) << drawing;
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(panel);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, QRectF(image.rect()));
  painter.end();
  return image;
}

// The stylesheet a host that follows the colour scheme convention puts in, as KDE's Plasma does: the
// panel's text and background colours for the scheme's classes.
std::string schemeStylesheet(const QColor& text, const QColor& background) {
  return ".ColorScheme-Text { color:" + text.name().toStdString() +
         "; }\n.ColorScheme-Background { color:" + background.name().toStdString() +
         "; }\n.ColorScheme-Highlight { color:#3daee9; }\n";
}

// Pictures side by side, each enlarged eight times pixel for pixel, for a person to look at.
void saveEnlarged(const std::vector<QImage>& pictures, const std::string& name) {
  constexpr int kScale = 8;
  const int side = pictures.front().width() * kScale;
  QImage strip(static_cast<int>(pictures.size()) * (side + kScale) - kScale, side, QImage::Format_RGB32);
  strip.fill(Qt::magenta);
  // Pixel by pixel: Qt scales a large picture on threads of its own, which the thread sanitizer cannot
  // follow.
  QPainter painter(&strip);
  for (std::size_t index = 0; index < pictures.size(); ++index) {
    const QImage& picture = pictures[index];
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        painter.fillRect(static_cast<int>(index) * (side + kScale) + x * kScale, y * kScale, kScale, kScale,
                         picture.pixelColor(x, y));
      }
    }
  }
  painter.end();
  const auto folder = fs::path(KRV_BUILD_DIR) / "Testing" / "screenshots";
  fs::create_directories(folder);
  EXPECT_TRUE(strip.save(QString::fromStdString((folder / name).string()), "PNG")) << name;
}

// The colours of the drawn pixels, each with how many pixels are fully covered in it.
std::map<QRgb, int> coveredPixels(const QImage& image) {
  std::map<QRgb, int> colours;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) == 255) {
        ++colours[image.pixel(x, y)];
      }
    }
  }
  return colours;
}

// The drawing's shapes are inked in the scheme's text colour (the class ColorScheme-Text), its halo's in
// the scheme's background colour (ColorScheme-Background), each filled with currentColor; the drawing's
// own stylesheet makes them black and white. A host that puts its panel's colours into that stylesheet
// gets the drawing in the panel's text colour and the halo in the panel's own.
TEST(SymbolicStatusIconTest, TheShippedDrawingIsInkedInTheSchemesTextColourOverAHaloInItsBackground) {
  const auto drawing = shippedDrawing();
  const std::regex shape("<(path|rect)\\b[^>]*>");
  std::map<std::string, int> classes;
  for (auto match = std::sregex_iterator(drawing.begin(), drawing.end(), shape);
       match != std::sregex_iterator(); ++match) {
    const std::string element = match->str();
    const std::regex inClass("class=\"([^\"]*)\"");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(element, found, inClass)) << element;
    ++classes[found[1]];
    EXPECT_NE(element.find("fill=\"currentColor\""), std::string::npos) << element;
  }
  EXPECT_EQ(classes, (std::map<std::string, int>{{"ColorScheme-Background", 2}, {"ColorScheme-Text", 2}}));
  // The halo lies behind the drawing.
  EXPECT_LT(drawing.rfind("class=\"ColorScheme-Background\""), drawing.find("class=\"ColorScheme-Text\""));

  const struct {
    const char* name;
    std::string stylesheet;
    QRgb ink;
    QRgb halo;
  } cases[] = {
      {"as shipped", "", qRgb(0, 0, 0), qRgb(0xff, 0xff, 0xff)},
      {"a dark panel's colours", schemeStylesheet(QColor("#fcfcfc"), QColor("#2a2e32")),
       qRgb(0xfc, 0xfc, 0xfc), qRgb(0x2a, 0x2e, 0x32)},
      {"a light panel's colours", schemeStylesheet(QColor("#232629"), QColor("#eff0f1")),
       qRgb(0x23, 0x26, 0x29), qRgb(0xef, 0xf0, 0xf1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto colours = coveredPixels(drawnWithStylesheet(drawing, c.stylesheet));
    // The colours of the pixels that one shape covers wholly; those where the drawing's edge crosses the
    // halo mix the two.
    EXPECT_GE(colours.size(), 2u);
    // The filled display alone covers a fifth of the picture; the halo rings the drawing.
    EXPECT_GE(colours.count(c.ink) ? colours.at(c.ink) : 0, 44 * 44 / 5);
    EXPECT_GE(colours.count(c.halo) ? colours.at(c.halo) : 0, 44 * 4) << "no halo";
  }
}

// The symbolic form is the drawing of the bitmaps: on white, where its halo vanishes, it shows the 22-pixel
// bitmap drawn from the icon's vector source.
TEST(SymbolicStatusIconTest, TheSymbolicFormIsTheDrawingOfTheBitmaps) {
  const QImage symbolic = drawnWithStylesheet(shippedDrawing(), "", 22, Qt::white);
  QImage bitmap(22, 22, QImage::Format_ARGB32);
  bitmap.fill(Qt::white);
  QPainter painter(&bitmap);
  const QImage shipped(QString::fromStdString(kShippedBitmap.string()), "png");
  ASSERT_EQ(shipped.size(), QSize(22, 22));
  painter.drawImage(0, 0, shipped);
  painter.end();
  int differing = 0;
  for (int y = 0; y < 22; ++y) {
    for (int x = 0; x < 22; ++x) {
      const QColor a = symbolic.pixelColor(x, y);
      const QColor b = bitmap.pixelColor(x, y);
      differing += std::abs(a.red() - b.red()) > 3 || std::abs(a.green() - b.green()) > 3 ||
                           std::abs(a.blue() - b.blue()) > 3
                       ? 1
                       : 0;
    }
  }
  EXPECT_EQ(differing, 0);
}

// The bars a host may draw the symbolic form on as it is, without recolouring it: black (swaybar's own),
// dark grey, light and blue.
const struct Bar {
  const char* name;
  QColor colour;
} kBars[] = {{"black", QColor("#000000")},
             {"dark grey", QColor("#333333")},
             {"light", QColor("#f0f0f0")},
             {"blue", QColor("#285577")}};

// Drawn as it is at 22 pixels, enough of the icon stands out 3:1 from each bar, in its left part (the
// outlined display alone) and in its right part (the filled one alone), as the inked bitmaps do.
TEST(SymbolicStatusIconTest, DrawnAsItIsTheIconStandsOutFromABarOfAnyColour) {
  const auto drawing = shippedDrawing();
  std::vector<QImage> pictures;
  for (const Bar& bar : kBars) {
    SCOPED_TRACE(std::string("on the ") + bar.name + " bar");
    const QImage picture = drawnWithStylesheet(drawing, "", 22, bar.colour);
    pictures.push_back(picture);
    int standingOut = 0;
    int left = 0;
    int right = 0;
    double strongest = 1;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        const double ratio = testsupport::contrastRatio(picture.pixelColor(x, y), bar.colour);
        strongest = std::max(strongest, ratio);
        if (ratio >= 3.0) {
          ++standingOut;
          left += x < 7 ? 1 : 0;
          right += x >= 17 ? 1 : 0;
        }
      }
    }
    EXPECT_GE(standingOut, 90) << "the strongest " << strongest << ":1";
    EXPECT_GE(left, 15) << "the outlined display";
    EXPECT_GE(right, 15) << "the filled display";
  }
  saveEnlarged(pictures, "status-icon-symbolic-as-drawn.png");
}

// A host that recolours the scheme's classes, as KDE's Plasma does, paints the halo in its panel's colour,
// where it vanishes: the panel shows the drawing in its text colour exactly as it shows the drawing
// without its halo. At 22 pixels, on a dark panel and a light one.
TEST(SymbolicStatusIconTest, AHostThatRecoloursTheSchemePaintsTheHaloInItsPanelsColour) {
  const auto drawing = shippedDrawing();
  const std::string withoutHalo =
      std::regex_replace(drawing, std::regex("<[^>]*class=\"ColorScheme-Background\"[^>]*>"), "");
  ASSERT_NE(withoutHalo, drawing);
  const struct {
    const char* name;
    QColor text;
    QColor panel;
  } panels[] = {{"dark", QColor("#fcfcfc"), QColor("#2a2e32")},
                {"light", QColor("#232629"), QColor("#eff0f1")}};
  std::vector<QImage> pictures;
  for (const auto& p : panels) {
    SCOPED_TRACE(std::string("on the ") + p.name + " panel");
    const std::string stylesheet = schemeStylesheet(p.text, p.panel);
    const QImage picture = drawnWithStylesheet(drawing, stylesheet, 22, p.panel);
    const QImage alone = drawnWithStylesheet(withoutHalo, stylesheet, 22, p.panel);
    pictures.push_back(picture);
    int drawn = 0;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        const QColor shown = picture.pixelColor(x, y);
        const QColor expected = alone.pixelColor(x, y);
        EXPECT_TRUE(std::abs(shown.red() - expected.red()) <= 2 &&
                    std::abs(shown.green() - expected.green()) <= 2 &&
                    std::abs(shown.blue() - expected.blue()) <= 2)
            << "(" << x << ", " << y << ") " << shown.name().toStdString() << ", not "
            << expected.name().toStdString();
        drawn += testsupport::contrastRatio(shown, p.panel) >= 3.0 ? 1 : 0;
      }
    }
    // The drawing itself is there, in the panel's text colour.
    EXPECT_GE(drawn, 90);
  }
  saveEnlarged(pictures, "status-icon-symbolic-recoloured.png");
}

TEST(SymbolicStatusIconTest, WhatCannotBePlacedLeavesNoNameAndSaysWhyInTheLog) {
  testsupport::TemporaryFolder folder;
  const platform::UserIconTheme theme(folder / "hicolor");
  {
    SCOPED_TRACE("an application folder without the drawing");
    testsupport::LogCapture log;
    EXPECT_TRUE(
        publishSymbolicStatusIcon(folder.write("Resources/MenuBarIcon.png", "png"), theme, log).isEmpty());
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_NE(log.entries()[0].message.find("MenuBarIcon-symbolic.svg"), std::string::npos)
        << log.entries()[0].message;
  }
  {
    SCOPED_TRACE("a folder where the icon belongs");
    fs::create_directories(theme.scalableIcon(KRV_APP_IDENTIFIER "-symbolic"));
    testsupport::LogCapture log;
    EXPECT_TRUE(publishSymbolicStatusIcon(kShippedBitmap, theme, log).isEmpty());
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_NE(log.entries()[0].message.find("symbolic status icon"), std::string::npos)
        << log.entries()[0].message;
  }
}

}  // namespace
}  // namespace korvanite
