/*
 * Builds the application's status tray and keeps its two published values. ofApplication() picks
 * the XEmbed tray only on the xcb platform with a live X connection, else a base tray that stays
 * absent with no foreground. Each setter emits its signal only on a real change.
 */
#include "Platform/StatusTray/StatusTray.h"

#include <QGuiApplication>

#include "Platform/StatusTray/XEmbedStatusTray.h"

namespace korvanite::platform {

StatusTray::StatusTray(QObject* parent) : QObject(parent) {}

StatusTray::~StatusTray() = default;

std::unique_ptr<StatusTray> StatusTray::ofApplication(const LogSink& log) {
  // The offscreen platform answers for an X display of its own, without a connection.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (QGuiApplication::platformName() == QLatin1String("xcb") && x11 && x11->connection()) {
    return std::make_unique<XEmbedStatusTray>(x11->connection(), XEmbedStatusTray::defaultScreen(), log);
  }
  return std::make_unique<StatusTray>();
}

void StatusTray::setPresent(bool present) {
  if (present == present_) {
    return;
  }
  present_ = present;
  emit presenceChanged();
}

void StatusTray::setForeground(std::optional<QColor> colour) {
  // Two empty optionals compare equal and an empty one never equals a colour, so clearing a colour
  // to none also emits foregroundChanged().
  if (colour == foreground_) {
    return;
  }
  foreground_ = colour;
  emit foregroundChanged();
}

}  // namespace korvanite::platform
