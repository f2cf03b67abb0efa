/*
 * Connects to a Unix-domain stream socket and moves bytes over it without blocking, each operation
 * waiting through waitFor() until one shared deadline passes. connect() reports a missing path or
 * a refused connection as noListener and everything else as unavailable. sendAll(), receive() and
 * peekRemainder() then work on the non-blocking descriptor the socket owns.
 */
#include "Platform/Socket/LocalStreamSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace korvanite::platform {

namespace {

// Waits until the descriptor is ready for the events, within the deadline.
bool waitFor(int fd, short events, LocalStreamSocket::Deadline deadline) {
  while (true) {
    const auto remaining = deadline - std::chrono::steady_clock::now();
    if (remaining <= std::chrono::steady_clock::duration::zero()) {
      return false;
    }
    // Rounds up so that 0.2 ms left still polls for 1 ms, and caps each poll at 1000 ms before the
    // deadline is checked again; 2500 ms left polls for 1000, 1000 and then 500 ms.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    pollfd descriptor{fd, events, 0};
    const int ready = ::poll(&descriptor, 1, static_cast<int>(std::clamp<long long>(milliseconds, 1, 1000)));
    // A signal cut the poll short, so the loop works out again what is left of the deadline.
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    // A time-out, a failing poll, or an error or invalid-descriptor condition on the socket all
    // count as not ready.
    if (ready <= 0 || (descriptor.revents & (POLLERR | POLLNVAL)) != 0) {
      return false;
    }
    // Readiness that arrives at or after the deadline still counts as a time-out.
    return std::chrono::steady_clock::now() < deadline;
  }
}

}  // namespace

std::variant<LocalStreamSocket, LocalStreamSocket::Failure> LocalStreamSocket::connect(
    const std::string& path, Deadline deadline) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path needs room for the terminating zero, which the zero-initialised address supplies, and
  // a path holding a zero byte would be cut short, so both are refused.
  if (path.size() + 1 > sizeof(address.sun_path) || path.find('\0') != std::string::npos ||
      std::chrono::steady_clock::now() >= deadline) {
    return Failure::unavailable;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) {
    return Failure::unavailable;
  }
  // A non-blocking connect to a listening local socket may succeed at once.
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
    return LocalStreamSocket(std::move(fd));
  }
  const int error = errno;
  if (error == ENOENT || error == ECONNREFUSED) {
    return Failure::noListener;
  }
  // EAGAIN means the listener's queue is full: not a reason to retry within one poll.
  if (error != EINPROGRESS && error != EINTR) {
    return Failure::unavailable;
  }
  // After EINPROGRESS or EINTR the connection completes in the background and is signalled as
  // writable.
  if (!waitFor(fd.get(), POLLOUT, deadline)) {
    return Failure::unavailable;
  }
  int pending = 0;
  socklen_t length = sizeof(pending);
  // SO_ERROR gives the outcome of the background connect.
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &pending, &length) != 0) {
    return Failure::unavailable;
  }
  if (pending == 0) {
    return LocalStreamSocket(std::move(fd));
  }
  return pending == ENOENT || pending == ECONNREFUSED ? Failure::noListener : Failure::unavailable;
}

std::optional<LocalStreamSocket::PeerCredentials> LocalStreamSocket::peer() const {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  // A short answer or a pid that is not positive is treated as no credentials.
  if (::getsockopt(fd_.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof(credentials) || credentials.pid <= 0) {
    return std::nullopt;
  }
  return PeerCredentials{.processID = credentials.pid, .userID = credentials.uid};
}

bool LocalStreamSocket::sendAll(std::string_view bytes, Deadline deadline) {
  while (!bytes.empty()) {
    if (!waitFor(fd_.get(), POLLOUT, deadline)) {
      return false;
    }
    // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE, and a partial send loops for the
    // rest.
    const ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      continue;
    }
    if (sent <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::optional<std::string> LocalStreamSocket::receive(std::size_t limit, Deadline deadline) {
  // The buffer starts at limit bytes and is cut to what one recv delivered, so fewer than limit
  // bytes may come back; a limit of 0 makes recv return 0 and so yields nothing.
  std::string buffer(limit, '\0');
  while (true) {
    if (!waitFor(fd_.get(), POLLIN, deadline)) {
      return std::nullopt;
    }
    const ssize_t count = ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
    if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      continue;
    }
    // A count of 0 means the peer closed.
    if (count <= 0) {
      return std::nullopt;
    }
    buffer.resize(static_cast<std::size_t>(count));
    return buffer;
  }
}

LocalStreamSocket::Remainder LocalStreamSocket::peekRemainder() {
  char byte = 0;
  // MSG_PEEK leaves the byte in the socket, and MSG_DONTWAIT stops the look from waiting.
  const ssize_t count = ::recv(fd_.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (count == 0) {
    return Remainder::closed;
  }
  if (count > 0) {
    return Remainder::more;
  }
  return errno == EAGAIN || errno == EWOULDBLOCK ? Remainder::nothing : Remainder::failed;
}

}  // namespace korvanite::platform
