/*
 * Table-driven tests for a parser that counts remote connections. It combines an access log of
 * authenticated and closed connections, agent logs in local time, a process census, a user name
 * with its ID, and a time zone. A connection counts only when the access log names this user and
 * its agent's first log line falls close enough to a live agent process's start. The JumpInputs
 * baseline gives one open connection served by agent 412. Each case edits a copy through its
 * lambda, and testsupport::expectStates checks the named state.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "RemoteTestSupport.h"
#include "Sources/AppServices/Remote/Parsers/JumpConnectionParser.h"
#include "Sources/AppServices/Remote/Text/RemoteLogFields.h"

namespace korvanite {
namespace {

using testsupport::utc;

using testsupport::anna;
// Census rows must carry this path to count as agents.
const std::string hostAgent(JumpConnectionParser::hostAgentPath);

// An empty user leaves out the LocalUser field entirely.
std::string authenticated(const std::string& id, const std::string& user = "anna") {
  return "2024-03-05 10:00:00 Authentication Succeeded: ConnectionID: " + id +
         (user.empty() ? "" : ", LocalUser: " + user) + ", RemoteIP: 192.0.2.7\n";
}
// Dated after every authentication in these cases.
std::string closed(const std::string& id) {
  return "2024-03-05 11:00:00 Connection closed: ConnectionID: " + id + "\n";
}
// An agent line in local time of the test's zone (Berlin, UTC+1 in March).
std::string agentLine(const std::string& time, std::int64_t pid, const std::string& id) {
  // For example, agentLine("10:00:02:000", 412, "c1") gives "2024-03-05 10:00:02:000 412:7 INFO
  // [rtc.dp_client c1] session started\n". The milliseconds follow a colon.
  return "2024-03-05 " + time + " " + std::to_string(pid) + ":7 INFO [rtc.dp_client " + id +
         "] session started\n";
}

// One connection "c1" of anna, served by agent process 412 that started 09:00:00 UTC (10:00:00 local)
// and logged its first line two seconds later.
struct JumpInputs {
  std::string accessLog = authenticated("c1");
  // Two agent logs, the first empty; a third makes the state unknown.
  std::vector<std::string> agentLogs = {"", agentLine("10:00:02:000", 412, "c1")};
  // 09:00 UTC is 10:00 Berlin time, so the agent line at 10:00:02 local is two seconds after the
  // start.
  std::vector<RemoteProcess> processes = {{412, anna, utc(2024, 3, 5, 9), hostAgent}};

  RemoteSourceState state() const {
    // The views point into agentLogs, which outlives the parser call.
    std::vector<std::string_view> agents(agentLogs.begin(), agentLogs.end());
    return JumpConnectionParser::state(accessLog, agents, processes, "anna", anna,
                                       testsupport::zone("Europe/Berlin"));
  }
};

TEST(JumpConnectionParser, CountsOpenConnectionsServedByALiveAgent) {
  using Case = testsupport::InputsCase<JumpInputs>;
  // Window around the agent's start at 10:00:00 local: a first line up to 10 s after or 1 s before
  // counts. Lines just outside it leave the connection without a live agent, which gives inactive
  // rather than unknown.
  const Case cases[] = {
      {"one connection of this user", [](JumpInputs&) {}, RemoteSourceState::active(1)},
      {"closed later", [](JumpInputs& in) { in.accessLog += closed("c1"); }, RemoteSourceState::inactive()},
      {"authenticated for another user", [](JumpInputs& in) { in.accessLog = authenticated("c1", "bert"); },
       RemoteSourceState::inactive()},
      {"another user's connection without an agent",
       [](JumpInputs& in) {
         // With no live agent and no match for this user, nothing is ambiguous.
         in.accessLog = authenticated("c1", "bert");
         in.agentLogs = {};
       },
       RemoteSourceState::inactive()},
      {"no local user, live agent", [](JumpInputs& in) { in.accessLog = authenticated("c1", ""); },
       RemoteSourceState::unknown()},
      {"no agent line for the connection",
       [](JumpInputs& in) { in.agentLogs = {agentLine("10:00:02:000", 412, "c9")}; },
       RemoteSourceState::unknown()},
      {"the agent process has ended", [](JumpInputs& in) { in.processes.clear(); },
       RemoteSourceState::inactive()},
      {"the agent runs as another user", [](JumpInputs& in) { in.processes[0].userID = 502; },
       RemoteSourceState::inactive()},
      {"the agent is another program", [](JumpInputs& in) { in.processes[0].executable += "2"; },
       RemoteSourceState::inactive()},
      {"first line 10.0 s after the start",
       [](JumpInputs& in) { in.agentLogs = {agentLine("10:00:10:000", 412, "c1")}; },
       RemoteSourceState::active(1)},
      {"first line 10.001 s after the start",
       [](JumpInputs& in) { in.agentLogs = {agentLine("10:00:10:001", 412, "c1")}; },
       RemoteSourceState::inactive()},
      {"first line 1.0 s before the start",
       [](JumpInputs& in) { in.agentLogs = {agentLine("09:59:59:000", 412, "c1")}; },
       RemoteSourceState::active(1)},
      {"first line 1.001 s before the start",
       [](JumpInputs& in) { in.agentLogs = {agentLine("09:59:58:999", 412, "c1")}; },
       RemoteSourceState::inactive()},
      {"a later line dated earlier becomes the first event",
       [](JumpInputs& in) {
         // The earlier-dated 10:00:05 becomes the first event and lies inside the window, though
         // 10:00:12 alone would not.
         in.agentLogs = {agentLine("10:00:12:000", 412, "c1") + agentLine("10:00:05:000", 412, "c1")};
       },
       RemoteSourceState::active(1)},
      {"a new process id replaces the old one",
       [](JumpInputs& in) {
         // The later pid 999 takes over c1, and no census row has that pid.
         in.agentLogs = {agentLine("10:00:02:000", 412, "c1"), agentLine("10:00:03:000", 999, "c1")};
       },
       RemoteSourceState::inactive()},
      {"an unparsable agent time stamp is skipped",
       [](JumpInputs& in) { in.agentLogs = {agentLine("10:00:02:0000", 412, "c1")}; },
       RemoteSourceState::unknown()},
      {"final access-log line without its line break", [](JumpInputs& in) { in.accessLog.pop_back(); },
       RemoteSourceState::unknown()},
      {"final agent line without its line break", [](JumpInputs& in) { in.agentLogs[1].pop_back(); },
       RemoteSourceState::unknown()},
      {"live agent of a closed connection",
       [](JumpInputs& in) { in.accessLog = authenticated("c1") + closed("c1"); },
       RemoteSourceState::inactive()},
      {"live agent of a connection the access log never named", [](JumpInputs& in) { in.accessLog = ""; },
       RemoteSourceState::unknown()},
      {"a count wins over an unattributable connection",
       [](JumpInputs& in) { in.accessLog += authenticated("c2", ""); }, RemoteSourceState::active(1)},
      {"two connections with live agents",
       [](JumpInputs& in) {
         // c2 reuses the empty first log slot. Its agent 413 started 09:00:01 UTC and logged at
         // 10:00:04 local, three seconds later.
         in.accessLog += authenticated("c2");
         in.agentLogs[0] = agentLine("10:00:04:000", 413, "c2");
         in.processes.push_back({413, anna, utc(2024, 3, 5, 9, 0, 1), hostAgent});
       },
       RemoteSourceState::active(2)},
      {"fields after commas and blanks, values trimmed",
       [](JumpInputs& in) {
         // Fields split on commas and blanks, and surrounding tabs and spaces are trimmed from
         // values.
         in.accessLog = "Authentication Succeeded:,ConnectionID:\tc1 ,  LocalUser:   anna\t\n";
       },
       RemoteSourceState::active(1)},
      {"a key inside another word is no field",
       [](JumpInputs& in) {
         // XConnectionID is not read as ConnectionID, so no connection ID is found.
         in.accessLog = "Authentication Succeeded: XConnectionID: c1, LocalUser: anna\n";
       },
       RemoteSourceState::unknown()},
      {"the first mention of a key with a value counts",
       [](JumpInputs& in) {
         // The empty ConnectionID is skipped and the next one with a value, c1, is used.
         in.accessLog =
             "Authentication Succeeded: XConnectionID: c9, ConnectionID:,ConnectionID: c1, LocalUser: anna\n";
       },
       RemoteSourceState::active(1)},
      {"the later census row of a process id wins",
       [](JumpInputs& in) {
         // Same pid, now owned by another user; the later row replaces the first.
         in.processes.push_back({412, 502, utc(2024, 3, 5, 9), hostAgent});
       },
       RemoteSourceState::inactive()},
      {"an access log above 8 MiB",
       [](JumpInputs& in) { in.accessLog += std::string(RemoteLogFields::logSizeLimit, 'x') + "\n"; },
       RemoteSourceState::unknown()},
      {"an agent log that is not UTF-8", [](JumpInputs& in) { in.agentLogs[0] = "\xFF\n"; },
       RemoteSourceState::unknown()},
      {"more agent logs than two days", [](JumpInputs& in) { in.agentLogs.push_back(""); },
       RemoteSourceState::unknown()},
  };
  // Each case starts from a fresh JumpInputs.
  testsupport::expectStates(cases);
}

}  // namespace
}  // namespace korvanite
