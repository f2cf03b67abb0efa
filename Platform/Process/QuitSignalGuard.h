// A bound on how long a quit signal waits for the main thread. The program takes SIGTERM, SIGINT and
// SIGHUP up on its main loop (SignalPipe), where its quit path puts the display arrangement back; a main
// thread held elsewhere, by a library waiting on a bus that stopped answering say, would leave the signal
// untaken and the process running for as long as that lasts. The guard watches from a thread of its own:
// a signal the main thread has not taken up within the limit is handed to expired(), which ends the
// process (endAsSignalled). While a quit path runs the guard keeps still, so that a restore keeps its
// own time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "Platform/Foundation/UniqueFd.h"
#include "Platform/Process/SignalPipe.h"

namespace korvanite::platform {

class QuitSignalGuard {
 public:
  enum class Outcome { taken, expired };
  // Called on the guard's thread with the signal's number when it was not taken in time.
  using Expired = std::function<void(int signalNumber)>;
  // Called on the guard's thread each time a signal it watched was settled.
  using Settled = std::function<void(Outcome)>;

  // Watches the signals pipe catches, which must outlive the guard. Throws std::system_error when its
  // thread cannot be told to end.
  QuitSignalGuard(const SignalPipe& pipe, std::chrono::milliseconds limit, Expired expired,
                  Settled settled = {});
  ~QuitSignalGuard();
  QuitSignalGuard(const QuitSignalGuard&) = delete;
  QuitSignalGuard& operator=(const QuitSignalGuard&) = delete;

  // Main thread: it has read the pipe, and with it every signal counted by arrivalsSeen, which it read
  // from SignalPipe::arrivals() before.
  void taken(std::uint64_t arrivalsSeen);
  // Main thread: a quit path runs (true) until it ended without ending the process (false).
  void setQuitPathRunning(bool running);

  // Ends the process as the signal's default action does, as a kill by it would.
  [[noreturn]] static void endAsSignalled(int signalNumber);

 private:
  void watch();
  // Waits until the signals counted by target were taken, or a quit path runs; false when the limit passed.
  bool waitUntilTaken(std::uint64_t target);

  const SignalPipe& pipe_;
  std::chrono::milliseconds limit_;
  Expired expired_;
  Settled settled_;
  UniqueFd stop_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t taken_ = 0;
  bool quitPathRunning_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace korvanite::platform
