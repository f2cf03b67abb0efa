/*
 * Exercises HostTransport against the fake helper. Each test writes a small shell script that
 * execs the helper with one behaviour, then checks the replies or failure texts it gets.
 * HostTransportTest owns a serial queue and routes every transport call through queue_->sync,
 * because the transport must be called on its queue; the death test shows that calls from
 * elsewhere end the program. The exit callback counts notices under a mutex so tests can wait for
 * exactly one. CensusTest drives the one-shot probeDisplays and checks afterwards, by birth token,
 * that each launched helper is gone, and the last tests check where the helper path is derived.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>

#include "Platform/Json/StrictJson.h"
#include "Platform/Process/ChildProcess.h"
#include "Platform/Process/ProcessIdentity.h"
#include "Sources/DisplayCore/Journal/RecoveryError.h"
#include "Sources/DisplayCore/Protocol/TandrelProtocolError.h"
#include "Sources/DisplayCore/Transport/HostTransport.h"
#include "Tests/Support/DeathTestFolder.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Seconds = HostTransport::Seconds;
using Clock = std::chrono::steady_clock;

// Returned by failureOf when the action returns without throwing.
const std::string noFailure = "<no failure>";

// What an operation failed with, in words a test can compare: a HostError's message, a RecoveryError's
// description, or the kind of any other error.
std::string failureOf(const std::function<void()>& action) {
  // Only the listed exception types are caught; any other escapes and fails the test.
  try {
    action();
  } catch (const HostError& error) {
    return error.message();
  } catch (const RecoveryError& error) {
    return error.what();
  } catch (const TandrelProtocolError& error) {
    return error.what();
  } catch (const platform::json::DecodingError&) {
    return "DecodingError";
  } catch (const std::system_error&) {
    return "system_error";
  }
  return noFailure;
}

// Each command gets a random request ID so replies to different exchanges can be told apart.
TandrelCommand command(TandrelCommand::Operation operation = TandrelCommand::Operation::reconcile) {
  TandrelCommand result;
  result.requestID = platform::UUID::random();
  result.operation = operation;
  return result;
}

// A command far larger than a pipe holds (about 200 KB).
TandrelCommand largeCommand() {
  // Far larger than a pipe holds, so writing it blocks against a helper that never reads.
  TandrelCommand result = command();
  DisplayCensus census;
  for (std::uint32_t display = 1; display <= 2500; ++display) {
    census[display] = {{"serial", display}, {"vendor", 19286}, {"product", 2}, {"x", 0}, {"y", 0},
                       {"mirror", 0},       {"main", 0}};
  }
  result.observedDisplays = census;
  return result;
}

// Helper programs are small scripts that run the fake helper with one behaviour; exec keeps the
// process, so its number and birth token are those the transport sees.
fs::path scriptedHelper(const testsupport::TemporaryFolder& folder, const std::string& behaviour) {
  // The quoted "$@" keeps each argument the transport passes separate after the behaviour word.
  const fs::path script =
      folder.write("helper-" + behaviour, "#!/bin/sh\nexec '" KRV_FAKE_HELPER "' " + behaviour + " \"$@\"\n");
  ::chmod(script.c_str(), 0755);
  return script;
}

// Whether the process ignores the signal, from its /proc status ("SigIgn:" and a mask in hexadecimal).
bool ignoresSignal(pid_t pid, int signalNumber) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigIgn:", 0) == 0) {
      // substr(7) skips "SigIgn:", and stoull skips the whitespace before the hex digits. Signal n
      // is bit n−1, so SIGTERM (15) is bit 14, set in a mask of 0x4000.
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      return (mask >> (signalNumber - 1) & 1) != 0;
    }
  }
  // With no SigIgn line, for example once the process has gone, the answer is false.
  return false;
}

class HostTransportTest : public ::testing::Test {
 protected:
  // Kills a helper that is still running so a stalling behaviour does not outlive the test; any
  // failure while waiting is ignored.
  ~HostTransportTest() override {
    queue_->sync([&] {
      if (transport_ && transport_->isRunning()) {
        ::kill(transport_->processIdentifier(), SIGKILL);  // unreaped, so the number is still its own
        (void)failureOf([&] { transport_->waitForExit(2s); });
      }
      transport_.reset();
    });
  }

  // The script is written on the test thread and the transport is built on the queue. The exit
  // callback counts notices and wakes waitForExitNotice.
  void start(const std::string& behaviour, bool testFixturesOnly = false) {
    const fs::path helper = scriptedHelper(folder_, behaviour);
    queue_->sync([&] {
      transport_ = std::make_unique<HostTransport>(helper, testFixturesOnly, queue_, [this] {
        const std::lock_guard lock(mutex_);
        ++exits_;
        exited_.notify_all();
      });
    });
  }

  TandrelReply exchange(const TandrelCommand& sent, Seconds timeout) {
    return queue_->sync([&] { return transport_->exchange(sent, timeout); });
  }

  std::string exchangeFailure(const TandrelCommand& sent, Seconds timeout) {
    return queue_->sync([&] { return failureOf([&] { transport_->exchange(sent, timeout); }); });
  }

  std::string onQueue(const std::function<void()>& action) {
    return queue_->sync([&] { return failureOf(action); });
  }

  // Waits at most 5 s and returns false if no exit notice came.
  bool waitForExitNotice() {
    std::unique_lock lock(mutex_);
    return exited_.wait_for(lock, 5s, [&] { return exits_ > 0; });
  }

  int exits() {
    const std::lock_guard lock(mutex_);
    return exits_;
  }

  pid_t helperPid() const { return transport_->processIdentifier(); }

  // Declared first so it is destroyed last; the destructor body still runs work on it.
  std::shared_ptr<platform::SerialQueue> queue_ =
      std::make_shared<platform::SerialQueue>(KRV_APP_IDENTIFIER ".backend");
  testsupport::TemporaryFolder folder_;
  std::unique_ptr<HostTransport> transport_;
  std::mutex mutex_;
  std::condition_variable exited_;
  int exits_ = 0;
};

// The helper puts a foreign-ID reply first every time; a second round shows the dropped reply does
// not linger.
TEST_F(HostTransportTest, RepliesToOtherRequestsAreDroppedAndTheRightOneReturned) {
  start("other-then-answer");
  for (int round = 0; round < 2; ++round) {
    const TandrelCommand sent = command();
    const TandrelReply reply = exchange(sent, 5s);
    EXPECT_EQ(reply.requestID, sent.requestID);
    EXPECT_EQ(reply.error, "right");
  }
}

// The first reply arrives after its 50 ms limit and must be skipped by the second exchange.
TEST_F(HostTransportTest, ALateReplyAfterATimeLimitIsDroppedByTheNextExchange) {
  start("slow");
  EXPECT_EQ(exchangeFailure(command(), 50ms), HostError::noResponse().message());
  const TandrelCommand second = command();
  const TandrelReply reply = exchange(second, 5s);
  EXPECT_EQ(reply.requestID, second.requestID);
}

TEST_F(HostTransportTest, AReplyLimitIsNeverReachedEarly) {
  start("slow");  // answers each command after 200 ms
  // The 70.5 ms and 100.9 ms limits fall between whole milliseconds, catching a wait that rounds
  // down. Every limit is below the helper's 200 ms delay.
  for (const Seconds limit : {Seconds(50ms), Seconds(0.0705), Seconds(0.1009)}) {
    SCOPED_TRACE(limit.count());
    const auto started = Clock::now();
    EXPECT_EQ(exchangeFailure(command(), limit), HostError::noResponse().message());
    EXPECT_GE(Clock::now() - started, limit);
  }
}

TEST_F(HostTransportTest, RepliesThatBreakTheProtocol) {
  struct Case {
    const char* behaviour;
    Seconds timeout;
    std::string failure;
  };
  // A reply without a request ID never matches, so only the limit ends that wait.
  const Case cases[] = {
      {"no-request-id", 300ms, HostError::noResponse().message()},
      {"version3", 5s, TandrelProtocolError::invalidCommand().what()},
      {"exit-on-command", 5s, HostError::ended().message()},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.behaviour);
    start(testCase.behaviour);
    const auto started = Clock::now();
    EXPECT_EQ(exchangeFailure(command(), testCase.timeout), testCase.failure);
    // An output that hangs up is its end, reported at once rather than after the limit.
    EXPECT_LT(Clock::now() - started, 3s);
    // Releases the previous helper's pipes before start replaces the transport.
    onQueue([&] { transport_->closeHandles(); });
  }
}

TEST_F(HostTransportTest, AnUndecodableLineIsReportedOnceAndConsumed) {
  start("garbage-first");
  // The garbage line fails this exchange only; the second exchange gets its own reply, so the bad
  // line was consumed.
  EXPECT_EQ(exchangeFailure(command(), 5s), "DecodingError");
  const TandrelCommand second = command();
  EXPECT_EQ(exchange(second, 5s).requestID, second.requestID);
}

TEST_F(HostTransportTest, OutputWithoutLineFeedUpToTheLimitClosesTheTransport) {
  start("flood");
  // 64 KiB without a line feed reaches the output limit, and afterwards the transport refuses
  // every exchange.
  EXPECT_EQ(exchangeFailure(command(), 5s), HostError::responseInvalid().message());
  EXPECT_EQ(exchangeFailure(command(), 5s), HostError::notRunning().message());
  // With its input closed the helper reads end of input and ends.
  EXPECT_TRUE(waitForExitNotice());
}

TEST_F(HostTransportTest, ExchangeWithAnEndedHelperFailsWithoutWriting) {
  start("exit-now");
  // Waiting for the notice first ensures the transport already knows the helper has ended.
  ASSERT_TRUE(waitForExitNotice());
  // Writing to the gone reader would fail with the send text instead.
  EXPECT_EQ(exchangeFailure(command(), 5s), HostError::notRunning().message());
}

TEST_F(HostTransportTest, AHelperThatStoppedReadingGivesTheWriteErrorNotASignal) {
  start("close-input");
  const fs::path input = "/proc/" + std::to_string(helperPid()) + "/fd/0";
  // Polls for up to about 2 s (200 × 10 ms) until the helper's input descriptor is gone.
  for (int attempt = 0; attempt < 200 && fs::exists(input); ++attempt) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(fs::exists(input));
  // The test process keeps the default broken-pipe disposition: a signal would end it here.
  ASSERT_EQ(::signal(SIGPIPE, SIG_DFL), SIG_DFL);
  EXPECT_EQ(exchangeFailure(command(), 5s), HostError::sendFailed().message());
  // Nothing was written, so the input stays open and the same error comes again.
  EXPECT_EQ(exchangeFailure(command(), 5s), HostError::sendFailed().message());
}

TEST_F(HostTransportTest, AHalfWrittenCommandClosesTheInputForGood) {
  start("stall");
  // The limit also covers encoding the command, which takes seconds in an instrumented build on a busy
  // machine; it is measured here so that the write has surely begun when the limit is reached.
  const TandrelCommand large = largeCommand();
  const auto encodingStarted = Clock::now();
  (void)platform::json::encodeText(large);
  const auto encoding = Clock::now() - encodingStarted;
  // The limit is 300 ms plus three times the measured encoding time, so it expires while the
  // blocked write is under way.
  EXPECT_EQ(exchangeFailure(large, 300ms + 3 * encoding), HostError::noResponse().message());
  EXPECT_EQ(exchangeFailure(command(), 5s), HostError::notRunning().message());
}

TEST_F(HostTransportTest, WaitForExitWithoutTimeOnARunningHelperKeepsTheConnection) {
  start("answer");
  // A zero wait only checks; the stillExiting failure leaves the connection usable.
  EXPECT_EQ(onQueue([&] { transport_->waitForExit(0s); }), HostError::stillExiting().message());
  const TandrelCommand sent = command();
  EXPECT_EQ(exchange(sent, 5s).requestID, sent.requestID);
}

TEST_F(HostTransportTest, AnEndedHelperIsWaitedForAndReportedOnce) {
  for (const bool testFixturesOnly : {false, true}) {
    SCOPED_TRACE(testFixturesOnly);
    // Reset for each round because every round starts a new transport.
    exits_ = 0;
    start("answer", testFixturesOnly);
    const TandrelReply reply = exchange(command(TandrelCommand::Operation::stop), 5s);
    // The answer helper echoes its arguments, so this shows whether --test-fixtures was passed.
    EXPECT_EQ(reply.error, testFixturesOnly ? "--test-fixtures" : "");
    ASSERT_TRUE(waitForExitNotice());
    EXPECT_EQ(onQueue([&] { transport_->waitForExit(0s); }), noFailure);
    EXPECT_EQ(exchangeFailure(command(), 5s), HostError::notRunning().message());
    EXPECT_EQ(onQueue([&] { transport_->waitForExit(2s); }), noFailure);
    // The pause gives a duplicate exit notice time to show up before the count is checked.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(exits(), 1);
    onQueue([&] { transport_.reset(); });
  }
}

TEST_F(HostTransportTest, TerminationRefusesAnIdentityItCannotProve) {
  start("stall");
  const std::string helperToken = *platform::birthToken(helperPid());
  const RecoveryProcessIdentity identities[] = {
      {.pid = ::getpid(), .birthToken = *platform::birthToken(::getpid())},  // another, living process
      {.pid = helperPid(), .birthToken = "1:2"},                             // a number taken over
      {.pid = helperPid(), .birthToken = ""},                                // cannot tell
  };
  for (const auto& identity : identities) {
    SCOPED_TRACE(identity.pid);
    EXPECT_EQ(onQueue([&] { transport_->terminateOwnedProcess(identity); }),
              RecoveryError::description(RecoveryError::Case::unsafeIdentity));
  }
  // No signal reached the helper: SIGTERM would have ended it.
  EXPECT_EQ(onQueue([&] { transport_->waitForExit(200ms); }), HostError::stillExiting().message());
  // Compared with the token read before the attempts, this shows the same helper process is still
  // alive.
  EXPECT_EQ(platform::ownerState(helperPid(), helperToken), platform::OwnerState::alive);
}

TEST_F(HostTransportTest, TerminationEndsTheProvenHelper) {
  for (const bool ignoresTerm : {false, true}) {
    SCOPED_TRACE(ignoresTerm);
    exits_ = 0;
    start(ignoresTerm ? "stall-ignoring-term" : "stall");
    // Polls only in the ignoring variant, until the ignore mask shows up in /proc.
    for (int attempt = 0; attempt < 200 && ignoresTerm && !ignoresSignal(helperPid(), SIGTERM); ++attempt) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(ignoresSignal(helperPid(), SIGTERM), ignoresTerm);
    const RecoveryProcessIdentity identity{.pid = helperPid(),
                                           .birthToken = *platform::birthToken(helperPid())};
    const auto started = Clock::now();
    EXPECT_EQ(onQueue([&] { transport_->terminateOwnedProcess(identity); }), noFailure);
    // SIGKILL follows only after a second of waiting for SIGTERM to work.
    EXPECT_EQ(Clock::now() - started >= 1s, ignoresTerm);
    // The birth token proves that the process that ended is the one that was started, not a
    // process that reused its number.
    EXPECT_EQ(platform::ownerState(identity.pid, identity.birthToken), platform::OwnerState::gone);
    EXPECT_EQ(exchangeFailure(command(), 1s), HostError::notRunning().message());
    ASSERT_TRUE(waitForExitNotice());
    EXPECT_EQ(exits(), 1);
    onQueue([&] { transport_.reset(); });
  }
}

TEST_F(HostTransportTest, AHelperThatCannotBeStartedGivesTheLaunchError) {
  queue_->sync([&] {
    // The launch fails in the constructor with a system_error, and no exit callback is given.
    EXPECT_EQ(failureOf([&] { HostTransport(folder_ / "missing", false, queue_, {}); }), "system_error");
  });
}

using HostTransportDeathTest = HostTransportTest;

TEST_F(HostTransportDeathTest, CallsOffTheQueueStopThePrograms) {
  // The threadsafe style re-runs the test binary for each death check.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const testsupport::DeathTestFolder childFolders;
  start("answer");
  // Both calls run on the test thread, not on the transport's queue.
  EXPECT_DEATH(transport_->closeHandles(), "off the transport's queue");
  EXPECT_DEATH(HostTransport(scriptedHelper(folder_, "answer"), false, queue_, {}),
               "off the transport's queue");
}

class CensusTest : public ::testing::Test {
 protected:
  // Runs a census with the given behaviour and checks that its helper did not outlive it.
  std::string failureOfCensus(const std::string& behaviour, Seconds timeout, DisplayCensus* census = nullptr,
                              bool physicalSize = false) {
    // The launch callback fills these in so the helper can be checked after the census returns.
    pid_t pid = 0;
    std::string token;
    const std::string failure = failureOf([&] {
      const DisplayCensus result = HostTransport::probeDisplays(
          scriptedHelper(folder_, behaviour), timeout, physicalSize, [&](pid_t launched) {
            pid = launched;
            // Read right after launch, while the helper still lives; an empty token skips the
            // check below.
            token = platform::birthToken(launched).value_or("");
          });
      if (census != nullptr) {
        *census = result;
      }
    });
    // Every census case must launch a helper.
    EXPECT_GT(pid, 0);
    if (!token.empty()) {
      EXPECT_EQ(platform::ownerState(pid, token), platform::OwnerState::gone)
          << "the census helper outlived the census";
    }
    return failure;
  }

  testsupport::TemporaryFolder folder_;
};

TEST_F(CensusTest, OutcomesOfACensusRun) {
  struct Case {
    const char* behaviour;
    std::string failure;
  };
  const Case cases[] = {
      {"probe-exit1", HostError::probeFailed().message()},
      {"probe-signal", HostError::probeFailed().message()},
      {"probe-flood", HostError::probeOutputInvalid().message()},
      {"probe-odd", "DecodingError"},
      {"probe-empty", noFailure},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.behaviour);
    // Pre-filled so an empty result proves the census was overwritten. probe-signal writes a valid
    // "[]" and still fails because it ended by a signal.
    DisplayCensus census{{1, {}}};
    EXPECT_EQ(failureOfCensus(testCase.behaviour, 5s, &census), testCase.failure);
    if (testCase.failure == noFailure) {
      EXPECT_TRUE(census.empty());
    }
  }
}

TEST_F(CensusTest, ACensusIsReadWithItsArguments) {
  DisplayCensus census;
  ASSERT_EQ(failureOfCensus("probe-fixture", 5s, &census), noFailure);
  const std::map<std::string, std::int64_t> fixture{
      {"serial", 7}, {"vendor", 19286}, {"product", 2}, {"x", 0}, {"y", 0}, {"mirror", 0}, {"main", 1}};
  EXPECT_EQ(census, (DisplayCensus{{5, fixture}}));

  // widthMicrometers appears only if the helper received --physical-size, so this shows the flag
  // was passed.
  ASSERT_EQ(failureOfCensus("probe-fixture", 5s, &census, true), noFailure);
  EXPECT_EQ(census.at(5).at("widthMicrometers"), 196000);
}

TEST_F(CensusTest, ACensusThatNeverEndsIsKilledAfterItsLimit) {
  // A limit between two whole milliseconds shows a wait that gives up a fraction early.
  for (const Seconds limit : {Seconds(300ms), Seconds(0.2505)}) {
    SCOPED_TRACE(limit.count());
    const auto started = Clock::now();
    EXPECT_EQ(failureOfCensus("probe-hang", limit), HostError::probeTimedOut().message());
    const auto elapsed = Clock::now() - started;
    EXPECT_GE(elapsed, limit);
    // An elapsed time under 2 s shows the hanging helper is killed soon after the limit.
    EXPECT_LT(elapsed, 2s);
  }
}

TEST_F(CensusTest, AMissingCensusHelperGivesTheLaunchError) {
  bool launched = false;
  EXPECT_EQ(failureOf([&] {
              HostTransport::probeDisplays(folder_ / "missing", 1s, false, [&](pid_t) { launched = true; });
            }),
            "system_error");
  // The launch callback never runs when the program cannot be started.
  EXPECT_FALSE(launched);
}

// Runs a copy of the fake helper at programFile and returns where it would look for its helper.
std::string helperURLSeenBy(const fs::path& programFile) {
  // Standard input is discarded and standard output is piped, then read to end of file before the
  // wait.
  auto child = platform::ChildProcess::launch(
      {programFile.string(), {"print-helper-url"}, platform::StreamMode::null, platform::StreamMode::pipe});
  const platform::UniqueFd output = child->takeStandardOutput();
  std::string text;
  char buffer[4096];
  ssize_t count = 0;
  while ((count = ::read(output.get(), buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(count));
  }
  child->waitFor(5s);
  return text;
}

TEST(DefaultHelperURL, TheHelperLiesBesideTheRunningProgram) {
  const testsupport::TemporaryFolder folder;
  // Inside a .app/Contents/MacOS layout the helper is expected under Contents/Helpers; for a bare
  // build it sits in the same folder.
  const fs::path bundled = folder.makeFolder("Korvanite.app/Contents/MacOS") / "Korvanite";
  const fs::path bare = folder.makeFolder("build") / "Korvanite";
  fs::copy_file(KRV_FAKE_HELPER, bundled);
  fs::copy_file(KRV_FAKE_HELPER, bare);
  // Started through a link elsewhere, the program still finds the helper beside its own file.
  const fs::path link = folder.makeFolder("elsewhere") / "Korvanite";
  // The link's target folder, not the link's own folder, decides where the helper is.
  fs::create_symlink(bare, link);

  EXPECT_EQ(helperURLSeenBy(bundled), (folder / "Korvanite.app/Contents/Helpers/Tandrel").string());
  EXPECT_EQ(helperURLSeenBy(bare), (folder / "build/Tandrel").string());
  EXPECT_EQ(helperURLSeenBy(link), (folder / "build/Tandrel").string());
}

TEST(DefaultHelperURL, RuleForAProgramFile) {
  const struct {
    const char* program;
    const char* helper;
  } cases[] = {
      {"/Applications/Korvanite.app/Contents/MacOS/Korvanite",
       "/Applications/Korvanite.app/Contents/Helpers/Tandrel"},
      {"/home/dev/korvanite/build/bin/Korvanite", "/home/dev/korvanite/build/bin/Tandrel"},
      {"/opt/Korvanite.appdata/Contents/MacOS/Korvanite", "/opt/Korvanite.appdata/Contents/MacOS/Tandrel"},
  };
  // A folder merely starting with ".app", such as ".appdata", is not taken as a bundle, so the
  // helper stays beside the program.
  for (const auto& testCase : cases) {
    EXPECT_EQ(HostTransport::helperURLBeside(testCase.program), fs::path(testCase.helper))
        << testCase.program;
  }
}

}  // namespace
}  // namespace korvanite
