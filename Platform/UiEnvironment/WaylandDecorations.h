// Who draws the title bars of the application's windows on Wayland. Qt 6 draws them itself (client-side
// decorations) only through its EGL buffer integration, which loads the graphics driver (on Mesa with its
// shader compiler): some fifty megabytes, even for windows that the software scene graph draws into shared
// memory. Where the compositor draws title bars itself (it offers the xdg-decoration protocol, as KDE's and
// wlroots' compositors do), Qt's own are left out and nothing of the graphics stack is loaded. Elsewhere
// (GNOME, Weston) the windows keep Qt's title bars: without one a window could not be moved or closed with
// the pointer.
#pragma once

#include <optional>
#include <string>

#include "Platform/UiEnvironment/SceneGraph.h"

namespace korvanite::platform {

// Whether the compositor at display (a WAYLAND_DISPLAY value: a socket name in XDG_RUNTIME_DIR or an
// absolute path) offers the xdg-decoration protocol; none when it cannot be reached.
std::optional<bool> compositorDecoratesWindows(const std::string& display);

// On Wayland (platformName as Qt names its platform), with the software scene graph and no Qt variable
// choosing decorations or buffers, leaves the title bars to a compositor that draws them, through Qt's
// QT_WAYLAND_DISABLE_WINDOWDECORATION. After the application object is made, before the first window shows.
// True when it did.
bool leaveTitleBarsToTheCompositor(const std::string& platformName,
                                   const EnvironmentLookup& environment = &std::getenv);

}  // namespace korvanite::platform
