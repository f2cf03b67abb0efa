/*
 * Checks the VNC connection parser against one table of cases. Each case starts from the baseline
 * log and process list in RealVNCInputs, changes one thing, and names the state the parser must
 * report. RealVNCInputs::state joins the lines and the tail into one log text and hands it to the
 * parser, together with the processes, the test user, now, the earliest time of interest and the
 * deadline. The cases probe time windows to the millisecond, viewer counting, console reports and
 * process identity, and also the size, line count, encoding and deadline limits of reading.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "RemoteTestSupport.h"
#include "Sources/AppServices/Remote/Parsers/RealVNCConnectionParser.h"
#include "Sources/AppServices/Remote/Text/RemoteLogFields.h"

namespace korvanite {
namespace {

using testsupport::utc;

using testsupport::anna;

// Builds one service log line stamped on the fixed test day at the given UTC time, from the given
// pid. The default pid 300 is the service in the process list. Every line ends in a newline, and
// the case that strips the final line break relies on that.
std::string serviceLine(const std::string& time, const std::string& message, int pid = 300) {
  return "<13> 2024-03-05T" + time + "Z mac-mini rvncserver[" + std::to_string(pid) + "]: " + message + "\n";
}
// The peer text that appears in the connected, authenticated and disconnected lines. A case that
// ends the session repeats it exactly, so that the disconnect names the same viewer as the
// connect.
const std::string viewer = "viewer (from 192.0.2.7::5900)";

// The service (300, root) started at 10:00:00, its agent (400, anna) half a second later; one viewer
// connected, authenticated, showed pixels and video, and the agent started the desktop.
struct RealVNCInputs {
  // The baseline lines in time order. Cases edit them by index: 0 service start, 1 console report,
  // 2 connected, 3 authenticated, 4 pixel buffer, 5 video offer, 6 desktop start. Reordering these
  // lines silently changes what the index-based edits hit.
  std::vector<std::string> lines = {
      serviceLine("10:00:01.000", "main: Running service-mode server pid 300"),
      serviceLine("10:00:05.000", "Agent: AgentAppService: user 501: on console 1 CGS session ID 257"),
      serviceLine("10:01:00.000", "Connections: connected: " + viewer),
      serviceLine("10:01:01.000", "Connections: authenticated: " + viewer + ", as anna (f permissions)"),
      serviceLine("10:01:03.000", "SConn: Pixel buffer 2752x2064"),
      serviceLine("10:01:03.000", "SProtoV6: Remote offer received for video media stream"),
      serviceLine("10:01:04.000", "Agent: SServerAgent: Starting desktop"),
  };
  // Raw text appended after the lines without serviceLine's framing, so a case can add malformed,
  // oversized or non-UTF-8 input.
  std::string tail;
  // The service runs as user 0 from servicePath and started at 10:00:00. The agent runs as the
  // test user from agentPath and started half a second later. The service start line at 10:00:01
  // is 1 s after its process start, inside the 2 s that the start-line cases allow.
  std::vector<RemoteProcess> processes = {
      {300, 0, utc(2024, 3, 5, 10), std::string(RealVNCConnectionParser::servicePath)},
      {400, anna, utc(2024, 3, 5, 10, 0, 0, 500), std::string(RealVNCConnectionParser::agentPath)}};
  // Set to 11:00, after every stamp. One case moves it to 10:01:03.999, before the last line, and
  // then expects unknown.
  RemoteDate now = utc(2024, 3, 5, 11);
  // The desktop start at 10:01:04 must not come before this value. The two boundary cases move it
  // to exactly 10:01:04 (still active) and 1 ms later (unknown).
  std::optional<RemoteDate> notBefore = utc(2024, 3, 5, 10);
  RemoteDeadline deadline = testsupport::openDeadline();

  // Rebuilds the log on every call, so edits a case makes to lines, tail or any field all reach
  // the parser.
  RemoteSourceState state() const {
    std::string log;
    for (const std::string& line : lines) {
      log += line;
    }
    log += tail;
    return RealVNCConnectionParser::state(log, processes, anna, now, notBefore, deadline);
  }
};

// The baseline expects active(1): exactly one authenticated viewer, with pixel and video lines
// followed by a started desktop.
TEST(RealVNCConnectionParser, IsActiveForOneAuthenticatedViewerWithADesktop) {
  using Case = testsupport::InputsCase<RealVNCInputs>;
  const Case cases[] = {
      {"one viewer with a desktop", [](RealVNCInputs&) {}, RemoteSourceState::active(1)},
      {"desktop stopped",
       [](RealVNCInputs& in) {
         // A stop after the start turns the baseline inactive.
         in.lines.push_back(serviceLine("10:05:00.000", "Agent: SServerAgent: Stopping desktop"));
       },
       RemoteSourceState::inactive()},
      {"viewer disconnected",
       [](RealVNCInputs& in) {
         // A disconnect for the only viewer leaves no connection, so the case expects inactive
         // rather than unknown.
         in.lines.push_back(
             serviceLine("10:05:00.000", "Connections: disconnected: " + viewer + " (Client closed)"));
       },
       RemoteSourceState::inactive()},
      {"video exactly 10 s after the authentication",
       [](RealVNCInputs& in) {
         // Authentication is at 10:01:01, so 10:01:11.000 is exactly 10 s later and still counts.
         // The encoder line stands in for the video offer here, and the desktop start moves to
         // 10:01:12 to keep stamps in order.
         in.lines[5] = serviceLine("10:01:11.000", "VideoEncoderRfb: Current encoding H.264");
         in.lines[6] = serviceLine("10:01:12.000", "Agent: SServerAgent: Starting desktop");
       },
       RemoteSourceState::active(1)},
      {"video 10.001 s after the authentication",
       [](RealVNCInputs& in) {
         // Only 1 ms past the 10 s window after authentication, and the result falls to unknown.
         in.lines[5] = serviceLine("10:01:11.001", "SProtoV6: Remote offer received for video media stream");
         in.lines[6] = serviceLine("10:01:12.000", "Agent: SServerAgent: Starting desktop");
       },
       RemoteSourceState::unknown()},
      {"a console report from before the agent started is not read",
       [](RealVNCInputs& in) { in.processes[1].startedAt = utc(2024, 3, 5, 10, 0, 5, 1); },
       RemoteSourceState::unknown()},
      {"video 11 s after the authentication",
       [](RealVNCInputs& in) {
         // 11 s after authentication, well outside the window.
         in.lines[5] = serviceLine("10:01:12.000", "SProtoV6: Remote offer received for video media stream");
         in.lines[6] = serviceLine("10:01:13.000", "Agent: SServerAgent: Starting desktop");
       },
       RemoteSourceState::unknown()},
      {"desktop started before any pixel line",
       [](RealVNCInputs& in) { std::swap(in.lines[4], in.lines[6]); }, RemoteSourceState::unknown()},
      {"two viewers at once",
       [](RealVNCInputs& in) {
         // Inserted at 10:01:02, before the pixel line, so two viewers are open when the desktop
         // starts and the count is ambiguous.
         in.lines.insert(in.lines.begin() + 4,
                         serviceLine("10:01:02.000", "Connections: connected: other (from 192.0.2.8)"));
       },
       RemoteSourceState::unknown()},
      {"two viewers, both gone again",
       [](RealVNCInputs& in) {
         // Both viewers disconnect later. The count returns to zero and the result is inactive,
         // even though the second viewer never authenticated.
         in.lines.insert(in.lines.begin() + 4,
                         serviceLine("10:01:02.000", "Connections: connected: other (from 192.0.2.8)"));
         in.lines.push_back(
             serviceLine("10:05:00.000", "Connections: disconnected: other (from 192.0.2.8) (x)"));
         in.lines.push_back(serviceLine("10:05:01.000", "Connections: disconnected: " + viewer + " (x)"));
       },
       RemoteSourceState::inactive()},
      {"last console report says not at the console",
       [](RealVNCInputs& in) {
         // A later report says console 0. The latest console report is the one that decides, and
         // it turns the result into unknown.
         in.lines.push_back(serviceLine("10:05:00.000",
                                        "Agent: AgentAppService: user 501: on console 0 CGS session ID 257"));
       },
       RemoteSourceState::unknown()},
      {"last console report for another user",
       [](RealVNCInputs& in) {
         // The latest console report is for a different user id, so the test user's presence on
         // the console is no longer shown.
         in.lines.push_back(
             serviceLine("10:05:00.000", "Agent: AgentAppService: user 502: on console 1 CGS session ID 9"));
       },
       RemoteSourceState::unknown()},
      {"service start line exactly 2 s after the process start",
       [](RealVNCInputs& in) {
         // The process started at 10:00:00, so a start line at 10:00:02.000 sits exactly on the 2
         // s bound and is still accepted. 2.001 s and 2.5 s are not.
         in.lines[0] = serviceLine("10:00:02.000", "main: Running service-mode server pid 300");
       },
       RemoteSourceState::active(1)},
      {"service start line 2.001 s after the process start",
       [](RealVNCInputs& in) {
         in.lines[0] = serviceLine("10:00:02.001", "main: Running service-mode server pid 300");
       },
       RemoteSourceState::unknown()},
      {"service start line 2.5 s after the process start",
       [](RealVNCInputs& in) {
         in.lines[0] = serviceLine("10:00:02.500", "main: Running service-mode server pid 300");
       },
       RemoteSourceState::unknown()},
      {"no service start line", [](RealVNCInputs& in) { in.lines.erase(in.lines.begin()); },
       RemoteSourceState::unknown()},
      {"lines of an earlier run and of other processes are not read",
       [](RealVNCInputs& in) {
         // This connect at 09:59:59 comes before the service start line, so it belongs to an
         // earlier run and must not add a second viewer.
         in.lines.insert(in.lines.begin(), serviceLine("09:59:59.000", "Connections: connected: " + viewer));
         // pid 301 is not in the process list, so even a malformed connect from it leaves
         // active(1).
         in.lines.push_back(serviceLine("10:06:00.000", "Connections: connected: broken", 301));
       },
       RemoteSourceState::active(1)},
      {"a connection line too long for the pattern",
       [](RealVNCInputs& in) {
         // An address part of 257 characters is too long. The case expects unknown, not a silently
         // skipped line.
         in.lines.push_back(
             serviceLine("10:05:00.000", "Connections: connected: x (from " + std::string(257, 'a') + ")"));
       },
       RemoteSourceState::unknown()},
      {"a peer name too long for the pattern",
       [](RealVNCInputs& in) {
         // A 257-character peer name is likewise too long and gives unknown.
         in.lines.push_back(
             serviceLine("10:05:00.000", "Connections: connected: " + std::string(257, 'p') + " (from x)"));
       },
       RemoteSourceState::unknown()},
      {"a peer name that fits only when the address holds a second \"(from\"",
       [](RealVNCInputs& in) {
         // Splitting at the first " (from " leaves a 200-character name, which fits, while
         // splitting at the last one would leave 307, over the 257 shown to fail. The expected
         // inactive shows that connect, authenticate and disconnect all matched this peer.
         const std::string peer =
             std::string(200, 'p') + " (from " + std::string(100, 'q') + " (from 192.0.2.7)";
         in.lines[2] = serviceLine("10:01:00.000", "Connections: connected: " + peer);
         in.lines[3] =
             serviceLine("10:01:01.000", "Connections: authenticated: " + peer + ", as anna (f permissions)");
         in.lines.push_back(serviceLine("10:05:00.000", "Connections: disconnected: " + peer + " (x)"));
       },
       RemoteSourceState::inactive()},
      {"German connection lines",
       [](RealVNCInputs& in) {
         // The German "von" in place of "from" must be read the same way, keeping active(1).
         in.lines[2] = serviceLine("10:01:00.000", "Connections: connected: viewer (von 192.0.2.7::5900)");
         in.lines[3] =
             serviceLine("10:01:01.000",
                         "Connections: authenticated: viewer (von 192.0.2.7::5900), as anna (f permissions)");
       },
       RemoteSourceState::active(1)},
      {"authenticated, desktop never started", [](RealVNCInputs& in) { in.lines.resize(4); },
       RemoteSourceState::unknown()},
      {"connected, not authenticated", [](RealVNCInputs& in) { in.lines.resize(3); },
       RemoteSourceState::inactive()},
      {"a second authentication", [](RealVNCInputs& in) { in.lines.push_back(in.lines[3]); },
       RemoteSourceState::unknown()},
      {"time stamps going backwards",
       [](RealVNCInputs& in) { in.lines.push_back(serviceLine("10:01:03.999", "anything")); },
       RemoteSourceState::unknown()},
      {"an unparsable time stamp of the service",
       [](RealVNCInputs& in) { in.tail = "<13> 2024-03-05T10:05:00Z mac-mini rvncserver[300]: anything\n"; },
       RemoteSourceState::unknown()},
      {"a time stamp after now", [](RealVNCInputs& in) { in.now = utc(2024, 3, 5, 10, 1, 3, 999); },
       RemoteSourceState::unknown()},
      {"desktop started exactly at the earliest time of interest",
       [](RealVNCInputs& in) { in.notBefore = utc(2024, 3, 5, 10, 1, 4); }, RemoteSourceState::active(1)},
      {"desktop started before the earliest time of interest",
       [](RealVNCInputs& in) { in.notBefore = utc(2024, 3, 5, 10, 1, 4, 1); }, RemoteSourceState::unknown()},
      {"the final line without its line break", [](RealVNCInputs& in) { in.lines.back().pop_back(); },
       RemoteSourceState::unknown()},
      {"an empty log", [](RealVNCInputs& in) { in.lines.clear(); }, RemoteSourceState::unknown()},
      {"no agent", [](RealVNCInputs& in) { in.processes.pop_back(); }, RemoteSourceState::inactive()},
      {"the agent of another user", [](RealVNCInputs& in) { in.processes[1].userID = 502; },
       RemoteSourceState::unknown()},
      {"two services", [](RealVNCInputs& in) { in.processes.push_back(in.processes[0]); },
       RemoteSourceState::unknown()},
      {"40,001 lines",
       [](RealVNCInputs& in) {
         // The seven baseline lines plus 39,994 lines of "x" make 40,001 lines, one over the
         // limit, so the whole log is refused as unknown.
         for (int i = 0; i < 40'001 - 7; ++i) {
           in.tail += "x\n";
         }
       },
       RemoteSourceState::unknown()},
      {"a line above 8192 bytes", [](RealVNCInputs& in) { in.tail = std::string(8193, 'x') + "\n"; },
       RemoteSourceState::unknown()},
      {"a log above 8 MiB",
       [](RealVNCInputs& in) { in.tail = std::string(RemoteLogFields::logSizeLimit, '\n'); },
       RemoteSourceState::unknown()},
      {"a log that is not UTF-8", [](RealVNCInputs& in) { in.tail = "\xF0\x28\x8C\x28\n"; },
       RemoteSourceState::unknown()},
      {"the deadline passes while reading",
       [](RealVNCInputs& in) { in.deadline = testsupport::deadlineAfterChecks(2); },
       RemoteSourceState::unknown()},
  };
  testsupport::expectStates(cases);
}

}  // namespace
}  // namespace korvanite
