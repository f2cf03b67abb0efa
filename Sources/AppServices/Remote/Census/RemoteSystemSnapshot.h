// The process census as the process-status tool reports it ("pid=,uid=,lstart=,comm=" in the C locale),
// parsed into rows. Running the tool belongs to the connection monitor.
#pragma once

#include <string_view>
#include <vector>

#include "Sources/AppServices/Remote/Model/RemoteProcess.h"
#include "Sources/AppServices/Remote/Model/RemoteTimeZone.h"

namespace korvanite {

struct RemoteSystemSnapshot {
  // One row per line of the output, in its order; the start times are read in the given zone. Lines
  // that do not parse (a user id beyond 32 bits, an impossible date) are dropped, never truncated.
  static std::vector<RemoteProcess> processes(std::string_view output, RemoteTimeZone zone);
};

}  // namespace korvanite
