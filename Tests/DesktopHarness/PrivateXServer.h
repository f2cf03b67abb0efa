// A private X server (Xvfb) for a test that draws real windows. The server takes a display number that no
// other server holds and says which one. Test programs start their servers side by side, here and in
// other builds on the machine: a number chosen by looking for a free one first was now and then taken by
// another server between the look and the start, and the test whose server then failed went on with the
// other test's screen, finding that test's windows among its own.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>

#include "Platform/Process/ChildProcess.h"

namespace korvanite::testsupport {

class PrivateXServer {
 public:
  static constexpr const char* program = "/usr/bin/Xvfb";

  // Starts the server with one screen of the given size ("1024x640x24") and waits, at most limit, until
  // it takes connections. When it does not, running() is false and error() says why.
  explicit PrivateXServer(const std::string& screen,
                          std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    // The server writes its number to the descriptor once it takes connections, then closes it.
    process_ =
        platform::ChildProcess::launch({program,
                                        {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"},
                                        platform::StreamMode::null,
                                        platform::StreamMode::pipe,
                                        platform::StreamMode::null});
    const platform::UniqueFd output = process_->takeStandardOutput();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string said;
    while (said.find('\n') == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        error_ = "Xvfb did not say its display within " + std::to_string(limit.count()) + " ms";
        break;
      }
      pollfd waiting{output.get(), POLLIN, 0};
      const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno != EINTR) {
        error_ = "Xvfb's output cannot be watched";
        break;
      }
      if (ready <= 0) {
        continue;
      }
      char buffer[32];
      const ssize_t count = ::read(output.get(), buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) {
        continue;
      }
      if (count <= 0) {
        const auto status = process_->waitFor(std::chrono::seconds(5));
        error_ =
            "Xvfb ended before it said its display" +
            (status && status->exited ? " (status " + std::to_string(status->code) + ")" : std::string());
        break;
      }
      said.append(buffer, static_cast<std::size_t>(count));
    }
    const auto digits = said.find_first_not_of("0123456789");
    if (error_.empty() && (digits == 0 || said.at(digits) != '\n')) {
      error_ = "Xvfb said \"" + said + "\" for its display";
    }
    if (!error_.empty()) {
      stop();
      return;
    }
    display_ = ":" + said.substr(0, digits);
  }

  ~PrivateXServer() { stop(); }

  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  bool running() const { return !display_.empty(); }
  // ":N" while it runs.
  const std::string& display() const { return display_; }
  const std::string& error() const { return error_; }
  platform::ChildProcess& process() { return *process_; }

  // Ends the server; whatever still draws on it loses its connection.
  void stop() {
    display_.clear();
    if (process_ && process_->isRunning()) {
      process_->sendTerminate();
      if (!process_->waitFor(std::chrono::seconds(10))) {
        process_->sendKill();
        process_->waitFor(std::chrono::seconds(10));
      }
    }
  }

 private:
  std::unique_ptr<platform::ChildProcess> process_;
  std::string display_;
  std::string error_;
};

}  // namespace korvanite::testsupport
