/*
 * Converts between UTC moments and local wall times through the date library's tz database. A null
 * zone pointer stands for plain UTC, where both directions add no offset.
 */
#include "Sources/AppServices/Remote/Model/RemoteTimeZone.h"

#include <date/tz.h>

#include <exception>
#include <string>

namespace korvanite {

std::optional<RemoteTimeZone> RemoteTimeZone::named(std::string_view name) {
  try {
    // locate_zone throws on a name the database lacks, and that exception becomes no zone.
    return RemoteTimeZone(date::locate_zone(std::string(name)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

RemoteTimeZone RemoteTimeZone::current() {
  try {
    return RemoteTimeZone(date::current_zone());
  } catch (const std::exception&) {
    return utc();
  }
}

std::optional<RemoteDate> RemoteTimeZone::date(LocalTime local) const {
  if (zone_ == nullptr) {
    return RemoteDate(local.time_since_epoch());
  }
  // The offset is looked up at whole seconds but subtracted from the unrounded value, so
  // microseconds survive: 01:30:00.5 local at +01:00 becomes 00:30:00.5 UTC.
  const date::local_seconds seconds(std::chrono::floor<std::chrono::seconds>(local.time_since_epoch()));
  const date::local_info info = zone_->get_info(seconds);
  switch (info.result) {
    case date::local_info::unique:
      return RemoteDate(local.time_since_epoch() - info.first.offset);
    case date::local_info::ambiguous:
      // In a repeated hour, second holds the offset after the change, so the later occurrence is
      // chosen.
      return RemoteDate(local.time_since_epoch() - info.second.offset);
    case date::local_info::nonexistent:
    default:
      return std::nullopt;
  }
}

RemoteTimeZone::LocalTime RemoteTimeZone::localTime(RemoteDate moment) const {
  if (zone_ == nullptr) {
    return LocalTime(moment.time_since_epoch());
  }
  const date::sys_seconds seconds(std::chrono::floor<std::chrono::seconds>(moment.time_since_epoch()));
  return LocalTime(moment.time_since_epoch() + zone_->get_info(seconds).offset);
}

}  // namespace korvanite
