// A program started by this process, with optional pipes on its standard input and output. Its exit
// is watched through a pidfd, so signals can never reach a later process that reuses the number.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/UniqueFd.h"

namespace korvanite::platform {

struct ExitStatus {
  bool exited = false;  // ended by exit(); otherwise killed by signalNumber
  int code = 0;
  int signalNumber = 0;

  bool success() const { return exited && code == 0; }
};

enum class StreamMode { inherit, pipe, null };

// What became of a signal sent to a child.
enum class SignalDelivery {
  delivered,
  processGone,  // it had ended and was reaped
  refused,      // the system took no such signal from this process (an unknown number, say)
};

struct LaunchOptions {
  std::string executable;
  std::vector<std::string> arguments;  // without the program name
  StreamMode standardInput = StreamMode::inherit;
  StreamMode standardOutput = StreamMode::inherit;
  StreamMode standardError = StreamMode::inherit;  // pipe is not offered here
  // "NAME=value" entries that replace this process's environment; without it the child inherits it.
  std::optional<std::vector<std::string>> environment = std::nullopt;
};

class ChildProcess {
 public:
  // Starts the program. Throws std::system_error when it cannot be started. The child gets the
  // default disposition for every signal, an empty signal mask, and valid descriptors 0 to 2.
  static std::unique_ptr<ChildProcess> launch(const LaunchOptions& options);

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Stops the exit watcher and closes what is still held. A child that still runs is not signalled.
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  int pidfd() const { return pidfd_.get(); }

  // The parent's ends of the pipes (write end of standard input, read end of standard output).
  // Each can be taken once; closing them is then the taker's business.
  UniqueFd takeStandardInput() { return std::move(input_); }
  UniqueFd takeStandardOutput() { return std::move(output_); }

  // Reaps the child if it has ended; true while it still runs.
  bool isRunning();
  // Set once the child has ended and was reaped.
  std::optional<ExitStatus> exitStatus() const { return status_; }
  // Waits until the child ends or the timeout passes; the status, or nothing on time-out.
  std::optional<ExitStatus> waitFor(std::chrono::steady_clock::duration timeout);

  // Sends a signal through the pidfd, so it can reach no other process that took over the number.
  SignalDelivery sendSignal(int signalNumber);
  // The same with SIGTERM, which asks the child to end, and with SIGKILL, which it cannot refuse.
  SignalDelivery sendTerminate();
  SignalDelivery sendKill();

  // Calls handler once, on a watcher thread, when the child ends for any reason. The handler must not
  // destroy this object. Call at most once. Once this object is gone the handler is neither running nor
  // called any more; ending it never waits for the watcher thread itself.
  void onExit(std::function<void()> handler);

 private:
  ChildProcess(pid_t pid, UniqueFd pidfd, UniqueFd input, UniqueFd output);
  void stopWatcher();

  pid_t pid_;
  UniqueFd pidfd_;
  UniqueFd input_;
  UniqueFd output_;
  std::optional<ExitStatus> status_;
  struct Watcher;
  std::shared_ptr<Watcher> watcher_;
};

}  // namespace korvanite::platform
