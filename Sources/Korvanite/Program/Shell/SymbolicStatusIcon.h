// The symbolic form of the status icon, placed where the desktop's tray finds it by name. It ships
// beside the icon's bitmap ("MenuBarIcon-symbolic.svg" beside "MenuBarIcon.png") and goes into the
// user's icon theme under the application identifier with "-symbolic": a tray host that paints symbolic
// icons in its panel's colour then draws it so; every other host keeps the inked bitmaps.
#pragma once

#include <QString>
#include <filesystem>

#include "Platform/IconTheme/UserIconTheme.h"
#include "Platform/Log/Logger.h"

namespace korvanite {

// Places the symbolic form of the icon whose bitmap is bitmapFile into theme and gives its name; empty
// when it is missing or cannot be placed (the reason goes to log, which must outlive the call).
QString publishSymbolicStatusIcon(const std::filesystem::path& bitmapFile,
                                  const platform::UserIconTheme& theme,
                                  const platform::LogSink& log = platform::systemLogSink());

}  // namespace korvanite
