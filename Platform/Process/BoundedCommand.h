// A short-lived command whose output is wanted whole, within a hard bound on time and size. The child
// is killed and reaped on every way out, so a hung or chatty tool costs at most the time bound.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <variant>

#include "Platform/Process/ChildProcess.h"

namespace korvanite::platform {

enum class CommandFailure {
  cannotStart,  // the program could not be started
  timedOut,     // no end of output and exit within the time bound
  tooLarge,     // more output than the size bound
  exitFailure,  // ended by a signal or with a status other than 0
  readFailure,  // reading its output failed
};

const char* describe(CommandFailure failure);

struct CommandLimits {
  std::chrono::steady_clock::duration time = std::chrono::seconds(3);
  std::size_t outputBytes = 4 * 1024 * 1024;
  std::chrono::milliseconds pollWait{50};
};

class BoundedCommand {
 public:
  // Runs the program with its standard output on a pipe and its standard error on the null device
  // (the options' stream modes are set here). The whole standard output, or why there is none.
  static std::variant<std::string, CommandFailure> run(LaunchOptions options, const CommandLimits& limits);
};

}  // namespace korvanite::platform
