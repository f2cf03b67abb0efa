/*
 * Sends log entries to the journal's socket as single datagrams, encoding each field in the
 * journal's native format.
 */
#include "Platform/Log/JournalSocket.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace korvanite::platform {

std::string JournalSocket::encode(std::initializer_list<Field> fields) {
  std::string datagram;
  for (const auto& [key, value] : fields) {
    datagram.append(key);
    if (value.find('\n') == std::string_view::npos) {
      datagram.push_back('=');
    } else {
      datagram.push_back('\n');
      std::uint64_t length = value.size();
      // Writes the lowest byte first, so the length is little-endian on any host; "a\nb" gives the
      // bytes 3, 0, 0, 0, 0, 0, 0, 0.
      for (int byte = 0; byte < 8; ++byte) {
        datagram.push_back(static_cast<char>(length & 0xFF));
        length >>= 8;
      }
    }
    datagram.append(value).push_back('\n');
  }
  return datagram;
}

JournalSocket::JournalSocket(std::string path)
    : path_(std::move(path)), socket_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}

int JournalSocket::send(std::initializer_list<Field> fields) const {
  if (!socket_) {
    return EBADF;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The zeroed address must keep room for a terminating NUL after the path.
  if (path_.empty() || path_.size() >= sizeof address.sun_path) {
    return ENAMETOOLONG;
  }
  std::memcpy(address.sun_path, path_.data(), path_.size());
  const std::string datagram = encode(fields);
  ssize_t sent;
  do {
    // MSG_NOSIGNAL stops a failed send from raising SIGPIPE; an interrupted call is retried.
    sent = ::sendto(socket_.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) {
    return errno;
  }
  // A datagram goes whole or not at all.
  return static_cast<std::size_t>(sent) == datagram.size() ? 0 : EIO;
}

}  // namespace korvanite::platform
