/*
 * Runs a command through ChildProcess with only its standard output on a non-blocking pipe, and
 * reads that pipe in a loop until end of output and exit are both seen, the deadline passes, or
 * the text outgrows the size bound. Each pass waits in poll on the child's pidfd and, until end of
 * output, on the pipe, bounded by pollMilliseconds. ChildReaper, made right after launch, kills
 * and reaps a still-running child on every return, so each failure path may simply return.
 */
#include "Platform/Process/BoundedCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <system_error>

namespace korvanite::platform {

const char* describe(CommandFailure failure) {
  switch (failure) {
    case CommandFailure::cannotStart:
      return "the command could not be started";
    case CommandFailure::timedOut:
      return "the command did not finish in time";
    case CommandFailure::tooLarge:
      return "the command wrote more output than allowed";
    case CommandFailure::exitFailure:
      return "the command failed";
    case CommandFailure::readFailure:
      return "the command's output could not be read";
  }
  // Reached only by a value outside the enumerators.
  return "the command failed";
}

namespace {

// Kills a child that still runs and reaps it, whichever way the runner leaves.
class ChildReaper {
 public:
  explicit ChildReaper(ChildProcess& child) : child_(child) {}
  ChildReaper(const ChildReaper&) = delete;
  ChildReaper& operator=(const ChildReaper&) = delete;
  ~ChildReaper() {
    // isRunning also reaps a child that has already exited, so only a live one is killed.
    if (child_.isRunning()) {
      child_.sendSignal(SIGKILL);
      // SIGKILL cannot be caught; the wait ends as soon as the kernel has taken the process down.
      while (!child_.waitFor(std::chrono::seconds(1))) {
      }
    }
  }

 private:
  ChildProcess& child_;
};

// Rounds the time left up, so the last wait does not end short of the deadline, and keeps it
// within 1 to wait: 120 ms left with a 50 ms wait gives 50; 20.2 ms gives 21; 0.3 ms gives 1.
int pollMilliseconds(std::chrono::steady_clock::duration remaining, std::chrono::milliseconds wait) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(remaining);
  return static_cast<int>(std::clamp<long long>(std::min(left, wait).count(), 1, wait.count()));
}

}  // namespace

std::variant<std::string, CommandFailure> BoundedCommand::run(LaunchOptions options,
                                                              const CommandLimits& limits) {
  options.standardInput = StreamMode::null;
  options.standardOutput = StreamMode::pipe;
  options.standardError = StreamMode::null;
  // Taken before the launch, so the time to start the program counts against the bound.
  const auto deadline = std::chrono::steady_clock::now() + limits.time;
  std::unique_ptr<ChildProcess> child;
  try {
    child = ChildProcess::launch(options);
  } catch (const std::system_error&) {
    return CommandFailure::cannotStart;
  }
  ChildReaper reaper(*child);
  const UniqueFd output = child->takeStandardOutput();
  const int flags = ::fcntl(output.get(), F_GETFL);
  // Non-blocking, so a read after a poll that woke for the pidfd or timed out returns EAGAIN
  // instead of waiting.
  if (flags < 0 || ::fcntl(output.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
    return CommandFailure::readFailure;
  }

  std::string text;
  std::array<char, 8192> buffer{};
  bool endOfOutput = false;
  while (true) {
    const auto remaining = deadline - std::chrono::steady_clock::now();
    if (remaining <= std::chrono::steady_clock::duration::zero()) {
      return CommandFailure::timedOut;
    }
    // Before end of output the pipe wakes the wait; after it only the child's exit can, so a child
    // that closed its output and lives on is waited for without spinning.
    std::array<pollfd, 2> descriptors{pollfd{child->pidfd(), POLLIN, 0}, pollfd{output.get(), POLLIN, 0}};
    ::poll(descriptors.data(), endOfOutput ? 1 : 2, pollMilliseconds(remaining, limits.pollWait));
    if (!endOfOutput) {
      const ssize_t count = ::read(output.get(), buffer.data(), buffer.size());
      if (count > 0) {
        text.append(buffer.data(), static_cast<std::size_t>(count));
        // Checked after appending, so with the 4 MiB default the text may reach 4 MiB plus 8191
        // bytes before tooLarge.
        if (text.size() > limits.outputBytes) {
          return CommandFailure::tooLarge;
        }
        // Skips the exit check, reading again at once while data keeps coming.
        continue;
      }
      if (count == 0) {
        endOfOutput = true;
      } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        return CommandFailure::readFailure;
      }
    }
    // A child that has exited while its output is not yet at end keeps the loop reading until end
    // of file.
    if (endOfOutput && !child->isRunning()) {
      return child->exitStatus()->success() ? std::variant<std::string, CommandFailure>(std::move(text))
                                            : CommandFailure::exitFailure;
    }
  }
}

}  // namespace korvanite::platform
