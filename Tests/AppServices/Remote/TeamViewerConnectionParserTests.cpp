/*
 * Checks TeamViewerConnectionParser against unified-log events of one desktop-service process of
 * anna. TeamViewerInputs holds the baseline: a password authentication, connection mode 1, then a
 * server-mode and a desktop-session creation sharing one session id on thread 4521. This reads as
 * one open session. Each case alters one input and states the result. The cases pin matching
 * session ends by id, the 10 s limit from authentication to creation, dropping exact duplicates,
 * sorting events given out of order, ignoring other processes, subsystems and earlier runs, and
 * the limits on services, events, message size and encoding. They also pin how notBefore and now
 * are measured against the creation time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "RemoteTestSupport.h"
#include "Sources/AppServices/Remote/Parsers/TeamViewerConnectionParser.h"

namespace korvanite {
namespace {

using std::chrono::milliseconds;
using testsupport::utc;

using testsupport::anna;
// Path taken from the parser itself, so the census entry matches the service it looks for.
const std::string desktopService(TeamViewerConnectionParser::desktopServicePath);
const std::string authentication =
    "AuthenticationPasswordLogin_Passive::RunAuthenticationMethod: authentication using dynamic password was "
    "successful";
// One minute after the desktop service started at 10:00 UTC.
const RemoteDate authenticatedAt = utc(2024, 3, 5, 10, 1);

std::string creation(const std::string& kind, const std::string& id = "-1734") {
  return "SessionManagerDesktop::" + kind + ": creating session with tvsessionprotocol::TVSessionID = " + id;
}
std::string sessionEnd(const std::string& id = "-1734") {
  return "tvdesktop::WorkstationLocker::OnSessionEnd: tvsessionprotocol::TVSessionID: " + id;
}
VendorLogEvent event(int millisecondsAfterAuthentication, const std::string& message,
                     std::uint64_t thread = 4521) {
  // Dated by a millisecond offset from authenticatedAt, on process 812 and the parser's subsystem;
  // a negative offset dates the event before the authentication.
  return {authenticatedAt + milliseconds(millisecondsAfterAuthentication), 812, thread,
          std::string(TeamViewerConnectionParser::subsystem), message};
}

// One incoming desktop session on process 812, thread 4521, opened a minute after the process started.
struct TeamViewerInputs {
  std::vector<VendorLogEvent> events = {
      event(0, authentication),
      event(1000, "CLoginServer::runServer: ConnectionMode == 1"),
      event(2000, creation("ChangeToServermode")),
      event(3000, creation("InitiateDesktopSession")),
  };
  // One desktop service of anna, started at 10:00 UTC, with the process id the events carry.
  std::vector<RemoteProcess> processes = {{812, anna, utc(2024, 3, 5, 10), desktopService}};
  RemoteDate now = utc(2024, 3, 5, 11);
  bool historyComplete = true;
  // Earliest time of interest; the cases measure it against the desktop-session creation at
  // authenticatedAt plus 3000 ms.
  std::optional<RemoteDate> notBefore = utc(2024, 3, 5, 10);
  RemoteDeadline deadline = testsupport::openDeadline();

  RemoteSourceState state() const {
    return TeamViewerConnectionParser::state(events, processes, anna, now, historyComplete, notBefore,
                                             deadline);
  }
};

// Leaving history incomplete, adding a 17th service or adding 19,997 noise events (20,001 events
// in all) each turns the open session into unknown.
TEST(TeamViewerConnectionParser, CountsOpenDesktopSessions) {
  using Case = testsupport::InputsCase<TeamViewerInputs>;
  const Case cases[] = {
      {"desktop session opened", [](TeamViewerInputs&) {}, RemoteSourceState::active(1)},
      {"ended", [](TeamViewerInputs& in) { in.events.push_back(event(60'000, sessionEnd())); },
       RemoteSourceState::inactive()},
      {"ended twice",
       [](TeamViewerInputs& in) { in.events.insert(in.events.end(), 2, event(60'000, sessionEnd())); },
       RemoteSourceState::inactive()},
      {"ended again later",
       [](TeamViewerInputs& in) {
         // A further end of the closed session a second later keeps the result inactive.
         in.events.push_back(event(60'000, sessionEnd()));
         in.events.push_back(event(61'000, sessionEnd()));
       },
       RemoteSourceState::inactive()},
      {"end of a session never opened",
       [](TeamViewerInputs& in) { in.events.push_back(event(60'000, sessionEnd("99"))); },
       RemoteSourceState::unknown()},
      {"connection mode 5 is not a desktop session",
       [](TeamViewerInputs& in) { in.events[1].message = "CLoginServer::runServer: ConnectionMode == 5"; },
       RemoteSourceState::inactive()},
      {"another connection mode",
       [](TeamViewerInputs& in) { in.events[1].message = "CLoginServer::runServer: ConnectionMode == 3"; },
       RemoteSourceState::unknown()},
      {"a malformed marker",
       [](TeamViewerInputs& in) { in.events[1].message = "CLoginServer::runServer: ConnectionMode == x"; },
       RemoteSourceState::unknown()},
      {"session created exactly 10 s after the authentication",
       [](TeamViewerInputs& in) { in.events[3].date = authenticatedAt + milliseconds(10'000); },
       RemoteSourceState::active(1)},
      {"session created 10.001 s after the authentication",
       [](TeamViewerInputs& in) { in.events[3].date = authenticatedAt + milliseconds(10'001); },
       RemoteSourceState::unknown()},
      {"desktop session without the server-mode step",
       [](TeamViewerInputs& in) { in.events.erase(in.events.begin() + 2); }, RemoteSourceState::unknown()},
      {"session ids that differ",
       [](TeamViewerInputs& in) { in.events[3].message = creation("InitiateDesktopSession", "5"); },
       RemoteSourceState::unknown()},
      {"creation on another thread", [](TeamViewerInputs& in) { in.events[3].threadID = 1; },
       RemoteSourceState::unknown()},
      {"authentication without a session", [](TeamViewerInputs& in) { in.events.resize(1); },
       RemoteSourceState::unknown()},
      {"a second authentication on the same thread",
       [](TeamViewerInputs& in) { in.events.push_back(event(500, authentication)); },
       RemoteSourceState::unknown()},
      {"an exact duplicate is dropped", [](TeamViewerInputs& in) { in.events.push_back(in.events[0]); },
       RemoteSourceState::active(1)},
      {"events given out of order",
       [](TeamViewerInputs& in) { std::reverse(in.events.begin(), in.events.end()); },
       RemoteSourceState::active(1)},
      {"session begun exactly at the earliest time of interest",
       [](TeamViewerInputs& in) { in.notBefore = authenticatedAt + milliseconds(3000); },
       RemoteSourceState::active(1)},
      {"session begun one millisecond before it",
       [](TeamViewerInputs& in) { in.notBefore = authenticatedAt + milliseconds(3001); },
       RemoteSourceState::unknown()},
      {"no earliest time of interest", [](TeamViewerInputs& in) { in.notBefore.reset(); },
       RemoteSourceState::active(1)},
      {"an event dated exactly now",
       [](TeamViewerInputs& in) { in.now = authenticatedAt + milliseconds(3000); },
       RemoteSourceState::active(1)},
      {"an event dated after now",
       [](TeamViewerInputs& in) { in.now = authenticatedAt + milliseconds(2999); },
       RemoteSourceState::unknown()},
      {"events of other processes, subsystems or earlier runs do not count",
       [](TeamViewerInputs& in) {
         // Connection mode 3 on the baseline's own process gives unknown. Here it comes from pid
         // 813, from another subsystem, and from 09:59:59 UTC, before the service started, so none
         // of the three counts.
         in.events.push_back(event(500, "CLoginServer::runServer: ConnectionMode == 3"));
         in.events.back().processID = 813;
         in.events.push_back(event(500, "CLoginServer::runServer: ConnectionMode == 3"));
         in.events.back().subsystem = "com.teamviewer.Other";
         in.events.push_back(event(-61'000, "CLoginServer::runServer: ConnectionMode == 3"));
       },
       RemoteSourceState::active(1)},
      {"no event at all", [](TeamViewerInputs& in) { in.events.clear(); }, RemoteSourceState::unknown()},
      {"history not complete", [](TeamViewerInputs& in) { in.historyComplete = false; },
       RemoteSourceState::unknown()},
      {"the desktop service runs for another user",
       [](TeamViewerInputs& in) { in.processes[0].userID = 502; }, RemoteSourceState::inactive()},
      {"two desktop services with one process id",
       [](TeamViewerInputs& in) { in.processes.push_back(in.processes[0]); }, RemoteSourceState::unknown()},
      {"more than 16 desktop services",
       [](TeamViewerInputs& in) {
         // Sixteen more make 17 desktop services.
         for (int i = 1; i <= 16; ++i) {
           in.processes.push_back({812 + i, anna, utc(2024, 3, 5, 10), desktopService});
         }
       },
       RemoteSourceState::unknown()},
      {"more than 20,000 events",
       [](TeamViewerInputs& in) { in.events.insert(in.events.end(), 20'000 - 3, event(5000, "noise")); },
       RemoteSourceState::unknown()},
      {"a message above 8192 bytes",
       [](TeamViewerInputs& in) { in.events.push_back(event(5000, std::string(8193, 'x'))); },
       RemoteSourceState::unknown()},
      {"a message that is not UTF-8", [](TeamViewerInputs& in) { in.events.push_back(event(5000, "\xFF")); },
       RemoteSourceState::unknown()},
      {"the deadline passes while replaying",
       [](TeamViewerInputs& in) { in.deadline = testsupport::deadlineAfterChecks(2); },
       RemoteSourceState::unknown()},
  };
  testsupport::expectStates(cases);
}

}  // namespace
}  // namespace korvanite
