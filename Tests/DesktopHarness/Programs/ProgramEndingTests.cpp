// The desktop runs' verdict on how a program ended: status 0 and no sanitizer report, anything else a
// failure that shows the program's error output; and the end of every program a test started.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tests/DesktopHarness/Programs/ProgramEnding.h"
#include "Tests/DesktopHarness/Programs/StartedPrograms.h"
#include "Tests/Support/LoggedProcess.h"
#include "Tests/Support/ScopedFileSystem.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite::testsupport {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// A status of a program that ended by exit() with code: the form endedCleanly checks first for
// exited, then for code.
platform::ExitStatus exited(int code) {
  return {true, code, 0};
}

platform::ExitStatus killed(int signalNumber) {
  return {false, 0, signalNumber};
}

// The reports as the sanitizers write them (abridged), after a line of the program's own log.
const std::string kLog = "io.korvanite.Korvanite [windows] debug: Window painted: settings\n";
// Holds both "LeakSanitizer" and "AddressSanitizer"; sanitizerReport takes the earliest marker, so
// the report is the "==4657==ERROR: LeakSanitizer" line, not the SUMMARY line below it.
const std::string kLeak = kLog +
                          "=================================================================\n"
                          "==4657==ERROR: LeakSanitizer: detected memory leaks\n\n"
                          "Direct leak of 59984 byte(s) in 1312 object(s) allocated from:\n"
                          "SUMMARY: AddressSanitizer: 394708 byte(s) leaked in 5244 allocation(s).\n";
// No "ERROR:" here: the marker "LeakSanitizer" alone makes it a report.
const std::string kCheckerCrash = kLog + "==4657==LeakSanitizer has encountered a fatal error.\n";
const std::string kAddress = kLog + "==4657==ERROR: AddressSanitizer: heap-use-after-free on address 0x6\n";
// Only "runtime error:" names this one; the report still starts at the line's beginning, with the
// file and position, since sanitizerReport backs up to the newline before the marker.
const std::string kUndefined =
    kLog + "Sources/Korvanite/X.cpp:12:7: runtime error: signed integer overflow\n";
const std::string kThreads = kLog + "WARNING: ThreadSanitizer: data race (pid=4657)\n";

// endedCleanly checks the status before the output, so a report shows in the verdict only once the
// status is the expected one.
TEST(ProgramEndingTest, OnlyStatusZeroWithoutASanitizerReportIsClean) {
  struct Case {
    const char* name;
    std::optional<platform::ExitStatus> status;
    std::string output;
    int expectedCode;
    // The text the failure message must hold.
    const char* verdict;  // empty: clean
  };
  // "the leak checker's code" holds a leak report yet is judged by its status 23 alone; "0 where
  // another code is expected" shows that 0 fails too when 130 is expected.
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
    SCOPED_TRACE(c.name);
    const auto result = endedCleanly(c.status, c.output, c.expectedCode);
    // An empty verdict means the case must pass.
    if (std::string(c.verdict).empty()) {
      EXPECT_TRUE(result);
      continue;
    }
    // A case that should fail but passes has no message to check, so the test stops here.
    ASSERT_FALSE(result);
    EXPECT_THAT(result.message(), HasSubstr(c.verdict));
    // The whole error output, for the reader of the failure.
    EXPECT_THAT(result.message(), HasSubstr(c.output));
  }
}

TEST(ProgramEndingTest, TheReportIsTheLineThatStartsIt) {
  // The earliest marker wins: the ERROR line, though "AddressSanitizer" comes later in the SUMMARY
  // line.
  EXPECT_EQ(sanitizerReport(kLeak), "==4657==ERROR: LeakSanitizer: detected memory leaks");
  // A report on the output's only line, with no newline before or after it.
  EXPECT_EQ(sanitizerReport("==1==ERROR: AddressSanitizer: SEGV"), "==1==ERROR: AddressSanitizer: SEGV");
  EXPECT_FALSE(sanitizerReport(kLog));
  EXPECT_FALSE(sanitizerReport(""));
}

// Through a real program whose error output goes to its log, as the desktop runs start theirs.
TEST(ProgramEndingTest, SeesAReportInTheLogOfAProgramThatEndsWithZero) {
  TemporaryFolder folder;
  const auto run = [&](const std::string& log, const std::string& script) {
    // The program's error output goes to a log file, which is read only after it ended.
    auto child = launchWithErrorLog("/bin/sh", folder / log, {"-c", script});
    child->takeStandardInput().reset();
    const auto status = child->waitFor(30s);
    return endedCleanly(status, korvanite::testing::readFile(folder / log));
  };
  // A program that writes to its error output but reports nothing passes.
  EXPECT_TRUE(run("clean.log", "echo working >&2; exit 0"));
  const auto reported =
      run("reported.log", "echo '==7==ERROR: LeakSanitizer: detected memory leaks' >&2; exit 0");
  EXPECT_FALSE(reported);
  EXPECT_THAT(reported.message(), HasSubstr("LeakSanitizer"));
  const auto failed = run("failed.log", "echo 'cannot start' >&2; exit 1");
  EXPECT_FALSE(failed);
  EXPECT_THAT(failed.message(), HasSubstr("ended with status 1"));
  EXPECT_THAT(failed.message(), HasSubstr("cannot start"));
}

