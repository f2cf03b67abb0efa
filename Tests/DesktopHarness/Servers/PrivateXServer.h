// A private X server (Xvfb) for a test that draws real windows. The server takes a display number that no
// other server holds and says which one. Test programs start their servers side by side, here and in
// other builds on the machine: a number chosen by looking for a free one first was now and then taken by
// another server between the look and the start, and the test whose server then failed went on with the
// other test's screen, finding that test's windows among its own.
#pragma once

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <utility>

#include "Platform/Process/ChildProcess.h"
#include "Tests/DesktopHarness/Servers/ServerProcess.h"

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
    auto [said, error] = readFirstLine(*process_, output, limit, "Xvfb", "display");
    error_ = std::move(error);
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
    endServer(process_.get());
  }

 private:
  std::unique_ptr<platform::ChildProcess> process_;
  std::string display_;
  std::string error_;
};

}  // namespace korvanite::testsupport
