/*
 * Decides from Splashtop Streamer's log whether this user's screen is being streamed. It first
 * requires exactly one root daemon and one user application belonging to this user. It then
 * replays the complete log lines in order and assigns each to a process by the reduced user and
 * process IDs in its brackets. Along the way it follows the single session the daemon opens and
 * closes and the capture streams the application starts and stops inside it. Any malformed,
 * ambiguous, backward or future line makes the answer unknown.
 */
#include "Sources/AppServices/Remote/Parsers/SplashtopConnectionParser.h"

#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <unordered_map>

#include "Sources/AppServices/Remote/Text/LogText.h"
#include "Sources/AppServices/Remote/Text/RemoteLogFields.h"

namespace korvanite {
namespace {

constexpr auto streamStartLimit = std::chrono::seconds(10);
constexpr auto coverageMargin = std::chrono::seconds(2);
// The log carries IDs only modulo these: user 501 appears as 1 and process 12345 as 45, so several
// processes can share one tag.
constexpr std::uint32_t userIDModulus = 500;
constexpr std::int64_t processIDModulus = 100;

// startedAt is the daemon's start line; streamStarted records that any stream began;
// runningStreams holds the addresses of streams not yet stopped.
struct StreamingSession {
  std::optional<RemoteDate> startedAt;
  bool streamStarted = false;
  std::set<std::string, std::less<>> runningStreams;
};

}  // namespace

RemoteSourceState SplashtopConnectionParser::state(
    std::string_view log, const std::vector<RemoteProcess>& processes, std::uint32_t userID, RemoteDate now,
    RemoteTimeZone timeZone, std::optional<RemoteDate> notBefore, const RemoteDeadline& deadline) {
  static const RE2 linePattern(R"(^(\d\d-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) \[\d+\]\[(\d+):(\d+)\] (.*)$)");
  static const RE2 streamEvent(
      R"(^-\[VideoCaptor\] stream <SCStream: (0x[0-9a-fA-F]+)> (start success|did stop)$)");
  const RemoteSourceState unknown = RemoteSourceState::unknown();

  std::vector<const RemoteProcess*> daemons, users;
  for (const RemoteProcess& process : processes) {
    if (process.executable == daemonPath && process.userID == 0) {
      daemons.push_back(&process);
    }
    if (process.executable == userApplicationPath && process.userID == userID) {
      users.push_back(&process);
    }
  }
  // Without both processes no session can stream, so the log is not read.
  if (daemons.empty() || users.empty()) {
    return RemoteSourceState::inactive();
  }
  const bool foreignUserApplication = std::any_of(
      processes.begin(), processes.end(),
      [&](const RemoteProcess& p) { return p.executable == userApplicationPath && p.userID != userID; });
  // A second daemon or application, or the application running for another user, would make the
  // line attribution ambiguous.
  if (daemons.size() > 1 || users.size() > 1 || foreignUserApplication) {
    return unknown;
  }
  if (log.size() > RemoteLogFields::logSizeLimit || !RemoteLogFields::endsWithLineBreak(log) ||
      !RemoteLogFields::isValidUTF8(log)) {
    return unknown;
  }
  const RemoteProcess* daemon = daemons.front();
  const RemoteProcess* user = users.front();
  // Lines older than the later of the two starts come from earlier runs and are skipped below.
  const RemoteDate processesStart = std::max(daemon->startedAt, user->startedAt);
  const RemoteDateFormatter timestamps = RemoteLogFields::dateFormatter("yy-MM-dd HH:mm:ss.SSS", timeZone);

  std::optional<RemoteDate> earliest;
  std::unordered_map<const RemoteProcess*, RemoteDate> lastTimestamps;
  std::optional<StreamingSession> session;
  std::size_t lines = 0;
  for (std::string_view line : RemoteLogFields::completeLines(log)) {
    if (line.empty()) {
      continue;
    }
    if (++lines > lineLimit || deadline.passed() || line.size() > lineLengthLimit) {
      return unknown;
    }
    const auto groups = RemoteLogFields::capture(linePattern, line);
    if (!groups) {
      // An unparsable line that still mentions a session or stream event could hide a transition,
      // so it cannot simply be ignored.
      if (containsText(line, "session starts now") || containsText(line, "session stops now") ||
          containsText(line, "stream <SCStream:")) {
        return unknown;
      }
      continue;
    }
    const auto when = timestamps.date((*groups)[0]);
    const auto a = RemoteLogFields::decimal<std::uint32_t>((*groups)[1]);
    const auto b = RemoteLogFields::decimal<std::int64_t>((*groups)[2]);
    if (!when || !a || !b) {
      return unknown;
    }
    // Tracks the oldest dated line of any kind, for the coverage check after the loop.
    earliest = earliest ? std::min(*earliest, *when) : *when;
    const std::string_view message = (*groups)[3];
    if (!containsText(message, "[StreamingSessionManager]") && !containsText(message, "[VideoCaptor]")) {
      continue;
    }
    const RemoteProcess* writer = nullptr;
    for (const RemoteProcess& process : processes) {
      // Only processes inside the bundle are candidates, and both reduced IDs must match.
      if (std::string_view(process.executable).starts_with(bundlePrefix) &&
          process.userID % userIDModulus == *a && process.id % processIDModulus == *b) {
        if (writer != nullptr) {
          return unknown;  // the line fits more than one process
        }
        writer = &process;
      }
    }
    if (writer == nullptr || *when < processesStart) {
      continue;
    }
    if (*when > now) {
      return unknown;
    }
    const auto last = lastTimestamps.find(writer);
    // A writer's time stamps must not go backwards; a regression means the replay order cannot be
    // trusted.
    if (last != lastTimestamps.end() && *when < last->second) {
      return unknown;
    }
    lastTimestamps.insert_or_assign(writer, *when);

    if (writer == daemon) {
      if (message == "-[StreamingSessionManager] session starts now") {
        // A second start without a stop means a stop line was missed.
        if (session) {
          return unknown;
        }
        session = StreamingSession{.startedAt = *when};
      } else if (message == "-[StreamingSessionManager] session stops now") {
        session.reset();
      }
    } else if (writer == user) {
      const auto stream = RemoteLogFields::capture(streamEvent, message);
      if (!stream) {
        continue;
      }
      const bool started = (*stream)[1] == "start success";
      // A stream starting outside any session is unexplained; a stop outside one is harmless.
      if (!session) {
        if (started) {
          return unknown;
        }
        continue;
      }
      if (started) {
        // The first stream must come within 10 seconds of the session start. With a session at
        // 12:00:00.000, a first stream at 12:00:10.500 is unknown. Later streams have no such
        // limit.
        if (!session->startedAt || *when < *session->startedAt ||
            (!session->streamStarted && *when - *session->startedAt > streamStartLimit)) {
          return unknown;
        }
        session->runningStreams.emplace((*stream)[0]);
        session->streamStarted = true;
      } else {
        const auto running = session->runningStreams.find((*stream)[0]);
        if (running != session->runningStreams.end()) {
          session->runningStreams.erase(running);
        }
      }
    }
  }
  // The log must reach back to the processes' start, or an earlier session start may be missing.
  if (!earliest || *earliest > processesStart + coverageMargin) {
    // With processes started at 09:00:00.000, a log whose oldest line is 09:00:02.500 exceeds the
    // 2-second margin and is unknown.
    return unknown;
  }
  if (!session) {
    return RemoteSourceState::inactive();
  }
  // A session begun before notBefore may predate the period of interest, so it is not reported as
  // active.
  if (!session->startedAt || (notBefore && *session->startedAt < *notBefore)) {
    return unknown;
  }
  // An open session whose streams have all stopped is unknown, not inactive.
  return session->streamStarted && !session->runningStreams.empty() ? RemoteSourceState::active(1) : unknown;
}

}  // namespace korvanite
