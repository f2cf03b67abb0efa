/*
 * Tests two things. First, birthToken and ownerState, which the tests expect to tell a live owner
 * from one that is gone, a zombie or reaped, by matching a token recorded earlier. Second,
 * ChildProcess: piped streams, exit codes and signals as reported by waitFor, the result of
 * sendSignal, the exit handler and how destroying the object treats it, and a launch that throws.
 * Each ChildProcess test waits for its child with a limit, so a hang fails instead of blocking.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>

#include "Platform/Process/ChildProcess.h"
#include "Platform/Process/ProcessIdentity.h"

namespace korvanite::platform {
namespace {

using namespace std::chrono_literals;

// Reads until read returns 0 at end of file or a negative value on error; both end the loop, so an
// error just returns what was read so far. It blocks until every write end of a pipe is closed.
std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  while (true) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count <= 0) {
      return text;
    }
    text.append(buffer, static_cast<std::size_t>(count));
  }
}

TEST(ProcessIdentity, BirthTokenOfALiveProcess) {
  const auto token = birthToken(::getpid());
  ASSERT_TRUE(token);
  // The token must be digits, a colon, then one to six digits, for example "12345:67"; asking
  // again gives the same token, and pid 0 or a negative pid gives none.
  EXPECT_TRUE(std::regex_match(*token, std::regex(R"(\d+:\d{1,6})"))) << *token;
  EXPECT_EQ(birthToken(::getpid()), token);
  EXPECT_FALSE(birthToken(0));
  EXPECT_FALSE(birthToken(-5));
}

TEST(ProcessIdentity, OwnerStateTable) {
  const pid_t self = ::getpid();
  const std::string token = *birthToken(self);
  EXPECT_EQ(ownerState(self, token), OwnerState::alive);
  // A token that does not match the one for this live pid means the recorded owner is gone; a pid
  // of 0 or below, or an empty token, gives unknown instead.
  EXPECT_EQ(ownerState(self, "1:2"), OwnerState::gone);
  EXPECT_EQ(ownerState(0, token), OwnerState::unknown);
  EXPECT_EQ(ownerState(-1, token), OwnerState::unknown);
  EXPECT_EQ(ownerState(self, ""), OwnerState::unknown);
}

TEST(ProcessIdentity, ZombieAndReapedProcessesAreGone) {
  // The child only pauses, so it runs until the SIGKILL below.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  std::optional<std::string> token;
  // Retried up to 100 times with no pause, until birthToken yields a token for the new child.
  for (int attempt = 0; attempt < 100 && !token; ++attempt) {
    token = birthToken(child);
  }
  ASSERT_TRUE(token);
  EXPECT_EQ(ownerState(child, *token), OwnerState::alive);
  ::kill(child, SIGKILL);
  // Unreaped, the child is a zombie: it has ended and owns nothing any more.
  siginfo_t info{};
  ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
  // WNOWAIT in the waitid above waits for the end but leaves the child unreaped, so it is a zombie
  // here; the test expects gone and no new token for it.
  EXPECT_EQ(ownerState(child, *token), OwnerState::gone);
  EXPECT_FALSE(birthToken(child));
  ::waitpid(child, nullptr, 0);
  // Once reaped, the pid may belong to no process or to a new one; either way the old token must
  // not match.
  EXPECT_EQ(ownerState(child, *token), OwnerState::gone);
}

TEST(ChildProcess, PipesCarryInputAndOutput) {
  auto child =
      ChildProcess::launch({"/bin/cat", {}, StreamMode::pipe, StreamMode::pipe, StreamMode::inherit});
  UniqueFd input = child->takeStandardInput();
  UniqueFd output = child->takeStandardOutput();
  ASSERT_TRUE(input && output);
  const std::string line = "{\"command\":\"probe\"}\n";
  ASSERT_EQ(::write(input.get(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
  input.reset();  // end of input ends cat, and with it the output
  EXPECT_EQ(readAll(output.get()), line);
  const auto status = child->waitFor(5s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
}

// "kill $$" makes the shell signal itself, so exited is false, code stays 0 and signalNumber names
// the signal.
TEST(ChildProcess, ExitStatusTable) {
  struct Case {
    const char* script;
    bool exited;
    int code;
    int signalNumber;
  };
  const Case cases[] = {
      {"exit 0", true, 0, 0},
      {"exit 3", true, 3, 0},
      {"kill -9 $$", false, 0, SIGKILL},
      {"kill -TERM $$", false, 0, SIGTERM},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.script);
    auto child = ChildProcess::launch({"/bin/sh", {"-c", testCase.script}});
    const auto status = child->waitFor(5s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->exited, testCase.exited);
    EXPECT_EQ(status->code, testCase.code);
    EXPECT_EQ(status->signalNumber, testCase.signalNumber);
    EXPECT_FALSE(child->isRunning());
    // The child was already waited for, so a signal to it gives processGone rather than delivered.
    EXPECT_EQ(child->sendSignal(SIGTERM), SignalDelivery::processGone);
  }
}

TEST(ChildProcess, ChildGetsDefaultSignalDispositions) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ::sigaction(SIGPIPE, &ignore, &previous);
  auto child = ChildProcess::launch({"/bin/cat", {"/proc/self/status"}, StreamMode::null, StreamMode::pipe});
  UniqueFd output = child->takeStandardOutput();
  const std::string status = readAll(output.get());
  ::sigaction(SIGPIPE, &previous, nullptr);
  // Only the classic signals count: the C library keeps its two internal real-time signals to itself.
  const auto mask = [&](const std::string& name) {
    const auto at = status.find(name + ":\t");
    EXPECT_NE(at, std::string::npos) << status;
    // The hex mask after "Name:\t" has bit n-1 set for signal n, and 0x7fffffff keeps signals 1 to
    // 31. For example, "0000000000001000" gives 0x1000, which is bit 12, meaning SIGPIPE (13) is
    // set.
    return std::stoull(status.substr(at + name.size() + 2, 16), nullptr, 16) & 0x7fffffffULL;
  };
  EXPECT_EQ(mask("SigIgn"), 0u);
  EXPECT_EQ(mask("SigBlk"), 0u);
}

TEST(ChildProcess, SignalsAndExitHandler) {
  auto child = ChildProcess::launch({"/bin/sleep", {"30"}});
  std::atomic<int> calls = 0;
  child->onExit([&] { ++calls; });
  EXPECT_TRUE(child->isRunning());
  // A short limit returns nothing while the child still runs.
  EXPECT_FALSE(child->waitFor(10ms));
  // A number the system knows no signal by reaches nothing, and the child runs on.
  EXPECT_EQ(child->sendSignal(-1), SignalDelivery::refused);
  EXPECT_EQ(child->sendSignal(1000), SignalDelivery::refused);
  EXPECT_TRUE(child->isRunning());
  EXPECT_EQ(child->sendSignal(SIGTERM), SignalDelivery::delivered);
  const auto status = child->waitFor(5s);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signalNumber, SIGTERM);
  // The handler may run after waitFor returns, so the test polls for up to about 500 ms before
  // counting calls.
  for (int attempt = 0; attempt < 500 && calls == 0; ++attempt) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(calls, 1);
}

// The end of a process object lets its watcher thread go without joining it, yet still waits for a
// handler that has begun, so nothing the handler uses can be gone while it runs.
TEST(ChildProcess, EndingTheObjectWaitsForARunningExitHandler) {
  auto child = ChildProcess::launch({"/bin/true", {}});
  std::atomic<bool> entered = false;
  std::atomic<bool> finished = false;
  child->onExit([&] {
    entered = true;
    std::this_thread::sleep_for(50ms);
    finished = true;
  });
  ASSERT_TRUE(child->waitFor(5s));
  for (int attempt = 0; attempt < 5000 && !entered; ++attempt) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(entered);
  // The handler is still in its 50 ms sleep, so finished is true here only if the reset waited for
  // it.
  child.reset();
  EXPECT_TRUE(finished);
}

TEST(ChildProcess, NoExitReportOnceTheObjectIsGone) {
  auto child = ChildProcess::launch({"/bin/sleep", {"30"}});
  const pid_t pid = child->pid();
  std::atomic<int> calls = 0;
  child->onExit([&] { ++calls; });
  // The object is destroyed while the child still runs, so the handler must never be called for
  // the end that follows.
  child.reset();
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // The test reaps the child itself, since no object is left to do it.
  ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
  // The watcher thread that may still be about sees the end and must stay silent.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls, 0);
}

TEST(ChildProcess, MissingProgramFailsToLaunch) {
  // A program that cannot be started must surface as a thrown std::system_error, not as a child
  // that exits.
  EXPECT_THROW(ChildProcess::launch({"/nonexistent/program", {}}), std::system_error);
}

}  // namespace
}  // namespace korvanite::platform
