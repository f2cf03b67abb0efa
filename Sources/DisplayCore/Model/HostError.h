// A failure of the connection to the display helper, or one the backend reports in the helper's name.
// Its description is the German message shown to the user.
#pragma once

#include <stdexcept>
#include <string>

namespace korvanite {

class HostError : public std::runtime_error {
 public:
  explicit HostError(const std::string& message) : std::runtime_error(message) {}

  std::string message() const { return what(); }

  // The census did not end within its time limit.
  static HostError probeTimedOut();
  // The census helper did not end with status 0.
  static HostError probeFailed();
  // The census output reached its size limit.
  static HostError probeOutputInvalid();
  // Reading a pipe failed.
  static HostError readFailed();
  // The helper did not end within the limit.
  static HostError stillExiting();
  // The helper is not running or its pipes are closed.
  static HostError notRunning();
  // The deadline passed while writing a command or waiting for its reply.
  static HostError noResponse();
  // The helper's output ended before the reply arrived.
  static HostError ended();
  // The unread output reached its size limit.
  static HostError responseInvalid();
  // Writing a command failed.
  static HostError sendFailed();
  // The pipe to the helper could not be set up.
  static HostError setupFailed();

  friend bool operator==(const HostError& left, const HostError& right) {
    return left.message() == right.message();
  }
};

}  // namespace korvanite
