/*
 * Implements the deadline check. A read is over once its stop token asks to stop or the uptime
 * clock reaches the stored point. The default clock reads steady_clock.
 */
#include "Sources/AppServices/Remote/Model/RemoteDeadline.h"

#include <utility>

namespace korvanite {

RemoteDeadline::RemoteDeadline(std::chrono::steady_clock::time_point at, std::stop_token stop)
    : RemoteDeadline(
          at, [] { return std::chrono::steady_clock::now(); }, std::move(stop)) {}

RemoteDeadline::RemoteDeadline(std::chrono::steady_clock::time_point at, Uptime uptime, std::stop_token stop)
    : at_(at), uptime_(std::move(uptime)), stop_(std::move(stop)) {}

bool RemoteDeadline::passed() const {
  return stop_.stop_requested() || uptime_() >= at_;
}

// The largest time point is never reached, and a default stop token can never be stopped, so this
// deadline never passes.
RemoteDeadline RemoteDeadline::never() {
  return RemoteDeadline(std::chrono::steady_clock::time_point::max());
}

}  // namespace korvanite
