// Throughput of the remote-desktop log parsers on logs of each vendor's shape, from 1 to 8 MiB, and the
// CPU time of one full snapshot's parsing with quiet logs.
//   build/Bench/krv_remote_parsers_bench [--benchmark_filter=...]
// Each parser reports MB/s (bytes_per_second) beside its goal of 100 MB/s; the sizes 1, 2, 4 and 8 MiB
// and the fitted complexity show whether the time grows linearly. The snapshot reports milliseconds of
// CPU beside its goal of 5 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "Sources/AppServices/Remote/Parsers/AnyDeskConnectionParser.h"
#include "Sources/AppServices/Remote/Parsers/JumpConnectionParser.h"
#include "Sources/AppServices/Remote/Parsers/RealVNCConnectionParser.h"
#include "Sources/AppServices/Remote/Parsers/ScreenSharingConnectionParser.h"
#include "Sources/AppServices/Remote/Parsers/SplashtopConnectionParser.h"
#include "Sources/AppServices/Remote/Parsers/TeamViewerConnectionParser.h"
#include "Sources/AppServices/Remote/Text/RemoteLogFields.h"

namespace {

using namespace korvanite;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Both goals are only reported beside the measured figures, as user counters, and never checked: a
// run slower than them still passes.
constexpr double goalMegabytesPerSecond = 100;
constexpr double goalSnapshotMilliseconds = 5;
// The user identifier that every vendor's user-side process below runs as, and that each parser is
// asked about.
constexpr std::uint32_t user = 501;

// Seconds after 09:00 UTC on a fixed day, counted through sys_days; for example at(86'000) is 23 h
// 53 min 20 s after at(0).
RemoteDate at(int secondsAfterStart) {
  return RemoteDate(std::chrono::sys_days(std::chrono::year(2024) / 3 / 5).time_since_epoch() +
                    std::chrono::hours(9) + seconds(secondsAfterStart));
}
// Every fixture process starts at at(0), before any log line, since the lines are stamped from
// at(1) on.
const RemoteDate processStart = at(0);
const RemoteDate now = at(86'000);
// Berlin is the zone the Splashtop and Jump logs are written in, and the same zone is passed to
// their parsers so that they read the stamps back.
const RemoteTimeZone berlin = *RemoteTimeZone::named("Europe/Berlin");

// The text's zone is the formatter's own, so the AnyDesk log, whose formatter uses UTC, is stamped
// in UTC despite this helper's name.
std::string berlinTime(const RemoteDateFormatter& formatter, int secondsAfterStart) {
  return formatter.string(at(secondsAfterStart));
}

// Lines of one vendor's shape until the log has the wanted size, each padded at its "%" to a fixed
// length within the vendor's line limits. Every line goes through the parser's whole line step.
template <typename Line>
std::string fill(std::size_t bytes, std::size_t lineBytes, Line line) {
  // Reserving one line beyond the target keeps the loop from reallocating, since it never appends
  // past bytes.
  std::string log;
  log.reserve(bytes + lineBytes);
  // A padded line plus its newline is exactly lineBytes, so the log stops at the last whole line
  // that fits; with 1 MiB and 200-byte lines that is 5,242 lines.
  for (int i = 0; log.size() + lineBytes <= bytes; ++i) {
    std::string next = line(i);
    const std::size_t pad = next.find('%');
    if (pad != std::string::npos) {
      // The '%' itself is replaced, so a 150-byte line padded to 200 becomes 149 + 50 = 199
      // characters plus the newline. A line already at least lineBytes long only loses its '%',
      // and a line without one is kept as it is.
      next.replace(pad, 1, next.size() < lineBytes ? lineBytes - next.size() : 0, '.');
    }
    log += next;
    log += '\n';
  }
  return log;
}

// Only the first line comes from process 1000, the uid-0 process below, and names the session's
// features; the rest are statistics from process 2000, the user's process.
std::string anyDeskLog(std::size_t bytes, std::size_t lineBytes) {
  const RemoteDateFormatter time("yyyy-MM-dd HH:mm:ss.SSS", RemoteTimeZone::utc());
  return fill(bytes, lineBytes, [&](int i) {
    const std::string stamp = berlinTime(time, 1 + i / 100);
    if (i == 0) {
      return "   info " + stamp + "  lsvc  1000  1001  17  app.session - Session features: deskrt, audio";
    }
    return "   info " + stamp + "  back  2000  2001  capture.cg_stream_capture - frame statistics " +
           std::to_string(i) + " %";
  });
}

std::string splashtopLog(std::size_t bytes, std::size_t lineBytes) {
  const RemoteDateFormatter time("yy-MM-dd HH:mm:ss.SSS", berlin);
  return fill(bytes, lineBytes, [&](int i) {
    return berlinTime(time, 1 + i / 100) + " [4711][0:1] -[StreamingSessionManager] heartbeat " +
           std::to_string(i) + " %";
  });
}

std::string realVNCLog(std::size_t bytes, std::size_t lineBytes) {
  const RemoteDateFormatter time = RemoteDateFormatter::internetDateTime();
  return fill(bytes, lineBytes, [&](int i) {
    // The first two lines start the service and tie its agent to user 501 on the console; the
    // lines after them come in groups of four.
    const std::string head = "<13> " + berlinTime(time, 1 + i / 100) + " mac rvncserver[300]: ";
    if (i == 0) {
      return head + "main: Running service-mode server pid 300";
    }
    if (i == 1) {
      return head + "Agent: AgentAppService: user 501: on console 1 CGS session ID 257";
    }
    // Viewers come and go between the service's other messages.
    std::string viewer = "viewer" + std::to_string((i - 2) / 4);
    // The padded name makes the connect and disconnect lines long, although they have no '%' to
    // pad at.
    viewer.resize(120, '.');
    viewer += " (from 192.0.2.7::5900)";
    // For i = 2 to 5, viewer0 connects, a filler line follows, viewer0 disconnects, and a second
    // filler line follows, so no viewer stays connected.
    switch ((i - 2) % 4) {
      case 0:
        return head + "Connections: connected: " + viewer;
      case 2:
        return head + "Connections: disconnected: " + viewer + " (closed)";
      default:
        return head + "SConn: Client needs protocol version 3.8 %";
    }
  });
}

// Connections are authenticated and closed again.
std::string jumpAccessLog(std::size_t bytes, std::size_t lineBytes) {
  return fill(bytes, lineBytes, [](int i) {
    const std::string id = "c" + std::to_string(i / 2);
    return i % 2 == 0 ? "2024-03-05 10:00:00 Authentication Succeeded: ConnectionID: " + id +
                            ", LocalUser: anna, RemoteIP: 192.0.2.7 %"
                      : "2024-03-05 10:30:00 Connection closed: ConnectionID: " + id + ", Duration: 1800 %";
  });
}

std::string jumpAgentLog(std::size_t bytes, std::size_t lineBytes) {
  const RemoteDateFormatter time("yyyy-MM-dd HH:mm:ss:SSS", berlin);
  return fill(bytes, lineBytes, [&](int i) {
    // All agent lines carry the same stamp, and the identifier changes every 100 lines.
    return berlinTime(time, 2) + " 412:7 INFO [rtc.dp_client c" + std::to_string(i / 100) + "] frame %";
  });
}

// The identifiers and owners match the log columns: 1000 runs as uid 0 and 2000 as the user.
// Jump's 412 and TeamViewer's 812 below likewise match their logs.
const std::vector<RemoteProcess> anyDeskProcesses = {
    {1000, 0, processStart, "/Applications/AnyDesk.app/Contents/MacOS/AnyDesk"},
    {2000, user, processStart, "/Applications/AnyDesk.app/Contents/MacOS/AnyDesk"}};
const std::vector<RemoteProcess> splashtopProcesses = {
    {1201, 0, processStart, std::string(SplashtopConnectionParser::daemonPath)},
    {1302, user, processStart, std::string(SplashtopConnectionParser::userApplicationPath)}};
const std::vector<RemoteProcess> realVNCProcesses = {
    {300, 0, processStart, std::string(RealVNCConnectionParser::servicePath)},
    {400, user, processStart, std::string(RealVNCConnectionParser::agentPath)}};
const std::vector<RemoteProcess> jumpProcesses = {
    {412, user, processStart, std::string(JumpConnectionParser::hostAgentPath)}};
const std::vector<RemoteProcess> teamViewerProcesses = {
    {812, user, processStart, std::string(TeamViewerConnectionParser::desktopServicePath)}};

// The events are one millisecond apart from at(1), all from process 812 under the TeamViewer
// subsystem, and each message differs by its index.
std::vector<VendorLogEvent> teamViewerEvents(std::size_t count) {
  std::vector<VendorLogEvent> events;
  for (std::size_t i = 0; i < count; ++i) {
    events.push_back(
        {at(1) + milliseconds(i), 812, 4521, std::string(TeamViewerConnectionParser::subsystem),
         "SessionManagerDesktop::heartbeat for the running service, nothing to report " + std::to_string(i)});
  }
  return events;
}

void report(benchmark::State& state, std::size_t bytes) {
  // The library turns bytes times iterations into bytes_per_second, and the N set here is what
  // Complexity fits against.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
  state.SetComplexityN(static_cast<std::int64_t>(bytes));
  state.counters["goal_MB/s"] = goalMegabytesPerSecond;
}

template <typename Parse>
void measure(benchmark::State& state, const std::string& log, RemoteSourceState expected, Parse parse) {
  for (auto _ : state) {
    const RemoteSourceState result = parse(log);
    if (result != expected) {
      state.SkipWithError("unexpected answer");
      break;
    }
    benchmark::DoNotOptimize(result);
  }
  report(state, log.size());
}

// The AnyDesk trace allows 50,000 lines: 8 MiB needs lines of at least 168 bytes.
void AnyDesk(benchmark::State& state) {
  // At 8 MiB, 200-byte lines make 41,943 lines, under the 50,000 limit.
  const std::string log = anyDeskLog(state.range(0), 200);
  measure(state, log, RemoteSourceState::unknown(), [](const std::string& text) {
    return AnyDeskConnectionParser::state(text, anyDeskProcesses, user, now, RemoteDeadline::never());
  });
}

// Splashtop and RealVNC allow 40,000 lines: 8 MiB needs lines of at least 210 bytes.
void Splashtop(benchmark::State& state) {
  // At 8 MiB, 220-byte lines make 38,130 lines, under the 40,000 limit.
  const std::string log = splashtopLog(state.range(0), 220);
  measure(state, log, RemoteSourceState::inactive(), [](const std::string& text) {
    return SplashtopConnectionParser::state(text, splashtopProcesses, user, now, berlin, std::nullopt,
                                            RemoteDeadline::never());
  });
}

void RealVNC(benchmark::State& state) {
  const std::string log = realVNCLog(state.range(0), 220);
  measure(state, log, RemoteSourceState::inactive(), [](const std::string& text) {
    return RealVNCConnectionParser::state(text, realVNCProcesses, user, now, std::nullopt,
                                          RemoteDeadline::never());
  });
}

void JumpAccessLog(benchmark::State& state) {
  const std::string log = jumpAccessLog(state.range(0), 128);
  measure(state, log, RemoteSourceState::inactive(), [](const std::string& text) {
    return JumpConnectionParser::state(text, {}, jumpProcesses, "anna", user, berlin);
  });
}

void JumpAgentLog(benchmark::State& state) {
  const std::string log = jumpAgentLog(state.range(0), 120);
  measure(state, log, RemoteSourceState::unknown(), [](const std::string& text) {
    // The access log is empty, so the whole size is one agent log, passed as a list of one.
    return JumpConnectionParser::state("", {text}, jumpProcesses, "anna", user, berlin);
  });
}

// TeamViewer's input is log entries, at most 20,000 per poll; the size counts their messages.
void TeamViewer(benchmark::State& state) {
  // The byte count is messages only, not the dates or identifiers, so MB/s here is not comparable
  // with the text parsers.
  const std::vector<VendorLogEvent> events = teamViewerEvents(state.range(0));
  std::size_t bytes = 0;
  for (const VendorLogEvent& event : events) {
    bytes += event.message.size();
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(TeamViewerConnectionParser::state(events, teamViewerProcesses, user, now, true,
                                                               std::nullopt, RemoteDeadline::never()));
  }
  report(state, bytes);
}

// An even i opens viewer index i and the next line sets that index to -1; for example i = 0 opens
// index 0 and i = 1 closes it.
void ScreenSharing(benchmark::State& state) {
  std::vector<ScreenSharingLogEvent> events;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    events.push_back({at(1), 321,
                      i % 2 == 0 ? "new TCP viewer index " + std::to_string(i) + " from 192.0.2.7"
                                 : "set gViewerConnections index " + std::to_string(i - 1) + " to -1"});
  }
  std::size_t bytes = 0;
  for (const auto& event : events) {
    bytes += event.message.size();
  }
  for (auto _ : state) {
    // A fresh parser each iteration keeps the viewers of an earlier pass out of this one, and its
    // construction is timed with the events.
    ScreenSharingConnectionParser parser("anna");
    for (const auto& event : events) {
      parser.consume(event);
    }
    benchmark::DoNotOptimize(parser.state());
  }
  report(state, bytes);
}

// One poll's parsing with quiet logs: a few hundred lines per vendor, as a host without connections
// writes them in a day.
void QuietSnapshot(benchmark::State& state) {
  // At 64 KiB, the 200- and 220-byte lines give about 300 lines per log, the day of quiet logs
  // described above.
  const std::string anyDesk = anyDeskLog(64 * 1024, 200);
  const std::string splashtop = splashtopLog(64 * 1024, 220);
  const std::string realVNC = realVNCLog(64 * 1024, 220);
  const std::string access = jumpAccessLog(64 * 1024, 120);
  const std::string agent = jumpAgentLog(64 * 1024, 120);
  const std::vector<VendorLogEvent> events = teamViewerEvents(300);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        JumpConnectionParser::state(access, {agent, agent}, jumpProcesses, "anna", user, berlin));
    benchmark::DoNotOptimize(
        AnyDeskConnectionParser::state(anyDesk, anyDeskProcesses, user, now, RemoteDeadline::never()));
    benchmark::DoNotOptimize(TeamViewerConnectionParser::state(events, teamViewerProcesses, user, now, true,
                                                               std::nullopt, RemoteDeadline::never()));
    benchmark::DoNotOptimize(SplashtopConnectionParser::state(splashtop, splashtopProcesses, user, now,
                                                              berlin, std::nullopt, RemoteDeadline::never()));
    benchmark::DoNotOptimize(RealVNCConnectionParser::state(realVNC, realVNCProcesses, user, now,
                                                            std::nullopt, RemoteDeadline::never()));
  }
  // Unlike the parser figures this reports no bytes, only the millisecond goal to read against CPU
  // time.
  state.counters["goal_ms"] = goalSnapshotMilliseconds;
}

