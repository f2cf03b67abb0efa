// One snapshot of every detection source per poll: first the console must be the user's, then the
// process census, then the sources in their fixed order: Jump Desktop, Screen Sharing, RustDesk,
// AnyDesk, TeamViewer, Splashtop, RealVNC. It keeps Screen Sharing's state between polls and lives
// for one observation run. Never throws; every failure makes its part unknown.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "Sources/AppServices/Remote/Monitor/RemoteConnectionSnapshot.h"
#include "Sources/AppServices/Remote/Monitor/RemoteMonitorPlatform.h"
#include "Sources/AppServices/Remote/Parsers/ScreenSharingConnectionParser.h"

namespace korvanite {

class RemoteConnectionMonitor {
 public:
  static constexpr std::size_t screenSharingEntryLimit = 20'000;
  static constexpr std::chrono::seconds screenSharingLookBack{86'400};
  static constexpr std::chrono::seconds cursorOverlap{2};
  static constexpr std::chrono::seconds duplicateWindow{4};

  explicit RemoteConnectionMonitor(RemoteMonitorPlatform platform);

  // One poll. Not to be called from two threads at once: one monitor serves one polling loop.
  RemoteConnectionSnapshot snapshot(std::stop_token stop = {});

 private:
  RemoteSourceState jumpState(const std::vector<RemoteProcess>& processes);
  RemoteSourceState screenSharingState(const std::vector<RemoteProcess>& processes,
                                       const std::stop_token& stop);
  void resetScreenSharing();

  RemoteMonitorPlatform platform_;
  RemoteDate vendorObservedSince_;
  ScreenSharingConnectionParser screens_;
  std::optional<RemoteDate> logCursor_;
  std::optional<std::int64_t> daemonID_;
  std::optional<RemoteDate> daemonStartedAt_;
  // Screen Sharing entries consumed in the last duplicateWindow of the previous poll, each as the whole
  // entry: two different entries are never taken for one.
  struct SeenEntry {
    RemoteDate date;
    std::int64_t processID = 0;
    std::uint64_t threadID = 0;
    std::string message;
    friend auto operator<=>(const SeenEntry&, const SeenEntry&) = default;
  };
  std::set<SeenEntry> seen_;
};

}  // namespace korvanite
