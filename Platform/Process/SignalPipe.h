// Process signals taken up on an event loop: the handler only writes the signal's number as one byte
// into a non-blocking pipe (the self-pipe), which is safe inside a signal handler; the loop watches the
// pipe's read end and takes the signals on its own thread. A full pipe already holds a signal that was
// not taken yet, so a byte may be dropped there.
#pragma once

#include <vector>

#include "Platform/Foundation/UniqueFd.h"

namespace korvanite::platform {

class SignalPipe {
 public:
  // The signals that ask a program to end: SIGTERM, SIGINT and SIGHUP.
  static std::vector<int> quitSignals();

  // Catches each of signalNumbers from now on; a system call they interrupt is restarted. One instance
  // per process. Throws std::system_error when the pipe cannot be made.
  explicit SignalPipe(std::vector<int> signalNumbers);
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;
  // Gives each signal its default disposition back, then closes the pipe.
  ~SignalPipe();

  // The end to watch for reading.
  int readDescriptor() const { return readEnd_.get(); }

  // Reads every byte waiting, without blocking: the number of the last signal that arrived, or 0 when
  // none did since the last call.
  int takeLastSignal();

 private:
  std::vector<int> signalNumbers_;
  UniqueFd readEnd_;
  UniqueFd writeEnd_;
};

}  // namespace korvanite::platform
