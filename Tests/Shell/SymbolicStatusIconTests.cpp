// The symbolic form of the status icon as the application folder ships it and as it reaches the user's
// icon theme: a drawing a tray host can recolour, placed under the application's name, and the reasons
// why it could not be placed in the log.
#include <gtest/gtest.h>

#include <filesystem>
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
    if (name == "svg") {
      continue;
    }
    EXPECT_TRUE(name == "path" || name == "rect") << "a " << name << " element";
    ++shapes;
  }
  EXPECT_EQ(shapes, 2) << "the outlined display and the filled one";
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
