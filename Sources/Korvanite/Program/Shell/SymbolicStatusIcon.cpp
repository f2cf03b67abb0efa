/*
 * Finds the symbolic SVG beside the status bitmap, reads it within a size bound and installs it
 * into the user's icon theme, returning the installed name or an empty one.
 */
#include "Sources/Korvanite/Program/Shell/SymbolicStatusIcon.h"

#include <exception>
#include <string>

#include "Platform/Bundle/ApplicationIdentity.h"
#include "Platform/Foundation/SafeRead.h"

namespace korvanite {

namespace {

// The drawing is a few shapes; a larger file is not it.
constexpr std::size_t maximumDrawingSize = 64 * 1024;

}  // namespace

QString publishSymbolicStatusIcon(const std::filesystem::path& bitmapFile,
                                  const platform::UserIconTheme& theme, const platform::LogSink& log) {
  // For "MenuBarIcon.png" the drawing is "MenuBarIcon-symbolic.svg" in the same folder.
  const auto drawing = bitmapFile.parent_path() / (bitmapFile.stem().string() + "-symbolic.svg");
  const std::string name = std::string(platform::applicationIdentifier()) + "-symbolic";
  try {
    const auto svg = platform::readIfSafe(drawing, platform::FileTrust::shipped, maximumDrawingSize);
    if (!svg) {
      platform::appLogger("application", log)
          .error("The symbolic status icon is missing: " + drawing.string());
      return {};
    }
    theme.installScalable(name, *svg);
    return QString::fromStdString(name);
  } catch (const std::exception& error) {
    platform::appLogger("application", log)
        .error(std::string("The tray cannot find the symbolic status icon: ") + error.what());
    return {};
  }
}

}  // namespace korvanite
