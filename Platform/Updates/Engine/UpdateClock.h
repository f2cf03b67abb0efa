// The engine's time: the calendar time it stores for the last check, and the one timer of its schedule.
// Tests hand in a clock they advance themselves.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace korvanite::platform {

class UpdateClock {
 public:
  virtual ~UpdateClock() = default;

  virtual std::chrono::system_clock::time_point now() const = 0;
  // Calls fire once, on the main loop, after delay; a later schedule() or cancel() replaces it.
  virtual void schedule(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
  virtual void cancel() = 0;

  // The system's calendar time and a Qt timer on the main loop.
  static std::unique_ptr<UpdateClock> system();
};

}  // namespace korvanite::platform
