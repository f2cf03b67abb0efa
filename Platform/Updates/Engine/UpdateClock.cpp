/*
 * Gives the engine calendar time from the system clock and one single-shot Qt timer that calls the
 * scheduled function after the delay, waiting in parts of at most an hour.
 */
#include "Platform/Updates/Engine/UpdateClock.h"

#include <QTimer>
#include <algorithm>

namespace korvanite::platform {

namespace {

class SystemUpdateClock final : public UpdateClock {
 public:
  SystemUpdateClock() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { elapsed(); });
  }

  std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }

  void schedule(std::chrono::milliseconds delay, std::function<void()> fire) override {
    fire_ = std::move(fire);
    // A negative delay becomes 0, which fires on a later turn of the main loop; a new schedule
    // replaces the earlier function and wait.
    remaining_ = std::max(delay, std::chrono::milliseconds(0));
    startPart();
  }

  void cancel() override {
    timer_.stop();
    fire_ = nullptr;
  }

 private:
  // A day is longer than a Qt timer's interval may be; long waits are taken in parts.
  void startPart() {
    const std::chrono::milliseconds part =
        std::min(remaining_, std::chrono::milliseconds(std::chrono::hours(1)));
    remaining_ -= part;
    timer_.start(part);
  }

  void elapsed() {
    if (!fire_) {
      return;
    }
    if (remaining_ > std::chrono::milliseconds(0)) {
      startPart();
      return;
    }
    auto fire = std::move(fire_);
    // Cleared before the call, so a fire that schedules again keeps its new function.
    fire_ = nullptr;
    fire();
  }

  QTimer timer_;
  std::function<void()> fire_;
  std::chrono::milliseconds remaining_{0};
};

}  // namespace

std::unique_ptr<UpdateClock> UpdateClock::system() {
  return std::make_unique<SystemUpdateClock>();
}

}  // namespace korvanite::platform
