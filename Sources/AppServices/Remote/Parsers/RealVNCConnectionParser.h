// Replays the RealVNC service's own lines of its log: the service's start, whether the agent reports
// the user at the console, the viewer connections, pixel and video evidence for the one open connection,
// and the agent starting and stopping the desktop. Active (one connection) only when all of it fits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Sources/AppServices/Remote/Model/RemoteDate.h"
#include "Sources/AppServices/Remote/Model/RemoteDeadline.h"
#include "Sources/AppServices/Remote/Model/RemoteProcess.h"
#include "Sources/AppServices/Remote/Model/RemoteSourceState.h"

namespace korvanite {

struct RealVNCConnectionParser {
  static constexpr std::string_view servicePath = "/Library/RealVNC/rvncserver";
  static constexpr std::string_view agentPath =
      "/Library/RealVNC/RealVNC Connect Inbound Agent.app/Contents/MacOS/rvncagent";
  static constexpr std::size_t lineLimit = 40'000;
  static constexpr std::size_t lineLengthLimit = 8192;
  static constexpr std::size_t openConnectionLimit = 16;

  // processes: the reader's verified processes; notBefore: the earliest time of interest.
  static RemoteSourceState state(std::string_view log, const std::vector<RemoteProcess>& processes,
                                 std::uint32_t userID, RemoteDate now, std::optional<RemoteDate> notBefore,
                                 const RemoteDeadline& deadline);
};

}  // namespace korvanite
