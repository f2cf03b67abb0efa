/*
 * Replays a vendor trace log line by line to count incoming desktop sessions of one user. Lines
 * are read only from census processes of that user or of root whose executable ends in the vendor
 * suffix, and each such process keeps the role of its first accepted line. Session service lines
 * (role lsvc) build sessions keyed by writer pid and session id. Backend lines (role back) track
 * capture start and stop and close their sessions at zero. A session counts when it is a desktop
 * session, authenticated by the local user and bound to a running backend of this user whose
 * capture has started. Anything inconsistent yields unknown.
 */
#include "Sources/AppServices/Remote/Parsers/AnyDeskConnectionParser.h"

#include <re2/re2.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "Sources/AppServices/Remote/Text/LogText.h"
#include "Sources/AppServices/Remote/Text/RemoteLogFields.h"

namespace korvanite {
namespace {

using std::chrono::milliseconds;

enum class Kind { desktop, file, unsupported };

// One session as the trace builds it. uncertain marks a session whose backend pid changed or that
// was authenticated some other way.
struct Session {
  Kind kind;
  RemoteDate started;
  std::optional<std::int64_t> backend;
  std::optional<RemoteDate> bound;
  std::optional<RemoteDate> authenticated;
  bool closed = false;
  bool uncertain = false;
};

// A backend's capture progress: the time of its last valid resolution line and a start at or after
// that line.
struct Capture {
  std::optional<RemoteDate> resolution;
  std::optional<RemoteDate> started;
};

using Key = std::pair<std::int64_t, std::string>;  // session service, session id in the trace

// Groups of the header pattern, by number.
enum Group : std::size_t {
  // These are positions in the nine pieces captureHead returns for the header pattern; positions 3
  // and 5 are not read here.
  firstWord = 0,
  timestamp = 1,
  role = 2,
  processID = 4,
  sessionID = 6,
  component = 7,
  message = 8,
};

// Only the suffix of the executable path is compared.
bool endsWithExecutable(const RemoteProcess& process) {
  return std::string_view(process.executable).ends_with(AnyDeskConnectionParser::executableSuffix);
}

// Strips the given characters from both ends; a piece made only of them becomes empty.
std::string_view trim(std::string_view piece, std::string_view characters) {
  const auto first = piece.find_first_not_of(characters);
  if (first == std::string_view::npos) {
    return {};
  }
  return piece.substr(first, piece.find_last_not_of(characters) - first + 1);
}

// Splits the comma-separated feature list and trims whitespace, then dots, from each item. Exactly
// one of deskrt and filebrowser decides the kind, and both or neither is unsupported. Example:
// "deskrt, audio." gives desktop, while "deskrt,filebrowser" gives unsupported.
Kind sessionKind(std::string_view features) {
  std::set<std::string_view> set;
  std::size_t start = 0;
  // Using <= visits the empty piece after a trailing comma, which is then skipped.
  while (start <= features.size()) {
    std::size_t end = features.find(',', start);
    if (end == std::string_view::npos) {
      end = features.size();
    }
    const std::string_view piece = features.substr(start, end - start);
    if (!piece.empty()) {
      set.insert(trim(trim(piece, " \t\v\f\r\n"), "."));
    }
    start = end + 1;
  }
  const bool desk = set.contains("deskrt");
  const bool files = set.contains("filebrowser");
  if (desk && !files) {
    return Kind::desktop;
  }
  if (files && !desk) {
    return Kind::file;
  }
  return Kind::unsupported;
}

class TraceReplay {
 public:
  // Indexes the census by pid and counts the processes whose lines are read, so line() can tell
  // when every writer has named its role. The stored pointers refer into processes, which must
  // outlive the replay. For a duplicated pid, the later row wins.
  TraceReplay(const std::vector<RemoteProcess>& processes, std::uint32_t userID, RemoteDate now)
      : userID_(userID), now_(now) {
    for (const RemoteProcess& process : processes) {
      census_[process.id] = &process;
    }
    for (const auto& [pid, row] : census_) {
      if (writesTrace(*row)) {
        ++writers_;
      }
    }
  }

  void line(std::string_view text);
  RemoteSourceState evaluate(const std::vector<const RemoteProcess*>& candidates,
                             const RemoteDeadline& deadline);
  bool ambiguous() const { return ambiguous_; }

