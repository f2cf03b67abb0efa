// Dates, zones and deadlines for the tests of remote connection detection.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Sources/AppServices/Remote/Model/RemoteDate.h"
#include "Sources/AppServices/Remote/Model/RemoteDeadline.h"
#include "Sources/AppServices/Remote/Model/RemoteSourceState.h"
#include "Sources/AppServices/Remote/Model/RemoteTimeZone.h"

namespace korvanite::testsupport {

// The console user of the parser tests.
inline constexpr std::uint32_t anna = 501;

// A deadline a short test run does not reach.
inline std::chrono::steady_clock::time_point soon() {
  return std::chrono::steady_clock::now() + std::chrono::seconds(5);
}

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

// One row of a parser's table: what it changes in the parser's default inputs, and the state the
// parser must then give.
template <class Inputs>
struct InputsCase {
  const char* name;
  std::function<void(Inputs&)> change;
  RemoteSourceState expected;
};

// Runs every row on fresh default inputs.
template <class Inputs, std::size_t count>
void expectStates(const InputsCase<Inputs> (&cases)[count]) {
  for (const InputsCase<Inputs>& row : cases) {
    Inputs inputs;
    row.change(inputs);
    EXPECT_EQ(inputs.state(), row.expected) << row.name;
  }
}

}  // namespace korvanite::testsupport
