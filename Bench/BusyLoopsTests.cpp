// The busy loops keep processors busy while they run, are gone once stopped, and end with the process
// that started them even when it is killed and cannot stop them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "Bench/BusyLoops.h"

namespace korvanite::bench {
namespace {

using namespace std::chrono_literals;

TEST(BusyLoopsTest, KeepProcessorsBusyUntilStopped) {
  BusyLoops loops(2);
  ASSERT_EQ(loops.count(), 2);
  const std::vector<pid_t> processes = loops.processes();

  // The loops have run once the clock has counted their time: a tick is 10 ms.
  const auto begin = std::chrono::steady_clock::now();
  while (loops.processorShare() == 0 && std::chrono::steady_clock::now() - begin < 20s) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_GT(loops.processorShare(), 0);
  loops.stop();

  EXPECT_EQ(loops.count(), 0);
  EXPECT_EQ(loops.processorShare(), 0);
  for (const pid_t pid : processes) {
    EXPECT_EQ(::kill(pid, 0), -1) << pid << " still runs";
    EXPECT_EQ(errno, ESRCH);
  }
}

TEST(BusyLoopsTest, NoneAskedForIsNone) {
  BusyLoops loops(0);
  EXPECT_EQ(loops.count(), 0);
  EXPECT_EQ(loops.processorShare(), 0);
}

TEST(BusyLoopsTest, EndWithTheProcessThatStartedThem) {
  // Orphans come to this process, so that it sees how the loop ended.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t starter = ::fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    ::close(report[0]);
    BusyLoops loops(1);
    const pid_t loop = loops.processes().front();
    (void)!::write(report[1], &loop, sizeof loop);
    ::pause();
    ::_exit(0);
  }
  ::close(report[1]);
  pid_t loop = 0;
  ASSERT_EQ(::read(report[0], &loop, sizeof loop), static_cast<ssize_t>(sizeof loop));
  ::close(report[0]);

  ::kill(starter, SIGKILL);
  ASSERT_EQ(::waitpid(starter, nullptr, 0), starter);
  int status = 0;
  pid_t ended = 0;
  const auto begin = std::chrono::steady_clock::now();
  while ((ended = ::waitpid(loop, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() - begin < 20s) {
    std::this_thread::sleep_for(5ms);
  }
  if (ended == 0) {
    ::kill(loop, SIGKILL);
    ::waitpid(loop, nullptr, 0);
  }
  ASSERT_EQ(ended, loop) << "the loop outlived its starter";
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

}  // namespace
}  // namespace korvanite::bench
