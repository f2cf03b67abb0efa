#include "Sources/DisplayCore/RecoveryFileIO.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "Sources/DisplayCore/RecoveryError.h"

namespace korvanite::recovery_io {

std::string readAtMost(int fd, std::size_t limit) {
  std::string bytes;
  char buffer[65536];
  while (bytes.size() <= limit) {
    const std::size_t wanted = std::min(sizeof buffer, limit + 1 - bytes.size());
    const ssize_t count = ::read(fd, buffer, wanted);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw std::system_error(errno, std::generic_category(), "read");
    }
    if (count == 0) {
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  return bytes;
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      throw RecoveryError::persistence();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

bool flushToMedium(int fd) {
  return ::fsync(fd) == 0;
}

}  // namespace korvanite::recovery_io
