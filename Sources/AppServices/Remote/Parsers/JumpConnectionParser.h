// Counts the Jump Desktop connections that are open in the host's access log, belong to this user and
// are served by a live agent process of this user, from the access log, the per-day agent logs and the
// process census. An open connection that cannot be attributed makes the answer unknown.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "Sources/AppServices/Remote/Model/RemoteProcess.h"
#include "Sources/AppServices/Remote/Model/RemoteSourceState.h"
#include "Sources/AppServices/Remote/Model/RemoteTimeZone.h"

namespace korvanite {

struct JumpConnectionParser {
  static constexpr std::string_view hostAgentPath =
      "/Applications/Jump Desktop Connect.app/Contents/MacOS/JumpConnect";
  // Yesterday's and today's agent logs.
  static constexpr std::size_t agentLogLimit = 2;

  // agentLogs: oldest day first. timeZone: the zone of the agent logs' time stamps. Texts larger than
  // 8 MiB, more agent logs than the limit, or text that is not UTF-8 give unknown.
  static RemoteSourceState state(std::string_view accessLog, const std::vector<std::string_view>& agentLogs,
                                 const std::vector<RemoteProcess>& processes, std::string_view userName,
                                 std::uint32_t userID, RemoteTimeZone timeZone);
};

}  // namespace korvanite
