/*
 * Checks writeWithoutBrokenPipeSignal on a pipe. With a reader, the write returns the number of
 * bytes written. With the read end closed, it returns -1 with errno EPIPE, leaves no SIGPIPE
 * pending and leaves SIGPIPE's state in the thread's mask as it was before the call. The last test
 * blocks and raises SIGPIPE before the write, and expects that already pending signal to still be
 * pending afterwards.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Platform/Foundation/UniqueFd.h"
#include "Platform/Process/PipeWrite.h"
#include "Tests/Platform/Process/TestPipe.h"

namespace korvanite::platform {
namespace {

using testing::makePipe;
using testing::Pipe;

// sigpending fills the set of signals that were raised but are blocked and not yet delivered;
// sigismember gives 1 when SIGPIPE is among them.
bool brokenPipePending() {
  sigset_t pending;
  sigemptyset(&pending);
  ::sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

// With a null new set, SIG_SETMASK changes nothing and only fills mask with the calling thread's
// current mask.
sigset_t currentMask() {
  sigset_t mask;
  ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return mask;
}

TEST(PipeWrite, AWriteReachesAReader) {
  Pipe pipe = makePipe();
  const std::string text = "hello\n";
  EXPECT_EQ(writeWithoutBrokenPipeSignal(pipe.writeEnd.get(), text.data(), text.size()),
            static_cast<ssize_t>(text.size()));
  char buffer[16] = {};
  EXPECT_EQ(::read(pipe.readEnd.get(), buffer, sizeof buffer), static_cast<ssize_t>(text.size()));
}

TEST(PipeWrite, AGoneReaderGivesAnErrorInsteadOfEndingTheProgram) {
  // The default disposition ends the program on SIGPIPE: surviving this test is the proof.
  ASSERT_EQ(::signal(SIGPIPE, SIG_DFL), SIG_DFL);
  const sigset_t maskBefore = currentMask();
  Pipe pipe = makePipe();
  // With its only read end closed, the pipe has no reader, so the next write fails with EPIPE.
  pipe.readEnd.reset();
  EXPECT_EQ(writeWithoutBrokenPipeSignal(pipe.writeEnd.get(), "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  EXPECT_FALSE(brokenPipePending());
  const sigset_t maskAfter = currentMask();
  EXPECT_EQ(sigismember(&maskBefore, SIGPIPE), 0);
  EXPECT_EQ(sigismember(&maskAfter, SIGPIPE), 0);
}

TEST(PipeWrite, ABrokenPipeSignalThatWasAlreadyPendingStays) {
  sigset_t brokenPipe;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &brokenPipe, &previous);
  ::pthread_kill(::pthread_self(), SIGPIPE);
  ASSERT_TRUE(brokenPipePending());

  Pipe pipe = makePipe();
  pipe.readEnd.reset();
  EXPECT_EQ(writeWithoutBrokenPipeSignal(pipe.writeEnd.get(), "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  EXPECT_TRUE(brokenPipePending());
  const sigset_t maskAfter = currentMask();
  EXPECT_EQ(sigismember(&maskAfter, SIGPIPE), 1);  // the caller's own block stays

  // Take both signals back before the mask is restored.
  const timespec noWait{0, 0};
  // Each call takes one pending SIGPIPE without waiting, and the loop ends once sigtimedwait finds
  // none. Nothing is then left for the default disposition, which ends the program, once the old
  // mask is restored below.
  while (::sigtimedwait(&brokenPipe, nullptr, &noWait) == SIGPIPE) {
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace
}  // namespace korvanite::platform
