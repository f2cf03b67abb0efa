// The system's sleep notifications on Linux: systemd-logind on the system bus. A *delay* inhibitor
// ("sleep", mode "delay") lets the application hold the system's sleep until it has let go of the
// inhibitor's descriptor (logind waits at most InhibitDelayMaxSec, 5 s by default); PrepareForSleep(true)
// announces the sleep, PrepareForSleep(false) the wake-up. Only PrepareForSleep from the current owner
// of org.freedesktop.login1 is passed on: another sender on the bus cannot fake a sleep. Nothing here waits
// for the bus: the owner is asked for without waiting, and announcements that come before its answer are
// judged once it has come.
// Main thread.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "Platform/Foundation/UniqueFd.h"

namespace korvanite::platform {

class LogindSleep : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* service = "org.freedesktop.login1";
  static constexpr const char* path = "/org/freedesktop/login1";
  static constexpr const char* interface = "org.freedesktop.login1.Manager";

  // connection: the system bus.
  explicit LogindSleep(QDBusConnection connection, QObject* parent = nullptr);
  ~LogindSleep() override;

  // Subscribes to the sleep announcements and asks who owns logind's name. False when the bus is not there;
  // while logind is not there, no announcement is believed.
  bool open();
  // Ends the subscription; a pending inhibitor request delivers nothing.
  void close();
  bool isOpen() const { return open_; }

  // Asks logind for a delay inhibitor; received gets its descriptor (closing it lets the system
  // sleep), or nothing is delivered when logind refuses or the connection was closed meanwhile.
  void requestInhibitor(std::function<void(UniqueFd)> received);

 signals:
  // true: the system is about to sleep; false: it has woken up.
  void prepareForSleep(bool sleeping);

 private slots:
  void receivePrepareForSleep(bool sleeping, const QDBusMessage& message);
  void ownerChanged(const QString& name, const QString& oldOwner, const QString& newOwner,
                    const QDBusMessage& message);

 private:
  QDBusConnection connection_;
  struct Announcement {
    bool sleeping;
    QString sender;
  };
  static constexpr std::size_t kEarlyKept = 8;

  // Passes on an announcement of sender's where sender is logind.
  void pass(bool sleeping, const QString& sender);

  QString owner_;  // the unique name that owns the logind service now; empty while none is known
  // While the owner is asked for: the announcements that came meanwhile, judged once it has answered.
  bool ownerAsked_ = false;
  std::vector<Announcement> early_;
  bool open_ = false;
  // Shared with pending inhibitor requests, which must not deliver into a closed connection.
  std::shared_ptr<bool> generationAlive_ = std::make_shared<bool>(true);
};

}  // namespace korvanite::platform
