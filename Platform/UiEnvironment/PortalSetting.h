// Reads one setting of the freedesktop settings portal into the desktop's interface settings. The
// portal's values arrive as D-Bus variants, possibly nested; a value of the wrong type counts as not
// reported, so the default applies.
#pragma once

#include <QString>
#include <QVariant>

#include "Platform/UiEnvironment/UiTraits.h"

namespace korvanite::platform {

enum class PortalSettingResult { applied, wrongType, unrelated };

class PortalSetting {
 public:
  static constexpr const char* appearanceNamespace = "org.freedesktop.appearance";
  static constexpr const char* interfaceNamespace = "org.gnome.desktop.interface";

  // Applies (nameSpace, key) = value to settings. unrelated: a key we do not follow (settings
  // untouched); wrongType: a key we follow whose value has the wrong type (its setting is cleared).
  static PortalSettingResult apply(DesktopUiSettings& settings, const QString& nameSpace, const QString& key,
                                   const QVariant& value);
};

}  // namespace korvanite::platform