// Programs that end in every way the desktop runs meet, each writing its name into a file when asked to
// end: every one is asked, the last started first, and each is judged.
TEST(StartedProgramsTest, AsksEveryProgramToEndLastFirstAndReportsEachThatDidNotEndCleanly) {
  TemporaryFolder folder;
  StartedPrograms programs;
  const auto order = folder / "order";
  std::vector<std::shared_ptr<platform::ChildProcess>> processes;
  // onTerm: what the program does when asked to end, after writing its name (no single quotes).
  const auto start = [&](const std::string& name, const std::string& onTerm,
                         std::optional<int> expectedCode) {
    // The trap writes the name to the shared order file before running onTerm, so the file records
    // the order in which the programs were asked to end.
    const std::string script = "trap 'echo " + name + " >>\"" + order.string() + "\"; " + onTerm +
                               "' TERM; echo ready; while :; do sleep 0.05; done";
    std::shared_ptr<platform::ChildProcess> process =
        launchWithErrorLog("/bin/sh", folder / (name + ".log"), {"-c", script});
    process->takeStandardInput().reset();
    // Asked to end only once it listens.
    const platform::UniqueFd output = process->takeStandardOutput();
    char ready[6] = {};
    // "ready\n" is 6 bytes: once read, the trap is in place and a SIGTERM reaches it.
    EXPECT_EQ(::read(output.get(), ready, sizeof ready), 6) << name;
    programs.keep(process, name, folder / (name + ".log"), expectedCode);
    processes.push_back(process);
  };
  start("clean", "exit 0", 0);
  start("leaking", "echo \"==9==ERROR: LeakSanitizer: detected memory leaks\" >&2; exit 0", 0);
  start("failing", "echo \"cannot save\" >&2; exit 3", 0);
  start("interrupted", "exit 130", 0);
  // Makes exit 130 the clean ending for "interrupted", so it is not among the failures.
  programs.expectEndingWith(*processes.back(), 130);
  // With no expected code, exit 1 is no failure; a sanitizer report still is, as "reporting-tool"
  // shows.
  start("tool", "exit 1", std::nullopt);
  start("reporting-tool", "echo \"==9==ERROR: AddressSanitizer: SEGV\" >&2; exit 0", std::nullopt);

  const auto failures = programs.endAll(20s);

  // Failures come in the order the programs were asked to end, last started first: reporting-tool,
  // failing, leaking; clean, interrupted and tool pass.
  ASSERT_EQ(failures.size(), 3u) << ::testing::PrintToString(failures);
  EXPECT_THAT(failures[0], HasSubstr("reporting-tool reported: ==9==ERROR: AddressSanitizer: SEGV"));
  EXPECT_THAT(failures[1], HasSubstr("failing: ended with status 3"));
  EXPECT_THAT(failures[1], HasSubstr("cannot save"));
  EXPECT_THAT(failures[2], HasSubstr("leaking: ended with a sanitizer report"));
  // Every program was asked to end, each after the one started after it.
  EXPECT_EQ(korvanite::testing::readFile(order),
            "reporting-tool\ntool\ninterrupted\nfailing\nleaking\nclean\n");
  for (const auto& process : processes) {
    EXPECT_FALSE(process->isRunning());
  }
}

TEST(StartedProgramsTest, KillsAProgramThatDoesNotEndWithinTheWaitAndSaysSo) {
  TemporaryFolder folder;
  StartedPrograms programs;
  std::shared_ptr<platform::ChildProcess> process = launchWithErrorLog(
      "/bin/sh", folder / "stubborn.log", {"-c", "trap '' TERM; echo ready; while :; do sleep 0.05; done"});
  process->takeStandardInput().reset();
  const platform::UniqueFd output = process->takeStandardOutput();
  char ready[6] = {};
  ASSERT_EQ(::read(output.get(), ready, sizeof ready), 6);
  programs.keep(process, "stubborn", folder / "stubborn.log", 0);

  const auto failures = programs.endAll(300ms);

  ASSERT_EQ(failures.size(), 1u);
  // The message names the program, the wait in milliseconds and the signal it was asked with.
  EXPECT_THAT(failures[0], HasSubstr("stubborn (within 300 ms after SIGTERM): did not end"));
  // The hang names itself: where each of its threads waits.
  EXPECT_THAT(failures[0], HasSubstr("--- its threads:\n"));
  EXPECT_THAT(failures[0], HasSubstr("Thread 1"));
  // The program that ignored SIGTERM was still ended.
  EXPECT_FALSE(process->isRunning());
}

}  // namespace
}  // namespace korvanite::testsupport
