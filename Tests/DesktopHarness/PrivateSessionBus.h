// A private session bus (dbus-daemon) for a test whose programs talk over D-Bus: a tray host, the program's
// status item, the desktop's settings. Its socket lies in a folder of the test's, so that no program of the
// test reaches the bus of the session the test runs in.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "Platform/Process/ChildProcess.h"

namespace korvanite::testsupport {

class PrivateSessionBus {
 public:
  static constexpr const char* program = "/usr/bin/dbus-daemon";

  // Starts the bus with its socket "bus" in folder and waits, at most limit, until it takes connections
  // (it prints its address then). When it does not, running() is false and error() says why.
  explicit PrivateSessionBus(const std::filesystem::path& folder,
                             std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    process_ = platform::ChildProcess::launch({program,
                                               {"--session", "--nofork", "--nopidfile", "--print-address=1",
                                                "--address=unix:path=" + (folder / "bus").string()},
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
        error_ = "dbus-daemon did not say its address within " + std::to_string(limit.count()) + " ms";
        break;
      }
      pollfd waiting{output.get(), POLLIN, 0};
      const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno != EINTR) {
        error_ = "dbus-daemon's output cannot be watched";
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
        const auto status = process_->waitFor(std::chrono::seconds(5));
        error_ =
            "dbus-daemon ended before it said its address" +
            (status && status->exited ? " (status " + std::to_string(status->code) + ")" : std::string());
        break;
      }
      said.append(buffer, static_cast<std::size_t>(count));
    }
    if (!error_.empty()) {
      stop();
      return;
    }
    address_ = said.substr(0, said.find('\n'));
  }

  ~PrivateSessionBus() { stop(); }

  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  bool running() const { return !address_.empty(); }
  const std::string& error() const { return error_; }
  // The bus's address as the daemon says it.
  const std::string& address() const { return address_; }
  // The entry that puts a program on this bus.
  std::string environmentEntry() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }
  platform::ChildProcess& process() { return *process_; }

  // Ends the bus; every connection to it closes.
  void stop() {
    address_.clear();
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
  std::string address_;
  std::string error_;
};

}  // namespace korvanite::testsupport
