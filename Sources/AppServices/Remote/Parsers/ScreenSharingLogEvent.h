// One unified-log entry of the Screen Sharing daemon, as its parser consumes it.
#pragma once

#include <cstdint>
#include <string>

#include "Sources/AppServices/Remote/Model/RemoteDate.h"

namespace korvanite {

struct ScreenSharingLogEvent {
  RemoteDate date;
  std::int64_t processID = 0;
  std::string message;
};

}  // namespace korvanite
