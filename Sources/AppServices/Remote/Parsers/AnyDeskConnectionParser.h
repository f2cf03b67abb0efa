// Replays AnyDesk's trace file as a state machine over AnyDesk's processes and counts the desktop
// sessions that are authenticated, not closed, and bound to a live backend process of this user that
// really captures the screen. Any irregularity that could hide a running session makes the answer
// unknown when nothing is counted; any irregularity while reading makes it unknown at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "Sources/AppServices/Remote/Model/RemoteDate.h"
#include "Sources/AppServices/Remote/Model/RemoteDeadline.h"
#include "Sources/AppServices/Remote/Model/RemoteProcess.h"
#include "Sources/AppServices/Remote/Model/RemoteSourceState.h"

namespace korvanite {

struct AnyDeskConnectionParser {
  static constexpr std::size_t lineLimit = 50'000;
  static constexpr std::size_t lineLengthLimit = 16'384;
  static constexpr std::string_view executableSuffix = ".app/Contents/MacOS/AnyDesk";

  // processes: only kernel-verified AnyDesk processes; now: the current date.
  static RemoteSourceState state(std::string_view log, const std::vector<RemoteProcess>& processes,
                                 std::uint32_t userID, RemoteDate now, const RemoteDeadline& deadline);
};

}  // namespace korvanite
