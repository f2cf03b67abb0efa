// Signals taken up through the self-pipe: which signal arrived last, what a burst leaves behind, and
// that the handler neither blocks nor changes errno for the code it interrupted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <vector>

#include "Platform/Process/SignalPipe.h"

namespace korvanite::platform {
namespace {

// poll with a timeout of 0 checks without waiting; it gives true only when the descriptor has data
// to read.
bool readable(int descriptor) {
  pollfd waiting{descriptor, POLLIN, 0};
  return ::poll(&waiting, 1, 0) == 1 && (waiting.revents & POLLIN) != 0;
}

// A null new action leaves the disposition unchanged and only reads it into current.
struct sigaction dispositionOf(int number) {
  struct sigaction current {};
  ::sigaction(number, nullptr, &current);
  return current;
}

TEST(SignalPipe, TakesTheLastSignalThatArrived) {
  SignalPipe pipe({SIGUSR1, SIGUSR2});
  EXPECT_FALSE(readable(pipe.readDescriptor()));
  // 0 means no signal arrived since the last take.
  EXPECT_EQ(pipe.takeLastSignal(), 0) << "nothing arrived";

  struct Case {
    const char* name;
    std::vector<int> raised;
    int last;
  };
  const Case cases[] = {
      {"one signal", {SIGUSR1}, SIGUSR1},
      {"the later of two", {SIGUSR1, SIGUSR2}, SIGUSR2},
      {"a repeated one", {SIGUSR2, SIGUSR1, SIGUSR1}, SIGUSR1},
  };
  // Each case starts from an empty pipe, since the case before took its signal and checked that
  // nothing was left to read.
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    for (const int number : testCase.raised) {
      ASSERT_EQ(::raise(number), 0);
    }
    EXPECT_TRUE(readable(pipe.readDescriptor())) << "the loop is woken";
    EXPECT_EQ(pipe.takeLastSignal(), testCase.last);
    EXPECT_EQ(pipe.takeLastSignal(), 0) << "taken once";
    EXPECT_FALSE(readable(pipe.readDescriptor()));
  }
}

TEST(SignalPipe, ABurstThatFillsThePipeNeitherBlocksNorLosesTheRequest) {
  SignalPipe pipe({SIGUSR1});
  // The smallest pipe the system allows, so that a short burst fills it.
  const int capacity = ::fcntl(pipe.readDescriptor(), F_SETPIPE_SZ, 4096);
  ASSERT_GT(capacity, 0);
  // ERANGE is set before the burst and is expected unchanged after it, so any errno the handler's
  // writes set, including from a failed write to a full pipe, must have been put back.
  errno = ERANGE;
  for (int count = 0; count < capacity + 100; ++count) {
    ASSERT_EQ(::raise(SIGUSR1), 0);
  }
  EXPECT_EQ(errno, ERANGE) << "the handler leaves errno as it found it, even when its write fails";
  EXPECT_EQ(pipe.takeLastSignal(), SIGUSR1);
  EXPECT_EQ(pipe.takeLastSignal(), 0);
}

TEST(SignalPipe, CatchesOnlyItsSignalsAndGivesThemTheirDefaultBack) {
  ASSERT_EQ(dispositionOf(SIGUSR1).sa_handler, SIG_DFL);
  {
    SignalPipe pipe({SIGUSR1});
    const struct sigaction caught = dispositionOf(SIGUSR1);
    EXPECT_NE(caught.sa_handler, SIG_DFL);
    EXPECT_NE(caught.sa_handler, SIG_IGN);
    EXPECT_NE(caught.sa_flags & SA_RESTART, 0) << "interrupted calls carry on";
    EXPECT_EQ(dispositionOf(SIGUSR2).sa_handler, SIG_DFL) << "other signals are left alone";
  }
  // Destroying the SignalPipe must restore the default disposition it replaced.
  EXPECT_EQ(dispositionOf(SIGUSR1).sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace korvanite::platform
