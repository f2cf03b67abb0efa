/*
 * Finds the root rvncserver service and the agent process. If either is missing the source is
 * inactive; if there are duplicates, or the agent belongs to another user, it is unknown. Each
 * nonempty log line then passes through ServiceReplay. The replay keeps only lines from the
 * service's pid, dated after its start, in time order. It tracks the start message, console
 * reports, connections keyed by peer name and address, pixel and video evidence, and desktop
 * starts and stops. A line it cannot place, a limit, or the deadline ends the run as unknown;
 * otherwise result() decides from the final state.
 */
#include "Sources/AppServices/Remote/Parsers/RealVNCConnectionParser.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <string>

#include "Sources/AppServices/Remote/Text/RemoteDateFormatter.h"
#include "Sources/AppServices/Remote/Text/RemoteLogFields.h"

namespace korvanite {
namespace {

// The start message must come within 2 s of the service process start.
constexpr auto serviceStartMargin = std::chrono::seconds(2);
// Before the desktop starts, media evidence must arrive within 10 s of the connection's
// authentication.
constexpr auto mediaAfterAuthenticationLimit = std::chrono::seconds(10);
// A line with one of these prefixes that no connection pattern matched makes the replay unknown,
// through the final check in message.
constexpr std::array<std::string_view, 3> malformedConnectionPrefixes = {
    "Connections: connected:", "Connections: authenticated:", "Connections: disconnected:"};

// When the connection authenticated, and whether pixel and video evidence has been seen since the
// desktop last stopped.
struct Connection {
  std::optional<RemoteDate> authenticated;
  bool pixels = false;
  bool video = false;
};

// accepted and ignored lines keep the replay going; unknown aborts the whole run.
enum class Line { accepted, ignored, unknown };

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx); "é" is two bytes but one
// character.
std::size_t characters(std::string_view text) {
  return std::count_if(text.begin(), text.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// The peer name and address of a connection line of the kind (connected, authenticated, disconnected).
// Both are at most 256 characters. The engine runs that bounded form slowly, so the unbounded form runs
// first: when its groups fit the bounds, they are the groups the bounded form chooses, because both
// prefer the longest peer name. Only a line whose groups do not fit needs the bounded form.
std::optional<std::vector<std::string_view>> connectionEvent(int kind, std::string_view text) {
  static const std::array<RE2, 3> unbounded = {
      RE2(R"(^Connections: connected: (.+) \((?:von|from) ([^\r\n)]+)\)$)"),
      RE2(R"(^Connections: authenticated: (.+) \((?:von|from) ([^\r\n)]+)\), as .+ \([^)]* permissions\)$)"),
      RE2(R"(^Connections: disconnected: (.+) \((?:von|from) ([^\r\n)]+)\) \(.+\)$)"),
  };
  static const std::array<RE2, 3> bounded = {
      RE2(R"(^Connections: connected: (.{1,256}) \((?:von|from) ([^\r\n)]{1,256})\)$)"),
      RE2(R"(^Connections: authenticated: (.{1,256}) \((?:von|from) ([^\r\n)]{1,256})\), as .+ \([^)]* permissions\)$)"),
      RE2(R"(^Connections: disconnected: (.{1,256}) \((?:von|from) ([^\r\n)]{1,256})\) \(.+\)$)"),
  };
  constexpr std::size_t limit = 256;
  auto groups = RemoteLogFields::capture(unbounded[kind], text);
  // When the unbounded form finds no match, neither can the bounded one, whose matches are a
  // subset, so nullopt returns at once.
  if (!groups || (characters((*groups)[0]) <= limit && characters((*groups)[1]) <= limit)) {
    return groups;
  }
  return RemoteLogFields::capture(bounded[kind], text);
}

// The service's replayed state; each step answers whether the line keeps the answer decidable.
class ServiceReplay {
 public:
  // The expected start message embeds the service's own pid.
  ServiceReplay(const RemoteProcess& service, const RemoteProcess& agent, std::uint32_t userID,
                RemoteDate now)
      : service_(service),
        agent_(agent),
        userID_(userID),
        now_(now),
        serviceStartMessage_("main: Running service-mode server pid " + std::to_string(service.id)) {}

  Line line(std::string_view text);
  RemoteSourceState result(std::optional<RemoteDate> notBefore) const;

 private:
  bool message(std::string_view text, RemoteDate when);
  bool connectionLine(const std::vector<std::string_view>& groups, int kind, RemoteDate when);
  bool mediaEvidence(bool pixels, RemoteDate when);
  bool desktopStart(RemoteDate when);
  void closeDesktop() {
    desktopStarted_ = false;
    desktopStart_.reset();
  }

  // References into the caller's process list, which outlives the replay inside state().
  const RemoteProcess& service_;
  const RemoteProcess& agent_;
  std::uint32_t userID_;
  RemoteDate now_;
  std::string serviceStartMessage_;
  // Time of the previous accepted line; a later line dated earlier makes the answer unknown.
  std::optional<RemoteDate> last_;
  bool serviceStarted_ = false;
  bool atConsole_ = false;
  // Keyed by peer name, a NUL and the address, so "ab" plus "c" and "a" plus "bc" stay distinct.
  std::map<std::string, Connection> open_;
  // Set once two connections are open together and cleared only when all close. While it is set,
  // media and desktop lines are accepted without effect, and result() stays unknown.
  bool severalConnections_ = false;
  bool desktopStarted_ = false;
  std::optional<RemoteDate> desktopStart_;
  // Set by a desktop stop or the last disconnect; cleared by a new connection or a desktop start.
  // While it is set, result() is inactive.
  bool idle_ = false;
};

Line ServiceReplay::line(std::string_view text) {
  static const RE2 linePattern(R"(^<\d+> (\S+) \S+ rvncserver\[(\d+)\]: )");
  static const RemoteDateFormatter timestamps = RemoteDateFormatter::internetDateTime();
  // Group 0 is the time stamp, group 1 the pid; group 2 is handed to message as the line's text.
  const auto groups = RemoteLogFields::captureHead(linePattern, text);
  if (!groups) {
    return Line::ignored;
  }
  const auto pid = RemoteLogFields::decimal<std::int64_t>((*groups)[1]);
  if (!pid || *pid != service_.id) {
    return Line::ignored;  // another process, or an earlier run of the service
  }
  const auto when = timestamps.date((*groups)[0]);
  if (!when) {
    // A line of the service whose time stamp cannot be read makes the answer unknown rather than
    // being skipped.
    return Line::unknown;
  }
  // Lines dated before this service started are skipped as an earlier run's.
  if (*when < service_.startedAt) {
    return Line::ignored;
  }
  // A time stamp after now, or earlier than the previous line's, makes the answer unknown.
  if (*when > now_ || (last_ && *when < *last_)) {
    return Line::unknown;
  }
  last_ = *when;
  if (!message((*groups)[2], *when)) {
    return Line::unknown;
  }
  // More than openConnectionLimit open connections make the answer unknown.
  return open_.size() > RealVNCConnectionParser::openConnectionLimit ? Line::unknown : Line::accepted;
}

bool ServiceReplay::message(std::string_view text, RemoteDate when) {
  static const RE2 consoleReport(
      R"(^Agent: AgentAppService: user (\d+): on console ([01]) CGS session ID \d+$)");

  if (text == serviceStartMessage_) {
    // The start message may appear only once. With a start at 10:00:00, a message at 10:00:03 is 3
    // s late and exceeds the 2 s margin.
    if (serviceStarted_ || when - service_.startedAt > serviceStartMargin) {
      return false;
    }
    serviceStarted_ = true;
    return true;
  }
  if (const auto report = RemoteLogFields::capture(consoleReport, text)) {
    // Reports older than the agent process are accepted but ignored. An unreadable user number
    // leaves atConsole_ false.
    if (when < agent_.startedAt) {
      return true;
    }
    const auto reportedUser = RemoteLogFields::decimal<std::uint32_t>((*report)[0]);
    atConsole_ = reportedUser == userID_ && (*report)[1] == "1";
    return true;
  }
  if (text.starts_with("Connections: ")) {
    // A "Connections: " line that none of the three patterns matches falls through to the checks
    // below.
    for (int kind = 0; kind < 3; ++kind) {
      if (const auto groups = connectionEvent(kind, text)) {
        return connectionLine(*groups, kind, when);
      }
    }
  }
  if (text.starts_with("SConn: Pixel buffer ")) {
    return mediaEvidence(true, when);
  }
  if (text == "SProtoV6: Remote offer received for video media stream" ||
      text.starts_with("VideoEncoderRfb: Current encoding ")) {
    return mediaEvidence(false, when);
  }
  if (text == "Agent: SServerAgent: Starting desktop") {
    return desktopStart(when);
  }
  if (text == "Agent: SServerAgent: Stopping desktop") {
    // A stop after the agent started clears every connection's media flags, so pixels and video
    // must be seen again before the next desktop start.
    if (when >= agent_.startedAt) {
      closeDesktop();
      for (auto& [key, connection] : open_) {
        connection.pixels = false;
        connection.video = false;
      }
      idle_ = true;
    }
    return true;
  }
  // Any other text is accepted unless it starts with a connection prefix.
  return std::none_of(malformedConnectionPrefixes.begin(), malformedConnectionPrefixes.end(),
                      [&](std::string_view prefix) { return text.starts_with(prefix); });
}

bool ServiceReplay::connectionLine(const std::vector<std::string_view>& groups, int kind, RemoteDate when) {
  std::string key(groups[0]);
  key += '\0';
  key += groups[1];
  const auto connection = open_.find(key);
  switch (kind) {
    // A duplicate connect is unknown. A second open connection marks several connections and drops
    // the started desktop.
    case 0:  // connected
      if (connection != open_.end()) {
        return false;
      }
      open_.emplace(std::move(key), Connection{});
      idle_ = false;
      if (open_.size() >= 2) {
        severalConnections_ = true;
        closeDesktop();
      }
      return true;
    // Authenticating an unknown connection, or one already authenticated, is unknown.
    case 1:  // authenticated
      if (connection == open_.end() || connection->second.authenticated) {
        return false;
      }
      connection->second.authenticated = when;
      return true;
    // A disconnect of an unknown connection is unknown. The last disconnect resets idle, desktop
    // and several-connection state.
    default:  // disconnected
      if (connection == open_.end()) {
        return false;
      }
      open_.erase(connection);
      if (open_.empty()) {
        idle_ = true;
        closeDesktop();
        severalConnections_ = false;
      }
      return true;
  }
}

bool ServiceReplay::mediaEvidence(bool pixels, RemoteDate when) {
  if (severalConnections_) {
    return true;
  }
  // With several connections flagged, evidence is accepted without effect; otherwise exactly one
  // open connection must exist.
  if (open_.size() != 1) {
    return false;
  }
  Connection& connection = open_.begin()->second;
  // For example, authentication at 10:00:00 with pixels at 10:00:12 is 12 s after it, over the 10
  // s limit, so the answer is unknown.
  if (!connection.authenticated ||
      (!desktopStarted_ && when - *connection.authenticated > mediaAfterAuthenticationLimit)) {
    return false;
  }
  (pixels ? connection.pixels : connection.video) = true;
  return true;
}

bool ServiceReplay::desktopStart(RemoteDate when) {
  if (severalConnections_) {
    return true;
  }
  // A desktop start needs the start message, the user at the console, a running agent, and the one
  // connection authenticated with both pixel and video evidence.
  if (!serviceStarted_ || !atConsole_ || when < agent_.startedAt || open_.size() != 1) {
    return false;
  }
  const Connection& connection = open_.begin()->second;
  if (!connection.authenticated || !connection.pixels || !connection.video) {
    return false;
  }
  desktopStarted_ = true;
  desktopStart_ = when;
  idle_ = false;
  return true;
}

RemoteSourceState ServiceReplay::result(std::optional<RemoteDate> notBefore) const {
  const RemoteSourceState unknown = RemoteSourceState::unknown();
  // idle_ is tested before the connection count, so a stopped desktop reads inactive even while a
  // connection is still open.
  if (!serviceStarted_ || !atConsole_ || severalConnections_) {
    return unknown;
  }
  if (idle_) {
    return RemoteSourceState::inactive();
  }
  if (open_.size() >= 2) {
    return unknown;
  }
  // Without a desktop start, an authenticated connection leaves the answer unknown; a connection
  // that only connected is inactive.
  if (!desktopStarted_) {
    const bool authenticated = std::any_of(
        open_.begin(), open_.end(), [](const auto& entry) { return entry.second.authenticated.has_value(); });
    return authenticated ? unknown : RemoteSourceState::inactive();
  }
  // A desktop that started before notBefore makes the answer unknown.
  if (!desktopStart_ || (notBefore && *desktopStart_ < *notBefore)) {
    return unknown;
  }
  return RemoteSourceState::active(1);
}

}  // namespace

RemoteSourceState RealVNCConnectionParser::state(std::string_view log,
                                                 const std::vector<RemoteProcess>& processes,
                                                 std::uint32_t userID, RemoteDate now,
                                                 std::optional<RemoteDate> notBefore,
                                                 const RemoteDeadline& deadline) {
  const RemoteSourceState unknown = RemoteSourceState::unknown();
  std::vector<const RemoteProcess*> services, agents;
  for (const RemoteProcess& process : processes) {
    // Only root-owned services count; agents are gathered for any user and their owner is checked
    // below.
    if (process.executable == servicePath && process.userID == 0) {
      services.push_back(&process);
    }
    if (process.executable == agentPath) {
      agents.push_back(&process);
    }
  }
  // A missing service or agent gives inactive before the log is read.
  if (services.empty() || agents.empty()) {
    return RemoteSourceState::inactive();
  }
  if (services.size() > 1 || agents.size() > 1 || agents.front()->userID != userID) {
    return unknown;
  }
  // Besides the size and UTF-8 checks, the log must end with a line break.
  if (log.size() > RemoteLogFields::logSizeLimit || !RemoteLogFields::endsWithLineBreak(log) ||
      !RemoteLogFields::isValidUTF8(log)) {
    return unknown;
  }
  ServiceReplay replay(*services.front(), *agents.front(), userID, now);
  std::size_t lines = 0;
  for (std::string_view line : RemoteLogFields::completeLines(log)) {
    if (line.empty()) {
      continue;
    }
    // Only nonempty lines count toward lineLimit; the deadline is checked once per line.
    if (++lines > lineLimit || deadline.passed() || line.size() > lineLengthLimit ||
        replay.line(line) == Line::unknown) {
      return unknown;
    }
  }
  return replay.result(notBefore);
}

}  // namespace korvanite
