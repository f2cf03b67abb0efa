// Turns SIGTERM, SIGINT and SIGHUP into a call on the main loop. The handler only writes one byte into
// a pipe; everything else happens on the main thread, where the quit request takes its ordinary path.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

#include "Platform/Process/SignalPipe.h"

namespace korvanite {

class QuitSignals : public QObject {
  Q_OBJECT

 public:
  // Installs the handlers; one instance per process. Throws std::system_error when the pipe cannot be
  // made.
  explicit QuitSignals(QObject* parent = nullptr);
  ~QuitSignals() override;

 signals:
  // One of the signals arrived (several in a burst may arrive as one).
  void quitRequested(int signalNumber);

 private:
  void drain();

  platform::SignalPipe pipe_;
  std::unique_ptr<QSocketNotifier> notifier_;  // goes before the pipe it watches
};

}  // namespace korvanite
