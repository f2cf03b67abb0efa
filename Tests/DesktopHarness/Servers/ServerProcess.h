// A server a test starts (an X server, a session bus, a compositor): the first line it writes to its
// standard output, the address or display it takes connections on, said once it does; and its end.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "Platform/Foundation/UniqueFd.h"
#include "Platform/Process/ChildProcess.h"

namespace korvanite::testsupport {

struct FirstLine {
  // What came up to and with the first line break; whatever came before a failure otherwise.
  std::string said;
  // Empty once the line came; otherwise why not, naming who and what it was to say.
  std::string error;
};

// Reads output, the standard output of process, until a line is complete or limit passes.
inline FirstLine readFirstLine(platform::ChildProcess& process, const platform::UniqueFd& output,
                               std::chrono::milliseconds limit, const std::string& who,
                               const std::string& what) {
  FirstLine result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (result.said.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.error = who + " did not say its " + what + " within " + std::to_string(limit.count()) + " ms";
      break;
    }
    pollfd waiting{output.get(), POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) {
      result.error = who + "'s output cannot be watched";
      break;
    }
    if (ready <= 0) {
      continue;
    }
    char buffer[256];
    const ssize_t count = ::read(output.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      const auto status = process.waitFor(std::chrono::seconds(5));
      result.error =
          who + " ended before it said its " + what +
          (status && status->exited ? " (status " + std::to_string(status->code) + ")" : std::string());
      break;
    }
    result.said.append(buffer, static_cast<std::size_t>(count));
  }
  return result;
}

// Asks the server to end (SIGTERM) and waits for it, killing it when it does not end within 10 s.
inline void endServer(platform::ChildProcess* process) {
  if (process && process->isRunning()) {
    process->sendTerminate();
    if (!process->waitFor(std::chrono::seconds(10))) {
      process->sendKill();
      process->waitFor(std::chrono::seconds(10));
    }
  }
}

}  // namespace korvanite::testsupport
