// A private session bus (dbus-daemon) for the programs of a test or of the bench: a tray host, the
// program's status item, the desktop's settings. Its socket lies in a folder of the starter's, so that only
// the programs given its address reach it. It ends with this object, and with the thread that started it
// when the process is killed, so that a test or bench that dies leaves no bus behind.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "Platform/Foundation/UniqueFd.h"
#include "Tests/DesktopHarness/Programs/LastLine.h"
#include "Tests/DesktopHarness/Programs/ProgramEnvironment.h"
#include "Tests/DesktopHarness/Programs/Spawn.h"

namespace korvanite::testsupport {

class PrivateSessionBus {
 public:
  static constexpr const char* program = "/usr/bin/dbus-daemon";

  // Starts daemon as a session bus with its socket "bus" and its error output "bus.log" in folder, and
  // waits, at most limit, until it says its address: it takes connections then. When it does not,
  // running() is false, nothing of it runs any more and error() says why in one line that names it.
  explicit PrivateSessionBus(const std::filesystem::path& folder,
                             std::chrono::milliseconds limit = std::chrono::seconds(30),
                             const std::filesystem::path& daemon = program)
      : folder_(folder), what_("the session bus (" + daemon.string() + ")") {
    int said[2];
    if (::pipe2(said, O_CLOEXEC) != 0) {
      error_ = what_ + " cannot be started: " + std::strerror(errno);
      return;
    }
    output_.reset(said[0]);
    platform::UniqueFd writeEnd(said[1]);
    try {
      const platform::UniqueFd log = openOutput(this->log());
      const std::string address = "unix:path=" + (folder / "bus").string();
      pid_ = spawn({{daemon.string(), "--session", "--nofork", "--nopidfile", "--print-address=1",
                     "--address=" + address},
                    // What it starts on demand runs on it, not on the session of whoever runs the tests.
                    programEnvironment(address, {}),
                    {},
                    writeEnd.get(),
                    log.get(),
                    /*endsWithStarter=*/true});
    } catch (const SpawnError& error) {
      error_ = what_ + " " + error.what();
      return;
    }
    // Only the bus holds the line's write end now: its end closes the pipe.
    writeEnd.reset();
    readAddress(limit);
    if (!error_.empty()) {
      stop();
    }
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
  // The daemon's process; 0 once it has ended.
  pid_t pid() const { return pid_; }
  // Where the daemon's error output goes.
  std::filesystem::path log() const { return folder_ / "bus.log"; }

  // Ends the bus; every connection to it closes.
  void stop() {
    address_.clear();
    if (pid_ > 0) {
      endSpawned(pid_, std::chrono::seconds(10));
      pid_ = 0;
    }
    output_.reset();
  }

 private:
  // Reads the daemon's first line, its address, until limit has passed. The pipe stays open while the
  // bus runs, so that nothing it says later goes nowhere.
  void readAddress(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string line;
    while (line.find('\n') == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        error_ = what_ + " did not take connections within " + secondsText(limit) + saidInLog();
        return;
      }
      pollfd waiting{output_.get(), POLLIN, 0};
      const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno != EINTR) {
        error_ = what_ + "'s output cannot be read: " + std::strerror(errno);
        return;
      }
      if (ready <= 0) {
        continue;
      }
      char buffer[256];
      const ssize_t count = ::read(output_.get(), buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) {
        continue;
      }
      if (count <= 0) {
        error_ = endedWithoutAddress(deadline);
        return;
      }
      line.append(buffer, static_cast<std::size_t>(count));
    }
    address_ = line.substr(0, line.find('\n'));
  }

  // Why the daemon closed its output before it said its address: how it ended, once it has.
  std::string endedWithoutAddress(std::chrono::steady_clock::time_point deadline) {
    int status = 0;
    while (!hasEnded(pid_, status)) {
      if (std::chrono::steady_clock::now() > deadline) {
        return what_ + " closed its output without saying its address" + saidInLog();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    pid_ = 0;
    return what_ + " " + endingText(status) + " before it took connections" + saidInLog();
  }

  std::string saidInLog() const {
    const std::string last = lastLine(log());
    return last.empty() ? "" : " (its last output: " + last + ")";
  }

  static std::string secondsText(std::chrono::milliseconds limit) {
    std::ostringstream text;
    text << static_cast<double>(limit.count()) / 1000 << " s";
    return text.str();
  }

  std::filesystem::path folder_;
  std::string what_;
  pid_t pid_ = 0;
  platform::UniqueFd output_;
  std::string address_;
  std::string error_;
};

}  // namespace korvanite::testsupport
