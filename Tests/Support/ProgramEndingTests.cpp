// The desktop runs' verdict on how a program ended: status 0 and no sanitizer report, anything else a
// failure that shows the program's error output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <string>

#include "Tests/Support/LoggedProcess.h"
#include "Tests/Support/ProgramEnding.h"
#include "Tests/Support/ScopedFileSystem.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite::testsupport {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// A process that ended on its own with the given exit code and no signal.
platform::ExitStatus exited(int code) {
  return {true, code, 0};
}

// A process that a signal ended; its code stays 0 and only the signal number is set.
platform::ExitStatus killed(int signalNumber) {
  return {false, 0, signalNumber};
}

// The reports as the sanitizers write them (abridged), after a line of the program's own log.
const std::string kLog = "io.korvanite.Korvanite [windows] debug: Window painted: settings\n";
// Used with status 0 and with 23 below. With 0, the report alone makes the verdict. With 23, the
// verdict names the status, and the whole output is still expected in the message.
const std::string kLeak = kLog +
                          "=================================================================\n"
                          "==4657==ERROR: LeakSanitizer: detected memory leaks\n\n"
                          "Direct leak of 59984 byte(s) in 1312 object(s) allocated from:\n"
                          "SUMMARY: AddressSanitizer: 394708 byte(s) leaked in 5244 allocation(s).\n";
// The leak checker's own fatal error has no "ERROR:" in it, yet it must still be seen as a report.
const std::string kCheckerCrash = kLog + "==4657==LeakSanitizer has encountered a fatal error.\n";
const std::string kAddress = kLog + "==4657==ERROR: AddressSanitizer: heap-use-after-free on address 0x6\n";
// Undefined-behaviour reports start with a source location and not with "==pid==", so the verdict
// quotes the line from that location.
const std::string kUndefined =
    kLog + "Sources/Korvanite/X.cpp:12:7: runtime error: signed integer overflow\n";
const std::string kThreads = kLog + "WARNING: ThreadSanitizer: data race (pid=4657)\n";

// Each case that is not clean is checked twice: its verdict and its whole output must both be in
// the failure message.
TEST(ProgramEndingTest, OnlyStatusZeroWithoutASanitizerReportIsClean) {
  struct Case {
    const char* name;
    std::optional<platform::ExitStatus> status;
    std::string output;
    int expectedCode;
    // The status taken as clean. The cases with 130 show that 0 then fails too.
    const char* verdict;  // empty: clean
  };
  const Case cases[] = {
      {"clean", exited(0), kLog, 0, ""},
      {"clean without output", exited(0), "", 0, ""},
      {"the expected other code", exited(130), kLog, 130, ""},
      {"status 1", exited(1), kLog, 0, "ended with status 1"},
      {"0 where another code is expected", exited(0), kLog, 130, "ended with status 0"},
      {"the leak checker's code", exited(23), kLeak, 0, "ended with status 23"},
      {"killed", killed(SIGKILL), kLog, 0, "was killed by signal 9"},
      {"still running", std::nullopt, kLog, 0, "did not end"},
      {"a leak report", exited(0), kLeak, 0, "==4657==ERROR: LeakSanitizer: detected memory leaks"},
      {"the leak checker crashed", exited(0), kCheckerCrash, 0, "LeakSanitizer has encountered"},
      {"an address report", exited(0), kAddress, 0, "AddressSanitizer: heap-use-after-free"},
      {"undefined behaviour", exited(0), kUndefined, 0, "X.cpp:12:7: runtime error: signed integer overflow"},
      {"a data race", exited(0), kThreads, 0, "WARNING: ThreadSanitizer: data race"},
      {"a report with the expected other code", exited(130), kLeak, 130, "ERROR: LeakSanitizer"},
  };
  for (const Case& c : cases) {
    // All cases share one test, so the trace names the case that failed.
    SCOPED_TRACE(c.name);
    const auto result = endedCleanly(c.status, c.output, c.expectedCode);
    if (std::string(c.verdict).empty()) {
      EXPECT_TRUE(result);
      continue;
    }
    // ASSERT keeps message() from being read on a clean result. It also ends the whole test, so
    // the cases after a failing one are not checked.
    ASSERT_FALSE(result);
    EXPECT_THAT(result.message(), HasSubstr(c.verdict));
    // The whole error output, for the reader of the failure.
    EXPECT_THAT(result.message(), HasSubstr(c.output));
  }
}

// The report is its first line alone; the program's own log lines before it are left out. A log
// with no report gives nothing, and so does empty output.
TEST(ProgramEndingTest, TheReportIsTheLineThatStartsIt) {
  EXPECT_EQ(sanitizerReport(kLeak), "==4657==ERROR: LeakSanitizer: detected memory leaks");
  EXPECT_EQ(sanitizerReport("==1==ERROR: AddressSanitizer: SEGV"), "==1==ERROR: AddressSanitizer: SEGV");
  EXPECT_FALSE(sanitizerReport(kLog));
  EXPECT_FALSE(sanitizerReport(""));
}

// Through a real program whose error output goes to its log, as the desktop runs start theirs.
TEST(ProgramEndingTest, SeesAReportInTheLogOfAProgramThatEndsWithZero) {
  // Holds one log file for each run.
  TemporaryFolder folder;
  const auto run = [&](const std::string& log, const std::string& script) {
    // The shell appends the script's standard error to the log, so the script's ">&2" lines land
    // in the file that endedCleanly reads.
    auto child = launchWithErrorLog("/bin/sh", folder / log, {"-c", script});
    // Closes the test's end of the child's standard input, so a program that reads it sees its
    // end.
    child->takeStandardInput().reset();
    // Waits at most 30 s; a status that never comes yields the "did not end" verdict.
    const auto status = child->waitFor(30s);
    return endedCleanly(status, korvanite::testing::readFile(folder / log));
  };
  // Error output that is no report does not spoil status 0.
  EXPECT_TRUE(run("clean.log", "echo working >&2; exit 0"));
  // Exits with 0, yet the report in the log makes the run fail.
  const auto reported =
      run("reported.log", "echo '==7==ERROR: LeakSanitizer: detected memory leaks' >&2; exit 0");
  EXPECT_FALSE(reported);
  EXPECT_THAT(reported.message(), HasSubstr("LeakSanitizer"));
  // The status and the log's text both reach the failure message.
  const auto failed = run("failed.log", "echo 'cannot start' >&2; exit 1");
  EXPECT_FALSE(failed);
  EXPECT_THAT(failed.message(), HasSubstr("ended with status 1"));
  EXPECT_THAT(failed.message(), HasSubstr("cannot start"));
}

}  // namespace
}  // namespace korvanite::testsupport
