// The guard on quit signals: a signal the main thread takes up in time, or that comes while a quit path
// runs, is left to it; one that waits past the limit ends the process as a kill by that signal would.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>

#include "Platform/Process/QuitSignalGuard.h"
#include "Platform/Process/SignalPipe.h"

namespace korvanite::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the guard's thread reported, waited for on the test's thread.
struct Reports {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<QuitSignalGuard::Outcome> outcome;
  int expiredSignal = 0;
  Clock::time_point expiredAt;

  QuitSignalGuard::Outcome awaitOutcome() {
    std::unique_lock lock(mutex);
    // Far beyond every limit below: a guard that never settles fails here instead of hanging.
    EXPECT_TRUE(changed.wait_for(lock, 20s, [this] { return outcome.has_value(); }));
    return outcome.value_or(QuitSignalGuard::Outcome::taken);
  }
};

TEST(QuitSignalGuard, LeavesASignalToTheMainThreadOrAQuitPathAndEndsOnlyPastTheLimit) {
  enum class MainThread { takesItAtOnce, isHeld, runsAQuitPath };
  struct Case {
    const char* name;
    MainThread mainThread;
    std::chrono::milliseconds limit;
    QuitSignalGuard::Outcome outcome;
  };
  // A signal left to the main thread gets a limit no run reaches, so that only an outcome that comes
  // without the limit passing counts.
  const Case cases[] = {
      {"taken at once", MainThread::takesItAtOnce, 60s, QuitSignalGuard::Outcome::taken},
      {"held main thread", MainThread::isHeld, 150ms, QuitSignalGuard::Outcome::expired},
      {"quit path running", MainThread::runsAQuitPath, 60s, QuitSignalGuard::Outcome::taken},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    SignalPipe pipe({SIGUSR1});
    Reports reports;
    QuitSignalGuard guard(
        pipe, testCase.limit,
        [&](int number) {
          const std::lock_guard lock(reports.mutex);
          reports.expiredSignal = number;
          reports.expiredAt = Clock::now();
        },
        [&](QuitSignalGuard::Outcome outcome) {
          const std::lock_guard lock(reports.mutex);
          reports.outcome = outcome;
          reports.changed.notify_all();
        });
    if (testCase.mainThread == MainThread::runsAQuitPath) {
      guard.setQuitPathRunning(true);
    }
    const Clock::time_point raised = Clock::now();
    ASSERT_EQ(::raise(SIGUSR1), 0);
    if (testCase.mainThread == MainThread::takesItAtOnce) {
      const std::uint64_t seen = SignalPipe::arrivals();
      EXPECT_EQ(pipe.takeLastSignal(), SIGUSR1);
      guard.taken(seen);
    }
    EXPECT_EQ(reports.awaitOutcome(), testCase.outcome);
    const std::lock_guard lock(reports.mutex);
    if (testCase.outcome == QuitSignalGuard::Outcome::expired) {
      EXPECT_EQ(reports.expiredSignal, SIGUSR1);
      EXPECT_GE(reports.expiredAt - raised, testCase.limit) << "never before the limit";
    } else {
      EXPECT_EQ(reports.expiredSignal, 0);
    }
  }
}

TEST(QuitSignalGuard, ASignalTakenLateIsNotTheNextOnesExcuse) {
  SignalPipe pipe({SIGUSR1});
  Reports reports;
  QuitSignalGuard guard(
      pipe, 150ms, [](int) {},
      [&](QuitSignalGuard::Outcome outcome) {
        const std::lock_guard lock(reports.mutex);
        reports.outcome = outcome;
        reports.changed.notify_all();
      });
  ASSERT_EQ(::raise(SIGUSR1), 0);
  const std::uint64_t firstSeen = SignalPipe::arrivals();
  EXPECT_EQ(pipe.takeLastSignal(), SIGUSR1);
  guard.taken(firstSeen);
  EXPECT_EQ(reports.awaitOutcome(), QuitSignalGuard::Outcome::taken);
  {
    const std::lock_guard lock(reports.mutex);
    reports.outcome.reset();
  }
  // The second signal is never taken: the first one's taking does not cover it.
  ASSERT_EQ(::raise(SIGUSR1), 0);
  EXPECT_EQ(reports.awaitOutcome(), QuitSignalGuard::Outcome::expired);
}

TEST(QuitSignalGuardDeathTest, AHeldMainThreadEndsAsAKillByTheSignalWouldAfterItsLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SignalPipe pipe({SIGTERM});
        QuitSignalGuard guard(pipe, 100ms, [](int number) {
          std::fprintf(stderr, "not taken: %d\n", number);
          QuitSignalGuard::endAsSignalled(number);
        });
        ::raise(SIGTERM);
        // The main thread never takes it up.
        for (;;) {
          ::pause();
        }
      },
      ::testing::KilledBySignal(SIGTERM), "not taken: 15");
}

}  // namespace
}  // namespace korvanite::platform