 private:
  // A process whose trace lines are read: AnyDesk of this user or of root.
  bool writesTrace(const RemoteProcess& row) const {
    return endsWithExecutable(row) && (row.userID == userID_ || row.userID == 0);
  }
  void sessionLine(std::int64_t pid, std::string_view first, std::string_view sessionID,
                   std::string_view text, RemoteDate when);
  void streamCaptureLine(std::int64_t pid, std::string_view text, RemoteDate when);

  std::uint32_t userID_;
  RemoteDate now_;
  std::unordered_map<std::int64_t, const RemoteProcess*> census_;
  std::size_t writers_ = 0;
  // Maps each writer pid to the role word of its first accepted line.
  std::unordered_map<std::int64_t, std::string> roles_;  // only ever holds writers
  std::map<Key, Session> sessions_;
  std::unordered_map<std::int64_t, Capture> captures_;
  bool ambiguous_ = false;
};

void TraceReplay::line(std::string_view text) {
  static const RE2 header(
      R"(^\s*(\w+)\s+(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})\s+(\w+)\s+(?:([A-Za-z]\w*)\s+)?(\d+)\s+(\d+)(?:\s+(\d+))?\s+([A-Za-z0-9_.]+)\s+- )");
  static const RemoteDateFormatter traceTime =
      RemoteLogFields::dateFormatter("yyyy-MM-dd HH:mm:ss.SSS", RemoteTimeZone::utc());

  const bool relevant = containsText(text, "app.session - ") ||
                        containsText(text, "capture.cg_stream_capture - ") ||
                        containsText(text, "desk_rt.cg_capture - ");
  // Another component's line only names a process's role, which every writer has already named.
  if (!relevant && roles_.size() == writers_ && !containsText(text, "mac_app.backend")) {
    return;
  }
  const auto groups = RemoteLogFields::captureHead(header, text);
  if (!groups || groups->size() != 9) {
    // An unparsable header makes the trace ambiguous only when the line looked relevant.
    ambiguous_ = ambiguous_ || relevant;
    return;
  }
  const auto& g = *groups;
  const auto pid = RemoteLogFields::decimal<std::int64_t>(g[processID]);
  if (!pid) {
    return;
  }
  const auto row = census_.find(*pid);
  // Lines from pids missing from the census, or from another user's processes, are dropped.
  if (row == census_.end() || !writesTrace(*row->second)) {
    return;
  }
  const auto knownRole = roles_.find(*pid);
  if (!relevant && knownRole != roles_.end() && g[component] != "mac_app.backend") {
    return;
  }
  // Trace times are read as UTC with milliseconds.
  const auto when = traceTime.date(g[timestamp]);
  if (!when) {
    ambiguous_ = ambiguous_ || relevant;
    return;
  }
  // A line written before this process started cannot be its own. The 1 ms slack allows for the
  // millisecond resolution of trace times.
  if (*when < row->second->startedAt - milliseconds(1)) {
    return;
  }
  // A relevant line dated after now does not fit the clock, so the trace becomes ambiguous.
  if (*when > now_) {
    ambiguous_ = ambiguous_ || relevant;
    return;
  }
  // A pid that writes under two roles cannot be placed, so the whole trace becomes ambiguous.
  if (knownRole != roles_.end() && knownRole->second != g[role]) {
    ambiguous_ = true;
    return;
  }
  roles_.try_emplace(*pid, g[role]);

  if (g[role] == "lsvc" && g[component] == "app.session") {
    sessionLine(*pid, g[firstWord], g[sessionID], g[message], *when);
  } else if (g[role] == "back" && g[component] == "capture.cg_stream_capture") {
    streamCaptureLine(*pid, g[message], *when);
  } else if (g[role] == "back" && g[component] == "desk_rt.cg_capture") {
    // A stopped capture clears the backend's capture, so its sessions need a new start before they
    // count.
    if (g[message] == "Capture stopped.") {
      captures_[*pid] = Capture{};
    }
  } else if (g[role] == "back" && g[component] == "mac_app.backend") {
    // A backend that reports zero sessions closes every session bound to it.
    if (g[message] == "Session count: 0") {
      for (auto& [key, session] : sessions_) {
        if (session.backend == *pid) {
          session.closed = true;
        }
      }
    }
  }
}

void TraceReplay::sessionLine(std::int64_t pid, std::string_view first, std::string_view sessionID,
                              std::string_view text, RemoteDate when) {
  static const RE2 backendPID(R"(^Backend PID: (\d+)$)");
  static const RE2 localUserAuthentication(R"(^\d+: Authenticated by local user\.$)");
  constexpr std::string_view featuresPrefix = "Session features: ";

  // A session line without the session id column cannot be keyed.
  if (sessionID.empty()) {
    ambiguous_ = true;
    return;
  }
  Key key(pid, std::string(sessionID));
  if (text.starts_with(featuresPrefix)) {
    const Kind kind = sessionKind(text.substr(featuresPrefix.size()));
    const auto existing = sessions_.find(key);
    // A repeated features line with the same time keeps the session. A new time replaces it,
    // dropping any earlier binding, authentication and closing under that key.
    if (existing == sessions_.end() || existing->second.started != when) {
      sessions_.insert_or_assign(std::move(key), Session{.kind = kind, .started = when});
    }
    return;
  }
  const auto existing = sessions_.find(key);
  if (existing == sessions_.end()) {
    // An authentication for a session never opened means lines are missing, so the trace becomes
    // ambiguous.
    ambiguous_ = ambiguous_ || containsText(text, "Authenticated by");
    return;
  }
  Session& session = existing->second;
  if (when < session.started) {
    ambiguous_ = true;
    return;
  }
  const auto backend = RemoteLogFields::capture(backendPID, text);
  const auto backendNumber =
      backend && backend->size() == 1 ? RemoteLogFields::decimal<std::int64_t>((*backend)[0]) : std::nullopt;
  if (backendNumber) {
    // A rebinding to another backend pid marks the session uncertain but keeps the newest pid and
    // time.
    if (session.backend && *session.backend != *backendNumber) {
      session.uncertain = true;
    }
    session.backend = *backendNumber;
    session.bound = when;
  } else if (first == "auth" &&
             RE2::FullMatch(re2::StringPiece(text.data(), text.size()), localUserAuthentication)) {
    session.authenticated = when;
  } else if (first == "auth" && containsText(text, "Authenticated by")) {
    session.uncertain = true;
  } else if (text.starts_with("Session closed locally:") ||
             text.starts_with("Session closed by remote side:")) {
    session.closed = true;
  }
}

void TraceReplay::streamCaptureLine(std::int64_t pid, std::string_view text, RemoteDate when) {
  static const RE2 resolution(R"(^Capturing at res: (\d+)x(\d+)$)");
  // operator[] creates an empty Capture on a backend's first stream line.
  Capture& capture = captures_[pid];
  const auto size = RemoteLogFields::capture(resolution, text);
  if (size && size->size() == 2) {
    const auto width = RemoteLogFields::decimal<std::int64_t>((*size)[0]);
    const auto height = RemoteLogFields::decimal<std::int64_t>((*size)[1]);
    // Both sides must lie between 1 and 65536: "Capturing at res: 2560x1440" records its time,
    // while "0x1440" records nothing and matches no later case either.
    if (width && height && *width >= 1 && *width <= 65536 && *height >= 1 && *height <= 65536) {
      capture.resolution = when;
      return;
    }
  }
  if (text == "start_capture using ScreenCaptureKit") {
    // A capture start counts only after a valid resolution line; otherwise the trace becomes
    // ambiguous.
    if (capture.resolution && when >= *capture.resolution) {
      capture.started = when;
    } else {
      ambiguous_ = true;
    }
  }
}

RemoteSourceState TraceReplay::evaluate(const std::vector<const RemoteProcess*>& candidates,
                                        const RemoteDeadline& deadline) {
  if (deadline.passed()) {
    return RemoteSourceState::unknown();
  }
  bool ambiguous = false;
  // Candidates include other users' processes, which are never writers and so never get a role.
  // While one runs, the result can only be active or unknown.
  for (const RemoteProcess* candidate : candidates) {
    if (!roles_.contains(candidate->id)) {
      ambiguous = true;  // an AnyDesk process that wrote nothing
    }
  }
  if (!ambiguous) {
    std::set<std::int64_t> backends;
    for (const auto& [key, session] : sessions_) {
      if (session.backend) {
        backends.insert(*session.backend);
      }
    }
    // A backend that no session is bound to makes the trace ambiguous.
    for (const auto& [pid, role] : roles_) {
      if (role == "back" && !backends.contains(pid)) {
        ambiguous = true;
      }
    }
  }

  std::int64_t count = 0;
  for (const auto& [key, session] : sessions_) {
    if (session.closed) {
      continue;
    }
    if (deadline.passed()) {
      return RemoteSourceState::unknown();
    }
    if (session.kind == Kind::unsupported || session.uncertain) {
      ambiguous = true;
      continue;
    }
    // File sessions and sessions not yet authenticated are neither counted nor treated as
    // doubtful.
    if (session.kind == Kind::file || !session.authenticated) {
      continue;
    }
    if (!session.backend || !session.bound) {
      ambiguous = true;
      continue;
    }
    const auto row = census_.find(*session.backend);
    // A backend pid missing from the census is skipped without doubt.
    if (row == census_.end()) {
      continue;
    }
    const RemoteProcess& backend = *row->second;
    const auto role = roles_.find(backend.id);
    if (backend.userID != userID_ || !endsWithExecutable(backend) || role == roles_.end() ||
        role->second != "back") {
      ambiguous = true;
      continue;
    }
    // A binding dated before the backend started refers to an earlier process with that pid.
    if (*session.bound < backend.startedAt - milliseconds(1)) {
      ambiguous = true;
      continue;
    }
    const auto capture = captures_.find(backend.id);
    if (capture == captures_.end() || !capture->second.started) {
      ambiguous = true;
      continue;
    }
    ++count;
  }
  if (deadline.passed()) {
    return RemoteSourceState::unknown();
  }
  // Here a count wins over doubt found in evaluate. Doubt found while reading lines has already
  // returned unknown in state().
  if (count > 0) {
    return RemoteSourceState::active(count);
  }
  return ambiguous ? RemoteSourceState::unknown() : RemoteSourceState::inactive();
}

}  // namespace

RemoteSourceState AnyDeskConnectionParser::state(std::string_view log,
                                                 const std::vector<RemoteProcess>& processes,
                                                 std::uint32_t userID, RemoteDate now,
                                                 const RemoteDeadline& deadline) {
  // User id 0 is refused outright, as are logs that are oversized or not UTF-8.
  if (userID == 0 || log.size() > RemoteLogFields::logSizeLimit || !RemoteLogFields::isValidUTF8(log) ||
      deadline.passed()) {
    return RemoteSourceState::unknown();
  }
  std::vector<const RemoteProcess*> candidates;
  for (const RemoteProcess& process : processes) {
    if (endsWithExecutable(process)) {
      candidates.push_back(&process);
    }
  }
  // With no vendor process of any user, there is no connection, and the trace is not read at all.
  if (candidates.empty()) {
    return RemoteSourceState::inactive();
  }

  TraceReplay replay(processes, userID, now);
  constexpr std::size_t deadlineStride = 1024;
  std::size_t lines = 0;
  std::size_t start = 0;
  while (start < log.size()) {
    if (deadline.passed()) {
      return RemoteSourceState::unknown();
    }
    // A line ends at a line feed or a carriage return; both together end one line.
    std::size_t end = start;
    while (end < log.size() && log[end] != '\n' && log[end] != '\r') {
      ++end;
      // A line longer than lineLengthLimit gives up as unknown, as do more than lineLimit lines
      // below, rather than judging from part of the trace.
      if (end - start > lineLengthLimit) {
        return RemoteSourceState::unknown();
      }
      // Inside a long line the deadline is checked every 1024 characters, besides once per line.
      if ((end - start) % deadlineStride == 0 && deadline.passed()) {
        return RemoteSourceState::unknown();
      }
    }
    if (end == log.size()) {
      break;  // a piece without its terminator is still being written
    }
    if (++lines > lineLimit) {
      return RemoteSourceState::unknown();
    }
    replay.line(log.substr(start, end - start));
    // A CR directly followed by LF is one terminator, while a lone CR or LF ends a line by itself.
    // Example: "a\r\nb\n" gives the lines a and b.
    start = end + (log[end] == '\r' && end + 1 < log.size() && log[end + 1] == '\n' ? 2 : 1);
  }
  // Ambiguity met while reading lines makes the source unknown even if some session would count.
  if (replay.ambiguous()) {
    return RemoteSourceState::unknown();
  }
  return replay.evaluate(candidates, deadline);
}

}  // namespace korvanite
