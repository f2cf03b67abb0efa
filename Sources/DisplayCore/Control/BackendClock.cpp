#include "Sources/DisplayCore/Control/BackendClock.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace korvanite {

namespace {

class SystemBackendClock final : public BackendClock {
 public:
  double now() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }

  void sleep(double seconds) override {
    if (!(seconds > 0) || !std::isfinite(seconds)) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
};

}  // namespace

std::shared_ptr<BackendClock> BackendClock::system() {
  static const std::shared_ptr<BackendClock> clock = std::make_shared<SystemBackendClock>();
  return clock;
}

}  // namespace korvanite
