/*
 * Turns one portal setting into a field of DesktopUiSettings. The value is first unwrapped from
 * its D-Bus variants, then its namespace and key pick the field, and its type decides whether the
 * field is set or cleared. Integers of any width count for the two appearance keys, but only a
 * boolean counts for enable-animations.
 */
#include "Platform/UiEnvironment/PortalSetting.h"

#include <QDBusArgument>
#include <QDBusVariant>
#include <optional>

namespace korvanite::platform {

namespace {

// The portal's Read wraps the value in one more variant than ReadOne and the signal do.
QVariant unwrapped(QVariant value) {
  // At most four layers are peeled: a Read reply holding a variant inside a variant around uint 1
  // takes two passes and yields the uint.
  for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth) {
    value = value.value<QDBusVariant>().variant();
  }
  return value;
}

std::optional<qint64> integerValue(const QVariant& value) {
  switch (value.metaType().id()) {
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::LongLong:
      return value.toLongLong();
    case QMetaType::ULongLong:
      // An unsigned 64-bit value above 32 bits becomes -1, which the callers treat as a number
      // other than 1.
      return value.toULongLong() > 0xffffffffULL ? std::optional<qint64>(-1) : value.toLongLong();
    default:
      return std::nullopt;
  }
}

}  // namespace

PortalSettingResult PortalSetting::apply(DesktopUiSettings& settings, const QString& nameSpace,
                                         const QString& key, const QVariant& rawValue) {
  const QVariant value = unwrapped(rawValue);
  if (nameSpace == QLatin1String(appearanceNamespace) && key == QLatin1String("color-scheme")) {
    const auto number = integerValue(value);
    // Only 1 gives dark; 0, 2 or any other number gives light, and a non-integer clears the field.
    settings.colorScheme =
        number ? std::optional(*number == 1 ? ColorScheme::dark : ColorScheme::light) : std::nullopt;
    return number ? PortalSettingResult::applied : PortalSettingResult::wrongType;
  }
  if (nameSpace == QLatin1String(appearanceNamespace) && key == QLatin1String("contrast")) {
    const auto number = integerValue(value);
    settings.contrast =
        number ? std::optional(*number == 1 ? ColorSchemeContrast::increased : ColorSchemeContrast::standard)
               : std::nullopt;
    return number ? PortalSettingResult::applied : PortalSettingResult::wrongType;
  }
  if (nameSpace == QLatin1String(interfaceNamespace) && key == QLatin1String("enable-animations")) {
    if (value.metaType().id() != QMetaType::Bool) {
      settings.motion.reset();
      return PortalSettingResult::wrongType;
    }
    settings.motion = value.toBool() ? MotionPreference::full : MotionPreference::reduced;
    return PortalSettingResult::applied;
  }
  return PortalSettingResult::unrelated;
}

}  // namespace korvanite::platform
