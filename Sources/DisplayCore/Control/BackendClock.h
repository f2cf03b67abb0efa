// The monotonic time and the sleeps of the native backend. Every wait of the backend (the pauses between
// reconciliation attempts, the polls while the system removes the virtual display) goes through one, so
// tests can run those waits in virtual time; the limits themselves stay those of the running system.
#pragma once

#include <chrono>
#include <memory>

namespace korvanite {

class BackendClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  virtual ~BackendClock() = default;

  // A point on a monotonic clock; only differences carry meaning.
  virtual TimePoint now() = 0;
  // Blocks the calling thread for the given time; nothing for zero or less.
  virtual void sleep(Duration duration) = 0;

  // The system's monotonic clock and real sleeps.
  static std::shared_ptr<BackendClock> system();
};

}  // namespace korvanite
