// The monotonic time and the sleeps of the native backend. Every wait of the backend (the pauses between
// reconciliation attempts, the polls while the system removes the virtual display) goes through one, so
// tests can run those waits in virtual time; the limits themselves stay those of the running system.
#pragma once

#include <memory>

namespace korvanite {

class BackendClock {
 public:
  virtual ~BackendClock() = default;

  // Seconds on a monotonic clock; only differences carry meaning.
  virtual double now() = 0;
  // Blocks the calling thread for the given seconds; nothing for zero or less.
  virtual void sleep(double seconds) = 0;

  // The system's monotonic uptime and real sleeps.
  static std::shared_ptr<BackendClock> system();
};

}  // namespace korvanite
