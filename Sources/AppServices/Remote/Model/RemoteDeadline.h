// The bound on one detection read: a point on the system-uptime clock plus the cancellation of the poll
// that asked for the read. Parsers check it while they scan, so a huge or slow input ends in time.
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>

namespace korvanite {

class RemoteDeadline {
 public:
  using Uptime = std::function<std::chrono::steady_clock::time_point()>;

  // A deadline on the system's monotonic clock.
  explicit RemoteDeadline(std::chrono::steady_clock::time_point at, std::stop_token stop = {});
  // A deadline on another uptime clock (tests drive it).
  RemoteDeadline(std::chrono::steady_clock::time_point at, Uptime uptime, std::stop_token stop = {});

  // The deadline is reached, or the poll was cancelled.
  bool passed() const;

  // A deadline that is never reached, for callers without a bound of their own.
  static RemoteDeadline never();

 private:
  std::chrono::steady_clock::time_point at_;
  Uptime uptime_;
  std::stop_token stop_;
};

}  // namespace korvanite
