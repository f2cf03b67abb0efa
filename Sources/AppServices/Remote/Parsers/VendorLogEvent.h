// One unified-log entry of a vendor's process as the vendor parsers use it. Equal when all five fields
// are equal, so exact duplicates can be dropped.
#pragma once

#include <cstdint>
#include <string>

#include "Sources/AppServices/Remote/Model/RemoteDate.h"

namespace korvanite {

struct VendorLogEvent {
  RemoteDate date;
  std::int64_t processID = 0;
  std::uint64_t threadID = 0;
  std::string subsystem;
  std::string message;

  friend bool operator==(const VendorLogEvent&, const VendorLogEvent&) = default;
};

}  // namespace korvanite
