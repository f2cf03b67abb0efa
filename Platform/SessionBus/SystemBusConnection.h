// Qt's connection to the system bus, made without the main thread ever waiting for it. Qt makes every
// connection on its one D-Bus thread, which serves the session bus as well, and libdbus waits without limit
// for a bus daemon that takes the connection and never answers (a stalled daemon, or a socket-activated one
// that never comes up): one such system bus would hold the status item on the session bus, and every QtDBus
// call of the main thread, for good. So the system bus is first asked, on a thread of its own and within a
// bound, whether it answers at all (SessionBusProbe), and only a bus that answered is connected by Qt, within
// a bound as well (SessionBusConnection). A bus that is not there, does not answer or is not connected in
// time leaves the program as it is without a system bus. Main thread only.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Log/Logger.h"
#include "Platform/SessionBus/SessionBusConnection.h"
#include "Platform/SessionBus/SessionBusProbe.h"

namespace korvanite::platform {

class SystemBusConnection : public QObject {
  Q_OBJECT

 public:
  // deadline: how long the probe may take, and then how long Qt's connection may take. What it found goes to
  // log, which must outlive it.
  explicit SystemBusConnection(std::chrono::milliseconds deadline, const LogSink& log = systemLogSink(),
                               QObject* parent = nullptr);
  ~SystemBusConnection() override;

  // Asks the bus at the process's system-bus address; decided() follows on a later turn of the main loop,
  // within twice the deadline at most. Once only.
  void start();
  bool isDecided() const { return decided_; }
  // Qt's system bus once decided and made; none otherwise.
  std::optional<QDBusConnection> connection() const;
  // Why there is no connection, for the log; empty while there is one or nothing is decided.
  const std::string& reason() const { return reason_; }

 signals:
  void decided();

 private:
  void probed();
  void connected();
  void decide(std::string reason);

  std::chrono::milliseconds deadline_;
  const LogSink& log_;
  std::unique_ptr<SessionBusProbe> probe_;
  std::unique_ptr<SessionBusConnection> qt_;
  bool decided_ = false;
  std::string reason_;
};

}  // namespace korvanite::platform
