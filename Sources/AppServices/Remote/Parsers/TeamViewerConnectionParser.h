// Replays TeamViewer's desktop-service log entries in time order through a small state machine per
// thread (authentication, connection mode, session creation) and per session (creation and end), and
// counts the open desktop sessions that began after the earliest time of interest. Any gap,
// inconsistency or surprise is unknown.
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
#include "Sources/AppServices/Remote/Parsers/VendorLogEvent.h"

namespace korvanite {

struct TeamViewerConnectionParser {
  static constexpr std::string_view subsystem = "com.teamviewer.Desktop";
  static constexpr std::string_view desktopServicePath =
      "/Applications/TeamViewer.app/Contents/XPCServices/com.teamviewer.Desktop.xpc/Contents/MacOS/"
      "com.teamviewer.Desktop";
  static constexpr std::size_t processLimit = 16;
  static constexpr std::size_t eventLimit = 20'000;
  static constexpr std::size_t messageLimit = 8192;
  static constexpr std::size_t handshakeLimit = 64;
  static constexpr std::size_t sessionLimit = 512;

  // processes: the verified desktop-service processes; historyComplete: the events reach back to the
  // processes' starts; notBefore: the earliest time of interest.
  static RemoteSourceState state(const std::vector<VendorLogEvent>& events,
                                 const std::vector<RemoteProcess>& processes, std::uint32_t userID,
                                 RemoteDate now, bool historyComplete, std::optional<RemoteDate> notBefore,
                                 const RemoteDeadline& deadline);
};

}  // namespace korvanite
