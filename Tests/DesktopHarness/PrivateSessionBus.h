// A private session bus (dbus-daemon) for a test whose programs talk over D-Bus: a tray host, the program's
// status item, the desktop's settings. Its socket lies in a folder of the test's, so that no program of the
// test reaches the bus of the session the test runs in.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "Platform/Process/ChildProcess.h"
#include "Tests/DesktopHarness/ServerProcess.h"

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
    auto [said, error] = readFirstLine(*process_, output, limit, "dbus-daemon", "address");
    error_ = std::move(error);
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
    endServer(process_.get());
  }

 private:
  std::unique_ptr<platform::ChildProcess> process_;
  std::string address_;
  std::string error_;
};

}  // namespace korvanite::testsupport
