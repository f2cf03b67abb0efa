/*
 * Loops over read and write until a whole piece of data has passed or a real error stops them;
 * interrupted calls (EINTR) are retried, and readAtMost builds on readSome.
 */
#include "Platform/Foundation/DescriptorIO.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace korvanite::platform {

int writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written > 0) {
      data.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written == 0) {
      // A write that takes nothing and reports no error would loop forever, so it is reported as
      // EIO.
      return EIO;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Waits without a timeout until the descriptor takes more; an interrupted poll simply
      // retries the write.
      pollfd waiting{fd, POLLOUT, 0};
      if (::poll(&waiting, 1, -1) < 0 && errno != EINTR) {
        return errno;
      }
      continue;
    }
    return errno;
  }
  return 0;
}

}  // namespace korvanite::platform

namespace korvanite::platform {

std::string readAtMost(int fd, std::size_t limit) {
  std::string bytes;
  char buffer[65536];
  while (bytes.size() <= limit) {
    const std::size_t left = limit - bytes.size();  // one byte more than this is still wanted
    // Example with limit 10: left is 10, so 11 bytes are asked for; if all arrive, the size 11
    // exceeds the limit and the loop ends, telling the caller the input was too large.
    const std::size_t wanted = left >= sizeof buffer ? sizeof buffer : left + 1;
    const std::ptrdiff_t count = readSome(fd, buffer, wanted);
    if (count < 0) {
      throw std::system_error(errno, std::generic_category(), "read");
    }
    if (count == 0) {
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  return bytes;
}

std::ptrdiff_t readSome(int fd, char* buffer, std::size_t size) {
  while (true) {
    const ssize_t count = ::read(fd, buffer, size);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    return count;
  }
}

UniqueFd standardStream(StandardStream stream) {
  const int number = stream == StandardStream::input    ? STDIN_FILENO
                     : stream == StandardStream::output ? STDOUT_FILENO
                                                        : STDERR_FILENO;
  // The copy takes the lowest free number from 3 up, so it never lands on a standard stream's
  // number; a failed fcntl yields -1, an invalid descriptor.
  return UniqueFd(::fcntl(number, F_DUPFD_CLOEXEC, 3));
}

}  // namespace korvanite::platform
