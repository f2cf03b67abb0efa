/*
 * Runs one poll over all sources and keeps the Screen Sharing log reading incremental across
 * polls. snapshot() first checks the console owner and a non-empty census, then asks every source
 * with that same census. Any stop request between steps discards the partial result as unknown.
 * Screen Sharing state lives in a parser fed only new log entries: a cursor marks the last poll, a
 * 2 s overlap re-reads its edge, and a set of recently consumed entries keeps that overlap from
 * being counted twice. A different daemon process resets all of it.
 */
#include "Sources/AppServices/Remote/Monitor/RemoteConnectionMonitor.h"

#include <algorithm>

#include "Sources/AppServices/Remote/Parsers/JumpConnectionParser.h"
#include "Sources/AppServices/Remote/Text/RemoteLogFields.h"

namespace korvanite {

namespace {

constexpr std::string_view agentLogFolder = "Library/Logs/Jump Desktop";
constexpr std::string_view screenSharingDaemonSuffix = "/screensharingd";

}  // namespace

// vendorObservedSince_ is fixed at construction, and every vendor read gets it as the start of
// observation.
RemoteConnectionMonitor::RemoteConnectionMonitor(RemoteMonitorPlatform platform)
    : platform_(std::move(platform)), vendorObservedSince_(platform_.now()), screens_(platform_.userName) {}

RemoteConnectionSnapshot RemoteConnectionMonitor::snapshot(std::stop_token stop) {
  const auto unknown = RemoteConnectionSnapshot::unknown();
  if (stop.stop_requested()) {
    return unknown;
  }
  // Someone else at the console (another session in front, or nobody): nothing here may switch.
  const auto console = platform_.consoleUserID();
  if (!console || *console != platform_.userID) {
    return unknown;
  }
  const auto processes = platform_.census();
  // An empty census is treated like a failed one, not as proof that nothing runs.
  if (!processes || processes->empty() || stop.stop_requested()) {
    return unknown;
  }
  RemoteConnectionSnapshot snapshot;
  snapshot.jump = jumpState(*processes);
  snapshot.screenSharing = screenSharingState(*processes, stop);
  if (stop.stop_requested()) {
    return unknown;
  }
  const auto rustDesk = platform_.rustDesk(*processes);
  if (stop.stop_requested()) {
    return unknown;
  }
  // The order of these pushes must match the order documented on
  // RemoteConnectionSnapshot::additionalSources.
  snapshot.additionalSources = {rustDesk, platform_.anyDesk(*processes)};
  for (const auto vendor : RemoteVendors::all) {
    if (stop.stop_requested()) {
      return unknown;
    }
    snapshot.additionalSources.push_back(
        platform_.vendor(vendor, *processes, platform_.now(), vendorObservedSince_));
  }
  return snapshot;
}

RemoteSourceState RemoteConnectionMonitor::jumpState(const std::vector<RemoteProcess>& processes) {
  // The access log must belong to uid 0. Below, a missing log and an unreadable one lead to
  // different answers.
  const auto access = platform_.readFile(platform_.jumpAccessLog, 0);
  if (const auto* problem = std::get_if<RemoteFileProblem>(&access)) {
    if (*problem == RemoteFileProblem::unreadable) {
      return RemoteSourceState::unknown();
    }
    // No log: the host software runs without one (cannot tell), or is not there at all.
    const bool hostRuns = std::any_of(processes.begin(), processes.end(), [](const RemoteProcess& row) {
      return row.executable == JumpConnectionParser::hostAgentPath;
    });
    return hostRuns ? RemoteSourceState::unknown() : RemoteSourceState::inactive();
  }
  const auto dayName = RemoteLogFields::dateFormatter("yyyy_MM_dd", platform_.timeZone);
  const RemoteDate now = platform_.now();
  std::vector<std::string> agentLogs;
  // Yesterday's and today's agent logs, named by dates in platform_.timeZone, are read so that a
  // session begun before midnight is still seen. A missing day file is skipped; any other problem
  // makes the source unknown.
  for (const int offset : {-1, 0}) {
    const auto day = now + std::chrono::days(offset);
    const auto file = platform_.home / agentLogFolder / ("Agent_" + dayName.string(day) + ".log");
    auto text = platform_.readFile(file, platform_.userID);
    if (const auto* problem = std::get_if<RemoteFileProblem>(&text)) {
      if (*problem == RemoteFileProblem::missing) {
        continue;
      }
      return RemoteSourceState::unknown();
    }
    agentLogs.push_back(std::move(std::get<std::string>(text)));
  }
  // The views point into agentLogs, which lives until the parser returns.
  const std::vector<std::string_view> views(agentLogs.begin(), agentLogs.end());
  return JumpConnectionParser::state(std::get<std::string>(access), views, processes, platform_.userName,
                                     platform_.userID, platform_.timeZone);
}

// Starts reading afresh, with a new parser, no cursor and no remembered entries, so the next read
// looks back from the daemon's start.
void RemoteConnectionMonitor::resetScreenSharing() {
  screens_ = ScreenSharingConnectionParser(platform_.userName);
  logCursor_.reset();
  seen_.clear();
}

RemoteSourceState RemoteConnectionMonitor::screenSharingState(const std::vector<RemoteProcess>& processes,
                                                              const std::stop_token& stop) {
  if (stop.stop_requested()) {
    return RemoteSourceState::unknown();
  }
  const auto daemon = std::find_if(processes.begin(), processes.end(), [](const RemoteProcess& row) {
    return row.executable.ends_with(screenSharingDaemonSuffix);
  });
  // Forgetting the daemon's identity makes any later daemon start from a clean state.
  if (daemon == processes.end()) {
    resetScreenSharing();
    daemonID_.reset();
    daemonStartedAt_.reset();
    return RemoteSourceState::inactive();
  }
  // A different pid or start time means another daemon process, even when a pid is reused, and the
  // old parser state does not belong to it.
  if (daemonID_ != daemon->id || daemonStartedAt_ != daemon->startedAt) {
    resetScreenSharing();
    daemonID_ = daemon->id;
    daemonStartedAt_ = daemon->startedAt;
  }
  const RemoteDate now = platform_.now();
  // Example: on the first read, a daemon started 10 min ago is read from 10 min 1 s back, while
  // one up for two days is read only for the last 24 h. Later reads start 2 s before the previous
  // poll's now.
  const RemoteDate start =
      logCursor_ ? *logCursor_ - cursorOverlap
                 : std::max(daemon->startedAt - std::chrono::seconds(1), now - screenSharingLookBack);
  const auto entries =
      platform_.logStore
          ? platform_.logStore->entries(platform::LogStoreQuery{
                .processID = daemon->id,
                .executable = std::nullopt,
                .since = start,
                .messageContains = {"new TCP viewer index", "Authentication: SUCCEEDED",
                                    "set gViewerConnections index", "reset gMaxViewerConnection to -1"},
                .limit = screenSharingEntryLimit,
                .deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1)})
          : std::nullopt;
  // Without a log store or with a failed query, what was consumed is no longer known, so
  // everything is reset and the source is unknown.
  if (!entries) {
    resetScreenSharing();
    return RemoteSourceState::unknown();
  }
  std::set<SeenEntry> newSeen;
  for (const auto& entry : *entries) {
    if (stop.stop_requested()) {
      return RemoteSourceState::unknown();
    }
    // An entry dated after now lies inside the next read, which starts at now minus 2 s, so it is
    // consumed there.
    if (entry.processID != daemon->id || entry.date > now) {
      continue;
    }
    SeenEntry key{.date = entry.date,
                  .processID = entry.processID,
                  .threadID = entry.threadID,
                  .message = entry.message};
    const bool consumedBefore = seen_.contains(key);
    // The next read starts 2 s before this now, so only entries from the last 4 s can come back
    // and need remembering.
    if (entry.date >= now - duplicateWindow) {
      newSeen.insert(std::move(key));
    }
    // A remembered entry has already been carried into newSeen above, so it stays remembered while
    // it is still inside the window.
    if (consumedBefore) {
      continue;
    }
    screens_.consume(
        ScreenSharingLogEvent{.date = entry.date, .processID = entry.processID, .message = entry.message});
  }
  seen_ = std::move(newSeen);
  logCursor_ = now;
  return screens_.state();
}

}  // namespace korvanite
