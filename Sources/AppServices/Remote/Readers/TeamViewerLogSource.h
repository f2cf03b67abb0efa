// TeamViewer's desktop-service entries from the system's log, in two passes: the first proves that
// the log still holds each verified process's history from its start, the second collects the
// entries that carry the parser's markers.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "Platform/Log/LogStore.h"
#include "Sources/AppServices/Remote/Model/RemoteProcess.h"
#include "Sources/AppServices/Remote/Parsers/VendorLogEvent.h"

namespace korvanite {

struct TeamViewerLogSource {
  static constexpr std::chrono::seconds birthMargin{2};
  static constexpr std::size_t firstPassLimit = 5000;
  static constexpr std::size_t secondPassLimit = 20'000;
  static constexpr std::size_t messageLimit = 8192;

  // The marker entries of the processes from the start date on, in the store's order; nothing when the
  // history is not provably complete or any limit is hit.
  static std::optional<std::vector<VendorLogEvent>> read(const platform::LogStore& store,
                                                         const std::vector<RemoteProcess>& processes,
                                                         RemoteDate start,
                                                         std::chrono::steady_clock::time_point deadline);

  // Every process has an entry of the desktop service within the birth margin after its start.
  static bool coversProcessBirth(const std::vector<VendorLogEvent>& events,
                                 const std::vector<RemoteProcess>& processes);
};

}  // namespace korvanite
