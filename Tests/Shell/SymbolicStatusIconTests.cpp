// The symbolic form of the status icon as the application folder ships it and as it reaches the user's
// icon theme: a drawing a tray host can recolour, placed under the application's name, and the reasons
// why it could not be placed in the log.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "Platform/IconTheme/UserIconTheme.h"
#include "Sources/Korvanite/Program/Shell/SymbolicStatusIcon.h"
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

// A host recolours a symbolic icon by giving every shape its colour as fill; a stroke would keep the
// drawing's own black, and an unfilled shape would turn solid.
TEST(SymbolicStatusIconTest, TheShippedDrawingIsMadeOfFilledShapesOnly) {
  const auto drawing = testing::readFile(kShippedBitmap.parent_path() / "MenuBarIcon-symbolic.svg");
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
  EXPECT_EQ(shapes, 2) << "the outlined display and the filled one";
}

// The drawing as a host that follows the desktop's colour scheme convention draws it: the scheme's
// stylesheet (the style element "current-color-scheme") replaced by the host's own.
QImage drawnWithStylesheet(std::string drawing, const std::string& stylesheet) {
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
  QImage image(44, 44, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  renderer.render(&painter, QRectF(image.rect()));
  return image;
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

// Every shape is inked in the scheme's text colour (the class ColorScheme-Text, filled with currentColor),
// which the drawing's own stylesheet makes black, as its bitmaps are drawn; a host that puts its panel's
// text colour into that stylesheet gets the whole drawing in it.
TEST(SymbolicStatusIconTest, TheShippedDrawingIsInkedInTheColourSchemesTextColour) {
  const auto drawing = testing::readFile(kShippedBitmap.parent_path() / "MenuBarIcon-symbolic.svg");
  const std::regex shape("<(path|rect)\\b[^>]*>");
  int shapes = 0;
  for (auto match = std::sregex_iterator(drawing.begin(), drawing.end(), shape);
       match != std::sregex_iterator(); ++match) {
    const std::string element = match->str();
    EXPECT_NE(element.find("class=\"ColorScheme-Text\""), std::string::npos) << element;
    EXPECT_NE(element.find("fill=\"currentColor\""), std::string::npos) << element;
    ++shapes;
  }
  EXPECT_EQ(shapes, 2);

  const struct {
    const char* name;
    std::string stylesheet;
    QRgb ink;
  } cases[] = {
      {"as shipped", "", qRgb(0, 0, 0)},
      {"a dark panel's light text", ".ColorScheme-Text { color: #eff0f1; }", qRgb(0xef, 0xf0, 0xf1)},
      {"a light panel's dark text", ".ColorScheme-Text { color:#232629; }", qRgb(0x23, 0x26, 0x29)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto colours = coveredPixels(drawnWithStylesheet(drawing, c.stylesheet));
    ASSERT_EQ(colours.size(), 1u) << "one ink for every covered pixel";
    EXPECT_EQ(colours.begin()->first, c.ink);
    // The filled display alone covers a fifth of the picture.
    EXPECT_GE(colours.begin()->second, 44 * 44 / 5);
  }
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
