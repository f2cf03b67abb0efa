// Turns SIGTERM, SIGINT and SIGHUP into a call on the main loop. The handler only writes one byte into
// a pipe; everything else happens on the main thread, where the quit request takes its ordinary path. A
// signal the main thread does not take up within the guard's limit, because something holds it, ends the
// process after one log line, as a kill would: the display helper then puts the arrangement back as its
// input closes. While a quit path runs the guard keeps still.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <chrono>
#include <memory>

#include "Platform/Log/Logger.h"
#include "Platform/Process/QuitSignalGuard.h"
#include "Platform/Process/SignalPipe.h"

namespace korvanite {

class QuitSignals : public QObject {
  Q_OBJECT

 public:
  // How long a quit signal may wait for the main thread.
  static constexpr std::chrono::seconds defaultGuardLimit{5};

  // Installs the handlers; one instance per process. The guard's line goes to log, which must outlive
  // the instance. Throws std::system_error when the pipe cannot be made.
  explicit QuitSignals(std::chrono::milliseconds guardLimit = defaultGuardLimit,
                       const platform::LogSink& log = platform::systemLogSink(), QObject* parent = nullptr);
  ~QuitSignals() override;

  // A quit path runs (true) until it ended without ending the process (false).
  void setQuitPathRunning(bool running) { guard_.setQuitPathRunning(running); }

 signals:
  // One of the signals arrived (several in a burst may arrive as one).
  void quitRequested(int signalNumber);

 private:
  void drain();

  platform::SignalPipe pipe_;
  platform::Logger logger_;
  platform::QuitSignalGuard guard_;
  std::unique_ptr<QSocketNotifier> notifier_;  // goes before the pipe it watches
};

}  // namespace korvanite
