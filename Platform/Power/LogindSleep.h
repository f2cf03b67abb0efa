// The system's sleep notifications on Linux: systemd-logind on the system bus. A *delay* inhibitor
// ("sleep", mode "delay") lets the application hold the system's sleep until it has let go of the
// inhibitor's descriptor (logind waits at most InhibitDelayMaxSec, 5 s by default); PrepareForSleep(true)
// announces the sleep, PrepareForSleep(false) the wake-up. Only PrepareForSleep from the current owner
// of org.freedesktop.login1 is passed on: another sender on the bus cannot fake a sleep. The bus is reached
// on a connection and a thread of its own (LogindConnection), never through QtDBus, whose one thread serves
// the session bus: nothing here waits for the system bus, whatever it does. Main thread.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/UniqueFd.h"
#include "Platform/Power/LogindConnection.h"

namespace korvanite::platform {

class LogindSleep : public QObject {
  Q_OBJECT

 public:
  // address: the bus; none for the process's system bus.
  explicit LogindSleep(std::optional<std::string> address = std::nullopt, QObject* parent = nullptr);
  ~LogindSleep() override;

  // Connects and follows logind from now on: following() or ended() comes later. False when it cannot even
  // begin; while logind is not there, no announcement is believed.
  bool open();
  // Ends the connection; pending inhibitor requests deliver nothing, and no signal comes any more.
  void close();

  // Asks logind for a delay inhibitor; received gets its descriptor (closing it lets the system sleep), or
  // nothing is delivered when logind refuses, does not answer, is replaced or gone before it answers, or the
  // connection was closed meanwhile.
  void requestInhibitor(std::function<void(UniqueFd)> received);

 signals:
  // The bus answered: logind's announcements are followed from now on.
  void following();
  // The bus cannot be used, or no longer: why, for the log.
  void ended(const QString& reason);
  // logind took its name, at the start or later, or a new logind took it over (present), or it went.
  void logindChanged(bool present);
  // true: the system is about to sleep; false: it has woken up.
  void prepareForSleep(bool sleeping);

 private:
  void takeEvents();

  std::optional<std::string> address_;
  std::unique_ptr<LogindConnection> connection_;
  std::unique_ptr<QSocketNotifier> ready_;
  // Counts the openings and closings: events taken for one connection stop when it goes.
  std::uint64_t generation_ = 0;
  std::map<std::uint64_t, std::function<void(UniqueFd)>> inhibitorRequests_;
};

}  // namespace korvanite::platform
