// Qt's connection to the session bus, made on a thread of the program's own. QtDBus makes that connection
// synchronously on its own thread, holding a lock that every later QDBusConnection::sessionBus() waits
// for, and libdbus waits without limit for a bus daemon that took the connection and then stalls (one that
// answered the probe a moment before, say). The main thread never waits for it: it learns through
// decided() whether the connection was made, and goes on without the bus when it was not made by the
// deadline. Qt's D-Bus thread is then held, perhaps for good: nothing of QtDBus may be used on the main
// thread while it is, and the program ends without Qt's teardown, which would wait for that thread. Main
// thread only, apart from its own thread.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Log/Logger.h"

namespace korvanite::platform {

class SessionBusConnection : public QObject {
  Q_OBJECT

 public:
  enum class State {
    // Not started, or being made and the deadline has not passed.
    connecting,
    // Made: connection() is Qt's session bus.
    connected,
    // Qt could not connect: the process goes on without the bus.
    unavailable,
    // Not made by the deadline: the process goes on without the bus, and Qt's D-Bus thread is held.
    held,
  };

  // What it found goes to log, which must outlive it.
  explicit SessionBusConnection(std::chrono::milliseconds deadline, const LogSink& log = systemLogSink(),
                                QObject* parent = nullptr);
  ~SessionBusConnection() override;

  // Makes the connection; decided() follows on a later turn of the main loop, at the latest at the
  // deadline. Once only.
  void start();
  State state() const { return state_; }
  // Qt's session bus once it is connected; none otherwise.
  std::optional<QDBusConnection> connection() const;
  // Whether Qt's D-Bus thread is still making any connection begun here, whether or not that one still
  // exists: Qt's teardown would wait for it.
  static bool qtDBusThreadHeld();

 signals:
  // The state is connected, unavailable or held.
  void decided();

 private:
  struct Making;

  void decide(State state);

  std::chrono::milliseconds deadline_;
  Logger logger_;
  std::shared_ptr<Making> making_;
  std::unique_ptr<QSocketNotifier> told_;
  QTimer deadlineTimer_{this};
  State state_ = State::connecting;
};

}  // namespace korvanite::platform
