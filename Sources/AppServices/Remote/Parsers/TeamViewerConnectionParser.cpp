/*
 * Counts open TeamViewer desktop sessions by replaying the desktop-service log. state filters
 * events to this user's desktop-service processes and their subsystem, sorts them by date and
 * drops exact duplicates. It feeds each event to SessionReplay, which keeps per-thread handshakes
 * and per-session records. A handshake must see an authentication, a connection mode of 1 or 5,
 * ChangeToServermode and then InitiateDesktopSession for the same session ID within 10 seconds;
 * the session then moves to open_, and an end line moves it to ended_. Any rejected event makes
 * the whole answer unknown.
 */
#include "Sources/AppServices/Remote/Parsers/TeamViewerConnectionParser.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "Sources/AppServices/Remote/Text/RemoteLogFields.h"

namespace korvanite {
namespace {

constexpr std::string_view authenticationMarker =
    "AuthenticationPasswordLogin_Passive::RunAuthenticationMethod: authentication using dynamic password was "
    "successful";
// Lines that begin like a tracked event but fail its full pattern mean an unexpected format, so
// they are rejected rather than skipped.
constexpr std::array<std::string_view, 4> malformedMarkerPrefixes = {
    "CLoginServer::runServer: ConnectionMode",
    "SessionManagerDesktop::ChangeToServermode: creating session",
    "SessionManagerDesktop::InitiateDesktopSession: creating session",
    "tvdesktop::WorkstationLocker::OnSessionEnd:",
};
constexpr auto authenticationToSessionLimit = std::chrono::milliseconds(10'000);

// The progress of one thread's handshake; mode and session must stay the same once set.
struct Handshake {
  std::optional<RemoteDate> authenticated;
  std::optional<std::int64_t> mode;
  std::optional<std::int64_t> session;
  bool serverMode = false;
};

// desktop is true only for connection mode 1, and only desktop sessions are counted.
struct TeamViewerSession {
  bool desktop;
  RemoteDate startedAt;
};

using ThreadKey = std::pair<std::int64_t, std::uint64_t>;
using SessionKey = std::pair<std::int64_t, std::int64_t>;

// The events in time order, equal dates in their given order; exact duplicates later drop out.
std::vector<const VendorLogEvent*> inTimeOrder(const std::vector<VendorLogEvent>& events) {
  std::vector<const VendorLogEvent*> ordered;
  ordered.reserve(events.size());
  for (const VendorLogEvent& event : events) {
    ordered.push_back(&event);
  }
  // Only the date is compared, so events with equal dates keep their input order.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const VendorLogEvent* a, const VendorLogEvent* b) { return a->date < b->date; });
  return ordered;
}

auto eventFields(const VendorLogEvent& event) {
  return std::tie(event.date, event.processID, event.threadID, event.subsystem, event.message);
}

// Orders by all five fields, so the seen set merges two events only when every field matches; the
// same message at the same date from another thread stays.
struct EventOrder {
  bool operator()(const VendorLogEvent* a, const VendorLogEvent* b) const {
    return eventFields(*a) < eventFields(*b);
  }
};

class SessionReplay {
 public:
  // False when the event makes the state unknown.
  bool apply(const VendorLogEvent& event);
  bool handshakeOpen() const { return !handshakes_.empty(); }
  RemoteSourceState result(std::optional<RemoteDate> notBefore) const;

 private:
  bool sessionCreation(const ThreadKey& thread, const VendorLogEvent& event, std::string_view kind,
                       std::string_view id);
  bool sessionEnd(std::int64_t processID, std::string_view id);

  std::map<ThreadKey, Handshake> handshakes_;
  std::map<SessionKey, TeamViewerSession> open_;
  std::set<SessionKey> ended_;
};

bool SessionReplay::apply(const VendorLogEvent& event) {
  static const RE2 connectionMode(R"(^CLoginServer::runServer: ConnectionMode == (\d+)$)");
  static const RE2 sessionCreation(
      R"(^SessionManagerDesktop::(ChangeToServermode|InitiateDesktopSession): creating session with tvsessionprotocol::TVSessionID = (-?\d+)$)");
  static const RE2 sessionEnd(
      R"(^tvdesktop::WorkstationLocker::OnSessionEnd: tvsessionprotocol::TVSessionID: (-?\d+)$)");

  const ThreadKey thread(event.processID, event.threadID);
  const std::string_view message = event.message;
  bool ok = true;
  if (message == authenticationMarker) {
    // A second authentication while the thread's handshake is still open would overwrite it, so it
    // is rejected.
    if (handshakes_.contains(thread)) {
      return false;
    }
    handshakes_[thread] = Handshake{.authenticated = event.date};
  } else if (const auto mode = RemoteLogFields::capture(connectionMode, message)) {
    const auto value = RemoteLogFields::decimal<std::int64_t>((*mode)[0]);
    // Only modes 1 and 5 are accepted; sessionCreation later treats 1 as a desktop session.
    if (!value || (*value != 1 && *value != 5)) {
      return false;
    }
    // operator[] may create a handshake without an authentication; sessionCreation rejects that
    // later.
    Handshake& handshake = handshakes_[thread];
    if (handshake.mode && *handshake.mode != *value) {
      return false;
    }
    handshake.mode = *value;
  } else if (const auto creation = RemoteLogFields::capture(sessionCreation, message)) {
    ok = this->sessionCreation(thread, event, (*creation)[0], (*creation)[1]);
  } else if (const auto end = RemoteLogFields::capture(sessionEnd, message)) {
    ok = this->sessionEnd(event.processID, (*end)[0]);
  } else {
    for (std::string_view prefix : malformedMarkerPrefixes) {
      if (message.starts_with(prefix)) {
        return false;
      }
    }
  }
  // The size limits bound the replay's state however long the log is.
  return ok && handshakes_.size() <= TeamViewerConnectionParser::handshakeLimit &&
         open_.size() + ended_.size() <= TeamViewerConnectionParser::sessionLimit;
}

bool SessionReplay::sessionCreation(const ThreadKey& thread, const VendorLogEvent& event,
                                    std::string_view kind, std::string_view id) {
  const auto session = RemoteLogFields::decimal<std::int64_t>(id);
  const auto found = handshakes_.find(thread);
  if (!session || found == handshakes_.end() || !found->second.authenticated) {
    return false;
  }
  Handshake& handshake = found->second;
  // With authentication at 10:00:00.000, a creation at 10:00:10.001 is 10,001 ms later and
  // rejected.
  if (event.date - *handshake.authenticated > authenticationToSessionLimit || !handshake.mode ||
      (handshake.session && *handshake.session != *session)) {
    return false;
  }
  handshake.session = *session;
  // ChangeToServermode is the first creation step; it records the ID and waits for
  // InitiateDesktopSession with the same ID.
  if (kind == "ChangeToServermode") {
    handshake.serverMode = true;
    return true;
  }
  const SessionKey key(event.processID, *session);
  // Initiation without the server-mode step, or for a session key already seen, breaks the
  // expected sequence.
  if (!handshake.serverMode || open_.contains(key) || ended_.contains(key)) {
    return false;
  }
  open_[key] = TeamViewerSession{.desktop = *handshake.mode == 1, .startedAt = event.date};
  // Removing the completed handshake lets the thread authenticate again and keeps handshakeOpen
  // false.
  handshakes_.erase(found);
  return true;
}

bool SessionReplay::sessionEnd(std::int64_t processID, std::string_view id) {
  const auto session = RemoteLogFields::decimal<std::int64_t>(id);
  if (!session) {
    return false;
  }
  const SessionKey key(processID, *session);
  // A repeated end for an already ended session is accepted.
  if (ended_.contains(key)) {
    return true;
  }
  // An end for a session that was never opened means its creation was missed.
  if (open_.erase(key) == 0) {
    return false;
  }
  ended_.insert(key);
  return true;
}

RemoteSourceState SessionReplay::result(std::optional<RemoteDate> notBefore) const {
  std::int64_t count = 0;
  bool earlier = false;
  for (const auto& [key, session] : open_) {
    if (!session.desktop) {
      continue;
    }
    // With notBefore 12:00, desktop sessions started at 11:59 and 12:05 give active(1); the 11:59
    // session alone gives unknown, since it may predate the period.
    if (!notBefore || session.startedAt >= *notBefore) {
      ++count;
    } else {
      earlier = true;
    }
  }
  if (count > 0) {
    return RemoteSourceState::active(count);
  }
  return earlier ? RemoteSourceState::unknown() : RemoteSourceState::inactive();
}

}  // namespace

RemoteSourceState TeamViewerConnectionParser::state(const std::vector<VendorLogEvent>& events,
                                                    const std::vector<RemoteProcess>& processes,
                                                    std::uint32_t userID, RemoteDate now,
                                                    bool historyComplete, std::optional<RemoteDate> notBefore,
                                                    const RemoteDeadline& deadline) {
  std::map<std::int64_t, RemoteDate> desktopStarts;
  std::size_t desktopCount = 0;
  for (const RemoteProcess& process : processes) {
    if (process.executable == desktopServicePath && process.userID == userID) {
      ++desktopCount;
      desktopStarts.emplace(process.id, process.startedAt);
    }
  }
  if (desktopCount == 0) {
    return RemoteSourceState::inactive();
  }
  if (!historyComplete || desktopCount > processLimit || events.size() > eventLimit ||
      desktopStarts.size() != desktopCount) {
    return RemoteSourceState::unknown();
  }

  SessionReplay replay;
  std::set<const VendorLogEvent*, EventOrder> seen;
  for (const VendorLogEvent* event : inTimeOrder(events)) {
    if (deadline.passed()) {
      return RemoteSourceState::unknown();
    }
    const auto start = desktopStarts.find(event->processID);
    // The duplicate check runs last, so skipped events never enter seen.
    if (start == desktopStarts.end() || event->subsystem != subsystem || event->date < start->second ||
        !seen.insert(event).second) {
      continue;
    }
    if (event->date > now || event->message.size() > messageLimit ||
        !RemoteLogFields::isValidUTF8(event->message) || !replay.apply(*event)) {
      return RemoteSourceState::unknown();
    }
  }
  // No relevant event at all, or a handshake left midway, cannot be read as inactive.
  if (seen.empty() || replay.handshakeOpen()) {
    return RemoteSourceState::unknown();
  }
  return replay.result(notBefore);
}

}  // namespace korvanite
