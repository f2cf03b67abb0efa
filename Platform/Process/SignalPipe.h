// Process signals taken up on an event loop: the handler only writes the signal's number as one byte
// into a non-blocking pipe (the self-pipe), which is safe inside a signal handler; the loop watches the
// pipe's read end and takes the signals on its own thread. A full pipe already holds a signal that was
// not taken yet, so a byte may be dropped there. Every signal caught is also counted, and told on a second
// pipe, for a watcher that must not depend on the loop (QuitSignalGuard).
#pragma once

#include <cstdint>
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
  // none did since the last call. Every signal counted by arrivals() before the call is taken by it.
  int takeLastSignal();

  // How many of its signals were caught so far, and the number of the last one; async-signal-safe reads.
  static std::uint64_t arrivals();
  static int lastArrived();
  // Readable once a signal was caught since its bytes were last read; for a watcher on a thread of its
  // own, which reads it without blocking.
  int arrivalDescriptor() const { return arrivalReadEnd_.get(); }

 private:
  std::vector<int> signalNumbers_;
  UniqueFd readEnd_;
  UniqueFd writeEnd_;
  UniqueFd arrivalReadEnd_;
  UniqueFd arrivalWriteEnd_;
};

}  // namespace korvanite::platform
