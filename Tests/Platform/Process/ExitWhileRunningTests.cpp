// An exit() while the program runs: with the guard there, it ends the process at once with the status it
// asked for and what was written flushed, before the teardowns registered with exit(), those registered
// after the guard too; on another thread, before those registered until the guard was made. Without the
// guard, exit() runs them. Each case runs in a child process of its own (a death test), whose end it is;
// each teardown ends the child with a status of its own, so that the status tells which ran first.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "Platform/Process/ExitWhileRunning.h"
#include "Tests/Support/DeathTestFolder.h"

namespace korvanite::platform {
namespace {

constexpr int kExitStatus = 4;
constexpr int kTeardownBefore = 9;
constexpr int kTeardownAfter = 8;

// Unbuffered and without locks, as a teardown may find the streams.
void say(const char* text) {
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, text, std::strlen(text));
}

struct Case {
  const char* what;
  bool guardThere;
  bool onAnotherThread;
  // Whether a teardown is registered after the guard was made.
  bool teardownAfter;
  int status;
  const char* said;
};

[[noreturn]] void exitAsTheCaseSays(const Case& test) {
  // Held in the stream's buffer until something flushes it.
  static char buffer[256];
  std::setvbuf(stderr, buffer, _IOFBF, sizeof(buffer));
  std::atexit([] {
    say("the teardown registered before the guard ran\n");
    ::_exit(kTeardownBefore);
  });
  std::optional<ExitWhileRunning> guard(std::in_place);
  if (test.teardownAfter) {
    std::atexit([] {
      say("the teardown registered after the guard ran\n");
      ::_exit(kTeardownAfter);
    });
  }
  if (!test.guardThere) {
    guard.reset();
  }
  std::fputs("the last line of the log\n", stderr);
  if (test.onAnotherThread) {
    std::thread([] { std::exit(kExitStatus); }).join();
  }
  std::exit(kExitStatus);
}

TEST(ExitWhileRunningDeathTest, AnExitEndsAtOnceWithItsStatusWhileTheGuardIsThere) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const testsupport::DeathTestFolder childFolders;
  const Case cases[] = {
      {"on the guard's thread", true, false, true, kExitStatus, "the last line of the log"},
      {"on another thread", true, true, false, kExitStatus, "the last line of the log"},
      {"on another thread, after a later teardown", true, true, true, kTeardownAfter,
       "the teardown registered after the guard ran"},
      {"without the guard", false, false, true, kTeardownAfter,
       "the teardown registered after the guard ran"},
      {"without the guard or a later teardown", false, false, false, kTeardownBefore,
       "the teardown registered before the guard ran"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    EXPECT_EXIT(exitAsTheCaseSays(test), ::testing::ExitedWithCode(test.status), test.said);
  }
}

}  // namespace
}  // namespace korvanite::platform
