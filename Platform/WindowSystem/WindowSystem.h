// Which window system Qt draws on, for the parts that must behave differently there: on Wayland a menu
// has no place but relative to a window of the program, and Qt's teardown is not to be waited for.
#pragma once

#include <QGuiApplication>
#include <QLatin1String>

namespace korvanite::platform {

// Whether the application draws on a Wayland compositor (Qt's "wayland" and "wayland-egl" platforms).
// After the application object is made.
inline bool onWayland() {
  return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

}  // namespace korvanite::platform
