// The waits of the application services (the simulated backend's delays, the sleep coordinator's
// timeouts) go through one of these, so tests run them in virtual time. A sleep that is cancelled ends
// by throwing.
#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>

namespace korvanite {

using ServiceSleep = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

// Sleeps on the monotonic clock of the Qt main loop; never ends early.
ServiceSleep monotonicSleep();

}  // namespace korvanite
