// Runs one source's probe on a worker thread and waits for it at most until a deadline. At most one
// probe per source runs at a time: a call while the previous probe of the same source still runs is
// unknown at once. A probe past the deadline finishes on its own; it owns everything it touches
// (its arguments are copies, its result box is shared), and its result is dropped.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "Sources/AppServices/Remote/Model/RemoteSourceState.h"

namespace korvanite {

class RemoteProbeWorker {
 public:
  static RemoteSourceState run(const std::string& source, std::chrono::steady_clock::time_point deadline,
                               std::function<RemoteSourceState()> probe);

  // Whether a probe of the source still runs.
  static bool busy(const std::string& source);
};

}  // namespace korvanite
