// The bound on a process's teardown: a teardown that hangs ends at the deadline with the status the
// process was given, saying so and with what it had written still flushed; one that ends in time is left
// to end by itself; ending at once flushes and keeps the status too. A deadline armed later, from another
// thread while the main thread is held, ends the process the same way; a disarmed one can be armed again,
// and an armed one keeps its end. Each case runs in a child process of its own (a death test), whose end
// it is.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "Platform/Process/EndingDeadline.h"
#include "Tests/Support/DeathTestFolder.h"

namespace korvanite::platform {
namespace {

using namespace std::chrono_literals;

// Waits for something that never comes, as a toolkit's teardown stuck on its own thread does.
[[noreturn]] void hangForever() {
  std::mutex mutex;
  std::condition_variable never;
  std::unique_lock lock(mutex);
  while (true) {
    never.wait(lock);
  }
}

TEST(EndingDeadlineDeathTest, AHungTeardownEndsAtTheDeadlineWithItsStatusAndItsOutputFlushed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const testsupport::DeathTestFolder childFolders;
  struct Case {
    const char* what;
    int status;
  };
  for (const Case& test : {Case{"a clean quit", 0}, Case{"a failed start", 1}, Case{"another status", 3}}) {
    SCOPED_TRACE(test.what);
    EXPECT_EXIT(
        {
          // Held in the stream's buffer until something flushes it.
          static char buffer[256];
          std::setvbuf(stderr, buffer, _IOFBF, sizeof(buffer));
          std::fputs("the last line of the log\n", stderr);
          const EndingDeadline deadline(100ms, test.status);
          hangForever();
        },
        ::testing::ExitedWithCode(test.status),
        "the last line of the log\n.*teardown did not end within 100 ms; it ends now with status " +
            std::to_string(test.status));
  }
}

TEST(EndingDeadlineDeathTest, ADeadlineArmedFromAnotherThreadEndsAMainThreadThatIsHeld) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const testsupport::DeathTestFolder childFolders;
  EXPECT_EXIT(
      {
        EndingDeadline deadline;
        std::thread arming([&deadline] { deadline.arm(100ms, 3); });
        arming.join();
        hangForever();
      },
      ::testing::ExitedWithCode(3), "teardown did not end within 100 ms; it ends now with status 3");
}

TEST(EndingDeadlineDeathTest, ADisarmedDeadlineIsArmedAgainAndAnArmedOneKeepsItsEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const testsupport::DeathTestFolder childFolders;
  EXPECT_EXIT(
      {
        EndingDeadline deadline;
        // Refused after all: this one never ends the process.
        deadline.arm(10s, 3);
        deadline.disarm();
        deadline.arm(100ms, 4);
        // Neither later nor with another status.
        deadline.arm(30s, 5);
        hangForever();
      },
      ::testing::ExitedWithCode(4), "teardown did not end within 100 ms; it ends now with status 4");
}

TEST(EndingDeadlineDeathTest, ATeardownThatEndsInTimeEndsAsItWould) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const testsupport::DeathTestFolder childFolders;
  EXPECT_EXIT(
      {
        {
          // Disarmed when it goes: its thread has ended by the time this block is left.
          const EndingDeadline deadline(30s, 7);
        }
        std::fputs("ended by itself\n", stderr);
        std::exit(2);
      },
      ::testing::ExitedWithCode(2), "ended by itself");
}

TEST(EndingDeadlineDeathTest, EndingNowEndsAtOnceWithItsStatusAndItsOutputFlushed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const testsupport::DeathTestFolder childFolders;
  EXPECT_EXIT(
      {
        static char buffer[256];
        std::setvbuf(stderr, buffer, _IOFBF, sizeof(buffer));
        std::fputs("the last line of the log\n", stderr);
        EndingDeadline::endNow(5);
      },
      ::testing::ExitedWithCode(5), "the last line of the log");
}

#if defined(__SANITIZE_ADDRESS__)
// Memory no object holds any more: each block's address is overwritten by the next one's, so all but the
// last are unreachable.
void loseMemory() {
  for (int block = 0; block < 100; ++block) {
    char* volatile lost = new char[64];
    lost[0] = 1;
  }
}

// Ending without the teardown still checks for leaks where the build has the checker, unless the end comes
// in the middle of the run.
TEST(EndingDeadlineDeathTest, EndingNowStillReportsALeakUnlessTold) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const testsupport::DeathTestFolder childFolders;
  EXPECT_EXIT(
      {
        loseMemory();
        EndingDeadline::endNow(0);
      },
      [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; },
      "LeakSanitizer: detected memory leaks");
  EXPECT_EXIT(
      {
        loseMemory();
        std::fputs("not checked\n", stderr);
        EndingDeadline::endNow(0, EndingDeadline::LeakCheck::skipped);
      },
      ::testing::ExitedWithCode(0), "^not checked\n$");
}
#endif

}  // namespace
}  // namespace korvanite::platform
