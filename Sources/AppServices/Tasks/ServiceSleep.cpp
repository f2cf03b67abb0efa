#include "Sources/AppServices/Tasks/ServiceSleep.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

namespace korvanite {

ServiceSleep monotonicSleep() {
  return [](std::chrono::milliseconds duration) -> QCoro::Task<void> {
    // A precise timer never fires before its deadline.
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
  };
}

}  // namespace korvanite
