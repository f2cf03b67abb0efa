#include "Platform/Process/PipeWrite.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace korvanite::platform {

ssize_t writeWithoutBrokenPipeSignal(int fd, const void* data, std::size_t size) {
  sigset_t brokenPipe;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  sigset_t previousMask;
  ::pthread_sigmask(SIG_BLOCK, &brokenPipe, &previousMask);
  sigset_t pending;
  sigemptyset(&pending);
  ::sigpending(&pending);
  const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;

  const ssize_t result = ::write(fd, data, size);
  const int error = errno;

  // A blocked signal stays pending even while it is ignored, so it is taken back here whatever the
  // program's disposition; one that was pending before belongs to someone else and stays.
  if (result < 0 && error == EPIPE && !alreadyPending) {
    const timespec noWait{0, 0};
    while (::sigtimedwait(&brokenPipe, nullptr, &noWait) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  errno = error;
  return result;
}

}  // namespace korvanite::platform
