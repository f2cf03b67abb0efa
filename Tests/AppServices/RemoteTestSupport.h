// Dates, zones and deadlines for the tests of remote connection detection.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Sources/AppServices/Remote/RemoteDate.h"
#include "Sources/AppServices/Remote/RemoteDeadline.h"
#include "Sources/AppServices/Remote/RemoteTimeZone.h"

namespace korvanite::testsupport {

// A UTC moment given by its calendar fields.
inline RemoteDate utc(int year, unsigned month, unsigned day, int hour = 0, int minute = 0, int second = 0,
                      int millisecond = 0) {
  using namespace std::chrono;
  const sys_days days = std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day);
  return RemoteDate(days.time_since_epoch() + hours(hour) + minutes(minute) + seconds(second) +
                    milliseconds(millisecond));
}

inline RemoteTimeZone zone(std::string_view name) {
  const auto found = RemoteTimeZone::named(name);
  if (!found) {
    throw std::runtime_error("time zone missing from tzdata: " + std::string(name));
  }
  return *found;
}

// A deadline far away on an uptime clock of the test's own.
inline RemoteDeadline openDeadline() {
  return RemoteDeadline::never();
}

// A deadline that passes after the given number of looks at the clock.
inline RemoteDeadline deadlineAfterChecks(int checks) {
  auto counter = std::make_shared<int>(0);
  const auto start = std::chrono::steady_clock::time_point();
  return RemoteDeadline(start + std::chrono::seconds(checks),
                        [counter, start] { return start + std::chrono::seconds((*counter)++); });
}

}  // namespace korvanite::testsupport