// This is 64-bit because Range takes int64 arguments; the multiplier 2 between 1 and 8 MiB yields
// 1, 2, 4 and 8 MiB.
constexpr std::int64_t mebibyte = 1 << 20;

BENCHMARK(AnyDesk)
    ->RangeMultiplier(2)
    ->Range(mebibyte, 8 * mebibyte)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(Splashtop)
    ->RangeMultiplier(2)
    ->Range(mebibyte, 8 * mebibyte)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(RealVNC)
    ->RangeMultiplier(2)
    ->Range(mebibyte, 8 * mebibyte)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(JumpAccessLog)
    ->RangeMultiplier(2)
    ->Range(mebibyte, 8 * mebibyte)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(JumpAgentLog)
    ->RangeMultiplier(2)
    ->Range(mebibyte, 8 * mebibyte)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
// With a range that is not a power of two, the library runs 2500, 4096, 8192, 16384 and 20000
// events; only TeamViewer is fitted against N log N.
BENCHMARK(TeamViewer)
    ->RangeMultiplier(2)
    ->Range(2500, 20'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);
BENCHMARK(ScreenSharing)
    ->RangeMultiplier(2)
    ->Range(2500, 20'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
// Process CPU time counts every thread of this process, so work the parsers hand to other threads
// still counts against the 5 ms goal.
BENCHMARK(QuietSnapshot)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

// The generated main reads the library's own flags, such as --benchmark_filter, before running the
// benchmarks registered above.
BENCHMARK_MAIN();
