/*
 * Backs BackendClock with the system's steady clock and real thread sleeps. system() hands every
 * caller the same shared instance.
 */
#include "Sources/DisplayCore/Control/BackendClock.h"

#include <thread>

namespace korvanite {

namespace {

class SystemBackendClock final : public BackendClock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }

  void sleep(Duration duration) override {
    if (duration > Duration::zero()) {
      std::this_thread::sleep_for(duration);
    }
  }
};

}  // namespace

std::shared_ptr<BackendClock> BackendClock::system() {
  // The function-local static is created once, and thread-safely, on the first call.
  static const std::shared_ptr<BackendClock> clock = std::make_shared<SystemBackendClock>();
  return clock;
}

}  // namespace korvanite
