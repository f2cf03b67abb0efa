/*
 * Checks SplashtopConnectionParser against a synthetic log written in Berlin local time and a
 * census of processes. SplashtopInputs holds one baseline: the daemon starts a session, and 3 s
 * later the user's application starts a stream, which reads as one active session. Each case
 * changes one input and states the result. The cases pin the 10 s limit between session and
 * stream, the 2 s allowance between the later process start and the first log line, and the limits
 * on line count, line length, log size and encoding. They also pin the rejection of lines that fit
 * no single process, of time stamps that go back or pass now, and of a run past the deadline.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "RemoteTestSupport.h"
#include "Sources/AppServices/Remote/Parsers/SplashtopConnectionParser.h"
#include "Sources/AppServices/Remote/Text/RemoteLogFields.h"

namespace korvanite {
namespace {

using testsupport::utc;

using testsupport::anna;
// Paths taken from the parser itself, so the census entries match the executables it looks for.
const std::string daemonPath(SplashtopConnectionParser::daemonPath);
const std::string userPath(SplashtopConnectionParser::userApplicationPath);

// Log lines carry local time (Berlin, UTC+1 in March) and the writer's user id modulo 500 and
// process id modulo 100: the daemon 1201 of root is 0:1, the user's application 1302 is 1:2.
std::string daemonLine(const std::string& time, const std::string& message) {
  // The tag [0:1] fits only the daemon 1201 of root among the baseline processes.
  return "24-03-05 " + time + " [4711][0:1] " + message + "\n";
}
std::string userLine(const std::string& time, const std::string& message) {
  // The tag [1:2] fits the user's application 1302.
  return "24-03-05 " + time + " [4712][1:2] " + message + "\n";
}
std::string stream(const std::string& action, const std::string& address = "0x6000012a4") {
  // The address names the stream, so a stop with another address leaves the baseline stream
  // running.
  return "-[VideoCaptor] stream <SCStream: " + address + "> " + action;
}
const std::string sessionStarts = "-[StreamingSessionManager] session starts now";
const std::string sessionStops = "-[StreamingSessionManager] session stops now";

// The streamer started at 10:00 local; a session began a minute later and its stream 3 s after that.
struct SplashtopInputs {
  // 10:00 Berlin time is 09:00 UTC, when both processes started, so the first line comes 1 s after
  // them.
  std::vector<std::string> lines = {
      daemonLine("10:00:01.000", "-[Main] streamer ready"),
      daemonLine("10:01:00.000", sessionStarts),
      userLine("10:01:03.000", stream("start success")),
  };
  std::string tail;
  // The daemon runs as root and the application as anna, both started at 09:00 UTC.
  std::vector<RemoteProcess> processes = {{1201, 0, utc(2024, 3, 5, 9), daemonPath},
                                          {1302, anna, utc(2024, 3, 5, 9), userPath}};
  // 10:00 UTC is 11:00 local, later than every line. One case moves now to 09:01:02.999 UTC, 1 ms
  // before the stream line.
  RemoteDate now = utc(2024, 3, 5, 10);
  // 09:00 UTC is 10:00 local, a minute before the session start. Moving it to 09:01 UTC still
  // counts the session; 09:01:00.001 does not.
  std::optional<RemoteDate> notBefore = utc(2024, 3, 5, 9);
  RemoteDeadline deadline = testsupport::openDeadline();

  // Joins the lines and the tail into one log and reads it with the Berlin time zone.
  RemoteSourceState state() const {
    std::string log;
    for (const std::string& line : lines) {
      log += line;
    }
    log += tail;
    return SplashtopConnectionParser::state(log, processes, anna, now, testsupport::zone("Europe/Berlin"),
                                            notBefore, deadline);
  }
};

TEST(SplashtopConnectionParser, IsActiveWhileASessionStreams) {
  using Case = testsupport::InputsCase<SplashtopInputs>;
  const Case cases[] = {
      {"session with a running stream", [](SplashtopInputs&) {}, RemoteSourceState::active(1)},
      {"its stream stopped",
       [](SplashtopInputs& in) { in.lines.push_back(userLine("10:02:00.000", stream("did stop"))); },
       RemoteSourceState::unknown()},
      {"then the session stopped",
       [](SplashtopInputs& in) {
         // A stream stop followed by the session stop is inactive, while the stream stop alone
         // gave unknown.
         in.lines.push_back(userLine("10:02:00.000", stream("did stop")));
         in.lines.push_back(daemonLine("10:02:01.000", sessionStops));
       },
       RemoteSourceState::inactive()},
      {"another stream's stop changes nothing",
       [](SplashtopInputs& in) { in.lines.push_back(userLine("10:02:00.000", stream("did stop", "0xabc"))); },
       RemoteSourceState::active(1)},
      {"first stream exactly 10 s after the session start",
       [](SplashtopInputs& in) { in.lines[2] = userLine("10:01:10.000", stream("start success")); },
       RemoteSourceState::active(1)},
      {"first stream 10.001 s after the session start",
       [](SplashtopInputs& in) { in.lines[2] = userLine("10:01:10.001", stream("start success")); },
       RemoteSourceState::unknown()},
      {"a further stream a minute later",
       [](SplashtopInputs& in) {
         // A second stream a minute later leaves the count at one session.
         in.lines.push_back(userLine("10:02:00.000", stream("start success", "0xabc")));
       },
       RemoteSourceState::active(1)},
      {"a stream without a session", [](SplashtopInputs& in) { in.lines.erase(in.lines.begin() + 1); },
       RemoteSourceState::unknown()},
      {"a stream stop without a session",
       [](SplashtopInputs& in) {
         // Only the ready line and a stream stop remain, with no session start before the stop.
         in.lines = {in.lines[0], userLine("10:01:03.000", stream("did stop"))};
       },
       RemoteSourceState::inactive()},
      {"two session starts",
       [](SplashtopInputs& in) { in.lines.push_back(daemonLine("10:02:00.000", sessionStarts)); },
       RemoteSourceState::unknown()},
      {"a line that fits two processes",
       [](SplashtopInputs& in) {
         // A root helper with pid 1401 also carries the tag 0:1, so the daemon's lines fit two
         // processes.
         in.processes.push_back({1401, 0, utc(2024, 3, 5, 9),
                                 std::string(SplashtopConnectionParser::bundlePrefix) + "MacOS/Helper"});
       },
       RemoteSourceState::unknown()},
      {"a line of another process of the bundle",
       [](SplashtopInputs& in) {
         // The helper 1405 gets the tag 0:5, so its session-stop line is not the daemon's and
         // changes nothing.
         in.processes.push_back({1405, 0, utc(2024, 3, 5, 9),
                                 std::string(SplashtopConnectionParser::bundlePrefix) + "MacOS/Helper"});
         in.lines.push_back("24-03-05 10:02:00.000 [1][0:5] -[StreamingSessionManager] session stops now\n");
       },
       RemoteSourceState::active(1)},
      {"log begins 2.0 s after the later process start",
       [](SplashtopInputs& in) { in.lines[0] = daemonLine("10:00:02.000", "-[Main] streamer ready"); },
       RemoteSourceState::active(1)},
      {"log begins 2.001 s after the later process start",
       [](SplashtopInputs& in) { in.lines[0] = daemonLine("10:00:02.001", "-[Main] streamer ready"); },
       RemoteSourceState::unknown()},
      {"log begins 3 s after the later process start, which started last",
       [](SplashtopInputs& in) {
         // The daemon now starts at 08:59 UTC, so the application's 09:00 is the later start, and
         // the first line at 10:00:03 local comes 3 s after it.
         in.processes[0].startedAt = utc(2024, 3, 5, 8, 59);
         in.lines[0] = daemonLine("10:00:03.000", "-[Main] streamer ready");
       },
       RemoteSourceState::unknown()},
      {"the final line without its line break", [](SplashtopInputs& in) { in.lines.back().pop_back(); },
       RemoteSourceState::unknown()},
      {"a marker in a line of unknown format",
       [](SplashtopInputs& in) { in.tail = "garbage session starts now\n"; }, RemoteSourceState::unknown()},
      {"a time stamp one millisecond before the process's previous one",
       [](SplashtopInputs& in) {
         // 10:00:59.999 is one millisecond before the daemon's previous line, the session start at
         // 10:01:00.
         in.lines.push_back(daemonLine("10:00:59.999", "-[StreamingSessionManager] tick"));
       },
       RemoteSourceState::unknown()},
      {"an impossible time stamp",
       [](SplashtopInputs& in) { in.tail = "24-02-30 10:02:00.000 [4711][0:1] anything\n"; },
       RemoteSourceState::unknown()},
      {"a time stamp after now", [](SplashtopInputs& in) { in.now = utc(2024, 3, 5, 9, 1, 2, 999); },
       RemoteSourceState::unknown()},
      {"session begun exactly at the earliest time of interest",
       [](SplashtopInputs& in) { in.notBefore = utc(2024, 3, 5, 9, 1); }, RemoteSourceState::active(1)},
      {"session begun before the earliest time of interest",
       [](SplashtopInputs& in) { in.notBefore = utc(2024, 3, 5, 9, 1, 0, 1); }, RemoteSourceState::unknown()},
      {"the daemon does not run", [](SplashtopInputs& in) { in.processes.erase(in.processes.begin()); },
       RemoteSourceState::inactive()},
      {"the user's application runs for another user only",
       [](SplashtopInputs& in) { in.processes[1].userID = 502; }, RemoteSourceState::inactive()},
      {"another user's application beside this user's",
       [](SplashtopInputs& in) {
         // The second application belongs to user 502, beside anna's own.
         in.processes.push_back({1303, 502, utc(2024, 3, 5, 9), userPath});
       },
       RemoteSourceState::unknown()},
      {"40,001 lines",
       [](SplashtopInputs& in) {
         // 39,998 tail lines plus the three baseline lines make 40,001 non-empty lines, one more
         // than the cases accept.
         in.tail = [] {
           std::string many;
           for (int i = 0; i < 40'001 - 3; ++i) {
             many += "x\n";
           }
           return many;
         }();
       },
       RemoteSourceState::unknown()},
      {"empty lines do not count", [](SplashtopInputs& in) { in.tail = std::string(40'001, '\n'); },
       RemoteSourceState::active(1)},
      {"a line above 8192 bytes", [](SplashtopInputs& in) { in.tail = std::string(8193, 'x') + "\n"; },
       RemoteSourceState::unknown()},
      {"a log above 8 MiB",
       [](SplashtopInputs& in) { in.tail = std::string(RemoteLogFields::logSizeLimit, '\n'); },
       RemoteSourceState::unknown()},
      {"a log that is not UTF-8", [](SplashtopInputs& in) { in.tail = "\xE2\x28\xA1\n"; },
       RemoteSourceState::unknown()},
      {"an empty log", [](SplashtopInputs& in) { in.lines.clear(); }, RemoteSourceState::unknown()},
      {"the deadline passes while reading",
       [](SplashtopInputs& in) { in.deadline = testsupport::deadlineAfterChecks(2); },
       RemoteSourceState::unknown()},
  };
  testsupport::expectStates(cases);
}

}  // namespace
}  // namespace korvanite
