/*
 * Loops write() until every byte is taken, returning an errno instead of throwing.
 */
#include "Platform/Foundation/WriteAll.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace korvanite::platform {

int writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written > 0) {
      data.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written == 0) {
      return EIO;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd waiting{fd, POLLOUT, 0};
      // poll waits with no timeout; when a signal interrupts it, the loop simply tries the write
      // again.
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
