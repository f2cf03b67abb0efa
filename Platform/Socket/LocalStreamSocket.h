// A non-blocking client connection to a local (Unix-domain) stream socket, every step bounded by a
// deadline on the monotonic clock. Sends never raise SIGPIPE.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Platform/Foundation/UniqueFd.h"

namespace korvanite::platform {

class LocalStreamSocket {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  enum class Failure {
    unavailable,  // any failure, time-out or unexpected condition
    noListener,   // the path is gone or nobody accepts on it (a full listen queue is unavailable)
  };

  struct PeerCredentials {
    std::int32_t processID = 0;
    std::uint32_t userID = 0;
  };

  // What a look past the end of an answer finds.
  enum class Remainder { nothing, closed, more, failed };

  static std::variant<LocalStreamSocket, Failure> connect(const std::string& path, Deadline deadline);

  // The process and user at the other end, as the kernel recorded them when the peer listened.
  std::optional<PeerCredentials> peer() const;
  // Sends every byte before the deadline.
  bool sendAll(std::string_view bytes, Deadline deadline);
  // Waits for and receives up to limit bytes; nothing when the peer closed, an error occurred or the
  // deadline passed.
  std::optional<std::string> receive(std::size_t limit, Deadline deadline);
  // Whether anything follows without waiting.
  Remainder peekRemainder();

 private:
  explicit LocalStreamSocket(UniqueFd fd) : fd_(std::move(fd)) {}

  UniqueFd fd_;
};

}  // namespace korvanite::platform
