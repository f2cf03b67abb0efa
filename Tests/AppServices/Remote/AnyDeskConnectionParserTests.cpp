/*
 * Table-driven tests for the parser that counts desktop sessions of a remote-desktop program. It
 * works from the program's trace text, a census of its processes, the user ID, the current time
 * and a deadline, and returns a RemoteSourceState. AnyDeskInputs holds a baseline: a fixture trace
 * plus two census rows that together give one active session. Each case edits a copy of that
 * baseline through its lambda and names the state it must produce. testsupport::expectStates
 * checks the whole table.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "RemoteTestSupport.h"
#include "Sources/AppServices/Remote/Parsers/AnyDeskConnectionParser.h"
#include "Sources/AppServices/Remote/Text/RemoteLogFields.h"
#include "Tests/Support/Fixtures.h"

namespace korvanite {
namespace {

using testsupport::utc;

using testsupport::anna;
// Both baseline census rows carry this executable path.
const std::string anyDesk = "/Applications/AnyDesk.app/Contents/MacOS/AnyDesk";

// A trace line in AnyDesk's layout; times are UTC on 2024-03-05.
std::string line(const std::string& first, const std::string& time, const std::string& role, std::int64_t pid,
                 const std::string& session, const std::string& component, const std::string& message) {
  // Builds one line in the trace layout: level, fixed date, time, role word, pid, pid + 1,
  // optional session, component, " - ", message. For example, line("info", "10:00:05.000", "lsvc",
  // 1000, "17", "app.session", "x") gives "   info 2024-03-05 10:00:05.000       lsvc  1000  1001
  // 17  app.session - x\n".
  return "   " + first + " 2024-03-05 " + time + "       " + role + "  " + std::to_string(pid) + "  " +
         std::to_string(pid + 1) + (session.empty() ? "" : "   " + session) + "  " + component + " - " +
         message + "\n";
}
// Service lines come from pid 1000 with role lsvc and session 17. Authentication cases pass "auth"
// as the level word.
std::string service(const std::string& time, const std::string& message, const std::string& first = "info",
                    const std::string& session = "17") {
  return line(first, time, "lsvc", 1000, session, "app.session", message);
}
// Backend lines come from pid 2000 and carry no session field.
std::string backend(const std::string& time, const std::string& component, const std::string& message) {
  return line("info", time, "back", 2000, "", component, message);
}

// One desktop session of anna: announced by the session service 1000, bound to backend 2000,
// authenticated by the local user, and captured by the backend.
struct AnyDeskInputs {
  // service 10:00:00 "Session features: deskrt, audio.", service 10:00:01 "Backend PID: 2000", service
  // 10:00:02 (auth) "17: Authenticated by local user.", backend 10:00:03 "Capturing at res: 2752x2064",
  // backend 10:00:04 "start_capture using ScreenCaptureKit".
  std::vector<std::string> lines = testsupport::fixtureLines("logs/anydesk-session.trace");
  // Appended after lines, so cases can add later events without touching the fixture. Cases that
  // replace an event overwrite lines by index: 0 is features, 2 is authentication and 3 is the
  // capture size.
  std::string log;
  // The service process belongs to user 0 and the backend to the test user, and both start before
  // any traced line.
  std::vector<RemoteProcess> processes = {{1000, 0, utc(2024, 3, 5, 9, 59), anyDesk},
                                          {2000, anna, utc(2024, 3, 5, 9, 59), anyDesk}};
  std::uint32_t userID = anna;
  // After every fixture line; the boundary cases move it back onto the 10:00:04 capture line.
  RemoteDate now = utc(2024, 3, 5, 10, 10);
  RemoteDeadline deadline = testsupport::openDeadline();

  // Fixture lines come first and then the case's additions, so added lines are always the latest
  // in the trace.
  RemoteSourceState state() const {
    std::string text;
    for (const std::string& line : lines) {
      text += line;
    }
    text += log;
    return AnyDeskConnectionParser::state(text, processes, userID, now, deadline);
  }
};

TEST(AnyDeskConnectionParser, CountsAuthenticatedCapturedDesktopSessions) {
  using Case = testsupport::InputsCase<AnyDeskInputs>;
  // Boundaries shown by the cases below. A line dated exactly now counts, and one a millisecond
  // later makes the state unknown. A backend may be named up to 1 ms before its process started.
  // 16,384 bytes per line and 50,000 lines are accepted, one more is not. The trace must stay
  // under RemoteLogFields::logSizeLimit. A deadline that runs out after three checks gives
  // unknown.
  const Case cases[] = {
      {"desktop session captured by its backend", [](AnyDeskInputs&) {}, RemoteSourceState::active(1)},
      {"closed by the remote side",
       [](AnyDeskInputs& in) { in.log += service("10:00:05.000", "Session closed by remote side: bye"); },
       RemoteSourceState::inactive()},
      {"closed locally",
       [](AnyDeskInputs& in) { in.log += service("10:00:05.000", "Session closed locally: ok"); },
       RemoteSourceState::inactive()},
      {"the backend's session count falls to 0",
       [](AnyDeskInputs& in) { in.log += backend("10:00:05.000", "mac_app.backend", "Session count: 0"); },
       RemoteSourceState::inactive()},
      {"file browsing only",
       [](AnyDeskInputs& in) { in.lines[0] = service("10:00:00.000", "Session features: filebrowser"); },
       RemoteSourceState::inactive()},
      {"desktop and file browsing together",
       [](AnyDeskInputs& in) {
         // Desktop mixed with file browsing is neither countable nor ignorable, so the only
         // session makes the state unknown.
         in.lines[0] = service("10:00:00.000", "Session features: deskrt,filebrowser.");
       },
       RemoteSourceState::unknown()},
      {"a count wins over an unsupported session",
       [](AnyDeskInputs& in) {
         // Session 18 is unsupported, but the countable session 17 still yields a count.
         in.log += service("10:00:05.000", "Session features: deskrt, filebrowser", "info", "18");
       },
       RemoteSourceState::active(1)},
      {"capture started without a capture size",
       [](AnyDeskInputs& in) { in.lines.erase(in.lines.begin() + 3); }, RemoteSourceState::unknown()},
      {"capture stopped, session still open",
       [](AnyDeskInputs& in) { in.log += backend("10:00:05.000", "desk_rt.cg_capture", "Capture stopped."); },
       RemoteSourceState::unknown()},
      {"a second backend for the session",
       [](AnyDeskInputs& in) { in.log += service("10:00:05.000", "Backend PID: 2002"); },
       RemoteSourceState::unknown()},
      {"authenticated another way",
       [](AnyDeskInputs& in) { in.log += service("10:00:05.000", "17: Authenticated by password.", "auth"); },
       RemoteSourceState::unknown()},
      {"not authenticated",
       [](AnyDeskInputs& in) { in.lines[2] = service("10:00:02.000", "17: Authenticated by local user."); },
       RemoteSourceState::inactive()},
      {"authentication of a session never announced",
       [](AnyDeskInputs& in) {
         // Session 19 was never announced by a features line, so its authentication cannot be
         // placed.
         in.log += service("10:00:05.000", "19: Authenticated by local user.", "auth", "19");
       },
       RemoteSourceState::unknown()},
      {"a relevant line with an impossible date",
       [](AnyDeskInputs& in) {
         // Written by hand because line() fixes the date.
         in.log += "   info 2024-02-30 10:00:05.000 lsvc 1000 1001 17 app.session - x\n";
       },
       RemoteSourceState::unknown()},
      {"a relevant line in a layout the trace does not use",
       [](AnyDeskInputs& in) { in.log += "garbage app.session - Session features: deskrt\n"; },
       RemoteSourceState::unknown()},
      {"a line dated exactly now", [](AnyDeskInputs& in) { in.now = utc(2024, 3, 5, 10, 0, 4); },
       RemoteSourceState::active(1)},
      {"a line dated one millisecond after now",
       [](AnyDeskInputs& in) { in.now = utc(2024, 3, 5, 10, 0, 3, 999); }, RemoteSourceState::unknown()},
      {"backend named one millisecond before its start",
       [](AnyDeskInputs& in) { in.processes[1].startedAt = utc(2024, 3, 5, 10, 0, 1, 1); },
       RemoteSourceState::active(1)},
      {"backend named two milliseconds before its start",
       [](AnyDeskInputs& in) { in.processes[1].startedAt = utc(2024, 3, 5, 10, 0, 1, 2); },
       RemoteSourceState::unknown()},
      {"a process that changes its role word",
       [](AnyDeskInputs& in) {
         // Pid 2000 first wrote as back and now as lsvc.
         in.log += line("info", "10:00:05.000", "lsvc", 2000, "17", "app.session", "x");
       },
       RemoteSourceState::unknown()},
      {"the backend runs as another user", [](AnyDeskInputs& in) { in.processes[1].userID = 502; },
       RemoteSourceState::unknown()},
      {"the backend has ended", [](AnyDeskInputs& in) { in.processes.pop_back(); },
       RemoteSourceState::inactive()},
      {"an AnyDesk process that wrote nothing",
       [](AnyDeskInputs& in) {
         // A process of the program with no trace lines adds no session.
         in.processes.push_back({3000, anna, utc(2024, 3, 5, 9, 59), anyDesk});
       },
       RemoteSourceState::active(1)},
      {"an empty trace while AnyDesk runs", [](AnyDeskInputs& in) { in.lines.clear(); },
       RemoteSourceState::unknown()},
      {"AnyDesk does not run", [](AnyDeskInputs& in) { in.processes.clear(); },
       RemoteSourceState::inactive()},
      {"the root user", [](AnyDeskInputs& in) { in.userID = 0; }, RemoteSourceState::unknown()},
      {"the final line without its line break", [](AnyDeskInputs& in) { in.lines.back().pop_back(); },
       RemoteSourceState::unknown()},
      {"carriage return plus line feed",
       [](AnyDeskInputs& in) {
         // Inserts "\r" before each trailing "\n"; such lines still parse.
         for (std::string& line : in.lines) {
           line.insert(line.size() - 1, "\r");
         }
       },
       RemoteSourceState::active(1)},
      {"a line of 16,384 bytes", [](AnyDeskInputs& in) { in.log += std::string(16'384, 'x') + "\n"; },
       RemoteSourceState::active(1)},
      {"a line of 16,385 bytes", [](AnyDeskInputs& in) { in.log += std::string(16'385, 'x') + "\n"; },
       RemoteSourceState::unknown()},
      {"50,000 lines", [](AnyDeskInputs& in) { in.log += std::string(50'000 - 5, '\n'); },
       RemoteSourceState::active(1)},
      {"50,001 lines", [](AnyDeskInputs& in) { in.log += std::string(50'001 - 5, '\n'); },
       RemoteSourceState::unknown()},
      {"a trace above 8 MiB",
       [](AnyDeskInputs& in) { in.log = std::string(RemoteLogFields::logSizeLimit, 'x'); },
       RemoteSourceState::unknown()},
      {"a trace that is not UTF-8", [](AnyDeskInputs& in) { in.log += "\xC3\x28\n"; },
       RemoteSourceState::unknown()},
      {"the deadline passes while reading",
       [](AnyDeskInputs& in) { in.deadline = testsupport::deadlineAfterChecks(3); },
       RemoteSourceState::unknown()},
  };
  // Each case starts from a fresh AnyDeskInputs.
  testsupport::expectStates(cases);
}

}  // namespace
}  // namespace korvanite
