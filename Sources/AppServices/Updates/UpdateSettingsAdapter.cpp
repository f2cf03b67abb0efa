/*
 * Exposes the update service to the settings page as Qt properties, turning the service's optional
 * key and channel values into QStrings and relaying three of its change signals unchanged. The two
 * setters write through to the service. When the service's value did not follow the request, they
 * emit the change signal anyway, so a bound control reads the unchanged value again and snaps
 * back.
 */
#include "Sources/AppServices/Updates/UpdateSettingsAdapter.h"

#include <string>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Log/Logger.h"

namespace korvanite {

namespace {

// Passing the explicit size avoids relying on a terminating null, which a string_view does not
// promise.
QString qtText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

UpdateSettingsAdapter::UpdateSettingsAdapter(AppUpdateServicing& service, QObject* parent)
    : QObject(parent), service_(service) {
  // Relaying the service's own signals lets the page's NOTIFY fire when the service changes
  // without going through this adapter.
  connect(&service_, &AppUpdateServicing::automaticallyChecksForUpdatesChanged, this,
          &UpdateSettingsAdapter::automaticallyChecksForUpdatesChanged);
  connect(&service_, &AppUpdateServicing::messageKeyChanged, this, &UpdateSettingsAdapter::messageKeyChanged);
  connect(&service_, &AppUpdateServicing::selectedChannelChanged, this,
          &UpdateSettingsAdapter::selectedChannelChanged);
}

void UpdateSettingsAdapter::setAutomaticallyChecksForUpdates(bool enabled) {
  // The value is read before the write. For example, with before false and enabled true, a service
  // that stays false makes the adapter emit, and the switch returns to off.
  const bool before = service_.automaticallyChecksForUpdates();
  service_.setAutomaticallyChecksForUpdates(enabled);
  // A switch the service did not follow (no engine) shows the service's value again.
  if (service_.automaticallyChecksForUpdates() == before && before != enabled) {
    emit automaticallyChecksForUpdatesChanged();
  }
}

QString UpdateSettingsAdapter::messageKey() const {
  const auto key = service_.messageKey();
  // No key gives an empty QString, which is the page's way of showing no message.
  return key ? QString::fromStdString(*key) : QString();
}

QStringList UpdateSettingsAdapter::availableChannels() const {
  QStringList channels;
  for (const UpdateChannel channel : service_.availableChannels()) {
    channels.append(qtText(channel.rawValue()));
  }
  return channels;
}

QString UpdateSettingsAdapter::selectedChannel() const {
  return qtText(service_.selectedChannel().rawValue());
}

void UpdateSettingsAdapter::setSelectedChannel(const QString& channel) {
  // A text that names no channel gives no value, so nothing is set.
  const auto chosen = UpdateChannel::fromRawValue(channel.toStdString());
  const UpdateChannel before = service_.selectedChannel();
  if (chosen) {
    try {
      service_.setSelectedChannel(*chosen);
    } catch (const platform::DefaultsError& error) {
      // A failed store is only logged. The selected channel stays as before, and the check below
      // tells the page.
      platform::appLogger("Updates").error(std::string("updateChannelNotStored reason=") + error.what());
    }
  }
  // A choice that was not made shows the channel that stays chosen.
  if (service_.selectedChannel() == before && channel != qtText(before.rawValue())) {
    emit selectedChannelChanged();
  }
}

}  // namespace korvanite
