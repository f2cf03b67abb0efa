/*
 * Thin wrappers that read or act on the calling process; none of them reports a failure to its
 * caller.
 */
#include "Platform/Process/OwnProcess.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace korvanite::platform {

pid_t ownProcessID() {
  return ::getpid();
}

std::uint32_t ownUserID() {
  return static_cast<std::uint32_t>(::getuid());
}

void killOwnProcess() {
  ::kill(::getpid(), SIGKILL);
  std::_Exit(137);  // never reached: SIGKILL cannot be caught
}

void ignoreBrokenPipeSignal() {
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace korvanite::platform
