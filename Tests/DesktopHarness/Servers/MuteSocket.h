// A bus daemon that hangs, or one that refuses at once: a listening unix socket at a path that never reads.
// The kernel completes every connection to it, and nobody answers. Closing, a thread of its own takes each
// connection and closes it at once.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "Platform/Foundation/UniqueFd.h"

namespace korvanite::testsupport {

class MuteSocket {
 public:
  explicit MuteSocket(const std::filesystem::path& path, bool closing = false)
      : address_("unix:path=" + path.string()) {
    descriptor_ = platform::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
    if (!descriptor_ || path.string().size() >= sizeof(address.sun_path) ||
        ::bind(descriptor_.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(descriptor_.get(), 64) != 0) {
      error_ = "the socket cannot listen at " + path.string() + ": " + std::strerror(errno);
      return;
    }
    if (closing) {
      closer_ = std::thread([fd = descriptor_.get()] {
        while (true) {
          const int connection = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
          if (connection < 0) {
            return;
          }
          ::close(connection);
        }
      });
    }
  }
  ~MuteSocket() {
    // Wakes the thread's accept(), which then fails.
    ::shutdown(descriptor_.get(), SHUT_RDWR);
    if (closer_.joinable()) {
      closer_.join();
    }
  }
  MuteSocket(const MuteSocket&) = delete;
  MuteSocket& operator=(const MuteSocket&) = delete;

  // Empty once the socket listens.
  const std::string& error() const { return error_; }
  // Its bus address.
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  std::string error_;
  platform::UniqueFd descriptor_;
  std::thread closer_;
};

}  // namespace korvanite::testsupport
