// The desktop runs' tools end on SIGTERM through their event loop, so that each ends like a program and
// its memory is checked at exit.
#pragma once

#include <signal.h>
#include <sys/signalfd.h>

#include <cstdio>
#include <string>

namespace korvanite::testsupport {

// Blocks SIGTERM in this thread and every thread started after it, and returns a descriptor that becomes
// readable when it comes; -1, with the reason on standard error, when there is none. Called before any
// thread starts, so that no thread takes the signal itself.
inline int terminateDescriptor(const std::string& tool) {
  sigset_t terminate;
  sigemptyset(&terminate);
  sigaddset(&terminate, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &terminate, nullptr);
  const int descriptor = signalfd(-1, &terminate, SFD_CLOEXEC);
  if (descriptor < 0) {
    std::perror((tool + ": signalfd").c_str());
  }
  return descriptor;
}

}  // namespace korvanite::testsupport
