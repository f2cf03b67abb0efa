// Who draws the title bars of the application's windows on Wayland. Qt 6 draws them itself (client-side
// decorations) only through its EGL buffer integration, which loads the graphics driver (on Mesa with its
// shader compiler): some fifty megabytes, even for windows that the software scene graph draws into shared
// memory. Where the compositor draws title bars itself (it offers the xdg-decoration protocol, as KDE's and
// wlroots' compositors do), Qt's own are left out and nothing of the graphics stack is loaded. Elsewhere
// (GNOME, Weston) the windows keep Qt's title bars: without one a window could not be moved or closed with
// the pointer.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "Platform/WindowSystem/SceneGraph.h"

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

// Whether the compositor draws the title bars of this program's windows: on Wayland, once Qt's own are left
// out (by leaveTitleBarsToTheCompositor, or by the person who set Qt's variable). Qt then counts no frame
// around a window, and the compositor's title bar takes room of the output that Qt takes for free.
inline bool titleBarsLeftToTheCompositor(const std::string& platformName,
                                         const EnvironmentLookup& environment = &std::getenv) {
  const char* value = environment("QT_WAYLAND_DISABLE_WINDOWDECORATION");
  return platformName == "wayland" && value && *value;
}

// The room a window keeps above its content for a title bar that the compositor draws and Qt cannot
// measure: more than the tallest of the desktops' own (KDE's Breeze draws 37 pixels at its default font).
inline constexpr int compositorTitleBarRoom = 48;

}  // namespace korvanite::platform
