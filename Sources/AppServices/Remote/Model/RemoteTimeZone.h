// The time zone in which a log's local time stamps are read: UTC or an IANA zone of the system's tzdata.
// Callers pass it in, so no parser depends on the machine's zone.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "Sources/AppServices/Remote/Model/RemoteDate.h"

namespace date {
class time_zone;
}

namespace korvanite {

class RemoteTimeZone {
 public:
  using LocalTime = std::chrono::local_time<std::chrono::microseconds>;

  static RemoteTimeZone utc() { return RemoteTimeZone(nullptr); }
  // The IANA zone of that name ("Europe/Berlin"); none when the system's tzdata lacks it.
  static std::optional<RemoteTimeZone> named(std::string_view name);
  // The system's zone; UTC when it cannot be determined.
  static RemoteTimeZone current();

  // The moment a local wall time denotes. A wall time that the zone skips (the hour lost when clocks
  // go forward) denotes nothing; one that happens twice (the hour repeated when clocks go back) is
  // read as its later occurrence.
  std::optional<RemoteDate> date(LocalTime local) const;
  // The wall time of a moment.
  LocalTime localTime(RemoteDate moment) const;

 private:
  explicit RemoteTimeZone(const date::time_zone* zone) : zone_(zone) {}

  const date::time_zone* zone_;  // none means UTC
};

}  // namespace korvanite
