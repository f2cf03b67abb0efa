// What the application and its general settings page see of software updates: whether the update
// engine runs, its automatic-check setting, a text key that describes the current update attempt, the
// channels the user may choose with the chosen one, and a check started by the user. Main thread only;
// the signals fire only when a value really changes. Availability and the channel list are fixed when
// the service is made.
#pragma once

#include <QObject>
#include <optional>
#include <string>
#include <vector>

#include "Product/UpdateChannel.h"

namespace korvanite {

class AppUpdateServicing : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual bool isAvailable() const = 0;
  virtual bool automaticallyChecksForUpdates() const = 0;
  virtual void setAutomaticallyChecksForUpdates(bool enabled) = 0;
  // An interface text key, or nothing.
  virtual std::optional<std::string> messageKey() const = 0;
  virtual std::vector<UpdateChannel> availableChannels() const = 0;
  virtual UpdateChannel selectedChannel() const = 0;
  // A channel the service does not offer changes nothing. Throws the settings store's DefaultsError
  // when the choice cannot be stored; the choice then stays as it was.
  virtual void setSelectedChannel(UpdateChannel channel) = 0;
  virtual void checkForUpdates() = 0;

 signals:
  void automaticallyChecksForUpdatesChanged();
  void messageKeyChanged();
  void selectedChannelChanged();
};

}  // namespace korvanite
