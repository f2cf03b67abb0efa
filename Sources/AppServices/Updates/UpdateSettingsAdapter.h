// The update service as the general settings page binds to it: availability, the automatic-check
// switch, the message key (empty for none), the channels by their raw values ("stable", "beta", "dev")
// with the chosen one, and the check started by the user. It keeps no state of its own. Main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "Sources/AppServices/Updates/AppUpdateServicing.h"

namespace korvanite {

class UpdateSettingsAdapter : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isAvailable READ isAvailable CONSTANT)
  Q_PROPERTY(bool automaticallyChecksForUpdates READ automaticallyChecksForUpdates WRITE
                 setAutomaticallyChecksForUpdates NOTIFY automaticallyChecksForUpdatesChanged)
  Q_PROPERTY(QString messageKey READ messageKey NOTIFY messageKeyChanged)
  Q_PROPERTY(QStringList availableChannels READ availableChannels CONSTANT)
  Q_PROPERTY(
      QString selectedChannel READ selectedChannel WRITE setSelectedChannel NOTIFY selectedChannelChanged)

 public:
  // The service outlives the adapter.
  explicit UpdateSettingsAdapter(AppUpdateServicing& service, QObject* parent = nullptr);

  bool isAvailable() const { return service_.isAvailable(); }
  bool automaticallyChecksForUpdates() const { return service_.automaticallyChecksForUpdates(); }
  void setAutomaticallyChecksForUpdates(bool enabled);
  QString messageKey() const;
  QStringList availableChannels() const;
  QString selectedChannel() const;
  // A text that names no channel changes nothing. A choice that cannot be stored is not made; the
  // page is told to read the unchanged channel again.
  void setSelectedChannel(const QString& channel);

  Q_INVOKABLE void checkForUpdates() { service_.checkForUpdates(); }

 signals:
  void automaticallyChecksForUpdatesChanged();
  void messageKeyChanged();
  void selectedChannelChanged();

 private:
  AppUpdateServicing& service_;
};

}  // namespace korvanite
