/*
 * Reads TeamViewer's desktop-service entries from a LogStore in two passes over one query. The
 * first pass, from the start date, looks for each process's first entry of the parser's subsystem
 * and fails when one comes later than birthMargin after the start, since the log may have lost the
 * process's beginning. coversProcessBirth then requires such an entry for every process. The
 * second pass reuses the query with marker substrings and keeps the entries of the known
 * processes. A store failure in either pass gives nothing.
 */
#include "Sources/AppServices/Remote/Readers/TeamViewerLogSource.h"

#include <map>
#include <set>

#include "Sources/AppServices/Remote/Parsers/TeamViewerConnectionParser.h"

namespace korvanite {

namespace {

VendorLogEvent eventOf(const platform::LogStoreEntry& entry, std::string message) {
  return VendorLogEvent{.date = entry.date,
                        .processID = entry.processID,
                        .threadID = entry.threadID,
                        .subsystem = entry.subsystem,
                        .message = std::move(message)};
}

}  // namespace

std::optional<std::vector<VendorLogEvent>> TeamViewerLogSource::read(
    const platform::LogStore& store, const std::vector<RemoteProcess>& processes, RemoteDate start,
    std::chrono::steady_clock::time_point deadline) {
  // With duplicate process IDs, emplace keeps the first row's start date.
  std::map<std::int64_t, RemoteDate> starts;
  for (const auto& process : processes) {
    starts.emplace(process.id, process.startedAt);
  }
  platform::LogStoreQuery query{.processID = std::nullopt,
                                .executable = std::string(TeamViewerConnectionParser::desktopServicePath),
                                .since = start,
                                .messageContains = {},
                                .limit = firstPassLimit,
                                .deadline = deadline,
                                // The pass ends at the last process's first entry; a service that has
                                // logged on since does not make its start unprovable. When the limit
                                // is reached before that, a process lacks its first entry below.
                                .overflow = platform::LogStoreOverflow::firstEntries};
  const auto first = store.entries(query);
  if (!first) {
    return std::nullopt;
  }
  std::vector<VendorLogEvent> firstEntries;
  std::set<std::int64_t> recorded;
  for (const auto& entry : *first) {
    // Once every known process has its first entry, later entries cannot change the result.
    if (recorded.size() == starts.size()) {
      break;
    }
    const auto found = starts.find(entry.processID);
    // Skips entries of unknown processes, entries before the start (an earlier process with the
    // same ID), later entries of a recorded process, and other subsystems.
    if (found == starts.end() || entry.date < found->second || recorded.contains(entry.processID) ||
        entry.subsystem != TeamViewerConnectionParser::subsystem) {
      continue;
    }
    // The process's first entry is late: e.g. start 10:00:00, first entry 10:00:03, margin 2 s, so
    // the history may not reach the start.
    if (entry.date > found->second + birthMargin) {
      return std::nullopt;
    }
    recorded.insert(entry.processID);
    firstEntries.push_back(eventOf(entry, {}));
  }
  // Catches a process with no entry at all, as when the first pass stops at its limit, and an
  // empty process list.
  if (!coversProcessBirth(firstEntries, processes)) {
    return std::nullopt;
  }
  // Only the substrings, the limit and the overflow handling change; executable, start and
  // deadline stay those of the first pass.
  query.messageContains = {"AuthenticationPasswordLogin_", "CLoginServer::runServer: ConnectionMode",
                           "SessionManagerDesktop::", "WorkstationLocker::OnSessionEnd"};
  query.limit = secondPassLimit;
  query.overflow = platform::LogStoreOverflow::nothing;
  const auto markers = store.entries(query);
  if (!markers) {
    return std::nullopt;
  }
  std::vector<VendorLogEvent> events;
  for (const auto& entry : *markers) {
    // Markers of processes outside the verified list are dropped.
    if (!starts.contains(entry.processID)) {
      continue;
    }
    // An overlong message fails the whole read rather than being cut.
    if (entry.message.size() > messageLimit) {
      return std::nullopt;
    }
    events.push_back(eventOf(entry, entry.message));
  }
  return events;
}

bool TeamViewerLogSource::coversProcessBirth(const std::vector<VendorLogEvent>& events,
                                             const std::vector<RemoteProcess>& processes) {
  // An empty list never counts as covered, so a read with no processes gives nothing.
  if (processes.empty()) {
    return false;
  }
  for (const auto& process : processes) {
    std::optional<RemoteDate> earliest;
    for (const auto& event : events) {
      if (event.processID == process.id && event.subsystem == TeamViewerConnectionParser::subsystem &&
          event.date >= process.startedAt && (!earliest || event.date < *earliest)) {
        earliest = event.date;
      }
    }
    // Takes each process's earliest subsystem entry at or after its start; e.g. start 10:00:00
    // with earliest 10:00:01 passes a 2 s margin.
    if (!earliest || *earliest > process.startedAt + birthMargin) {
      return false;
    }
  }
  return true;
}

}  // namespace korvanite
