// Replays Splashtop Streamer's shared log: the root daemon marks the start and stop of a streaming
// session, the user's application each screen-capture stream. Active (one connection) only while a
// session begun after the earliest time of interest is open and one of its streams runs.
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
#include "Sources/AppServices/Remote/Model/RemoteTimeZone.h"

namespace korvanite {

struct SplashtopConnectionParser {
  static constexpr std::string_view daemonPath =
      "/Applications/Splashtop Streamer.app/Contents/MacOS/SRStreamerDaemon";
  static constexpr std::string_view userApplicationPath =
      "/Applications/Splashtop Streamer.app/Contents/MacOS/Splashtop Streamer";
  static constexpr std::string_view bundlePrefix = "/Applications/Splashtop Streamer.app/Contents/";
  static constexpr std::size_t lineLimit = 40'000;
  static constexpr std::size_t lineLengthLimit = 8192;

  // processes: the verified processes followed by the bundle's unverified ones; timeZone: the zone of the
  // log's time stamps; notBefore: the earliest time of interest.
  static RemoteSourceState state(std::string_view log, const std::vector<RemoteProcess>& processes,
                                 std::uint32_t userID, RemoteDate now, RemoteTimeZone timeZone,
                                 std::optional<RemoteDate> notBefore, const RemoteDeadline& deadline);
};

}  // namespace korvanite
