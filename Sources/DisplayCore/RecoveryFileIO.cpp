/*
 * File-descriptor helpers for recovery files: bounded reading, complete writing whose failure
 * becomes RecoveryError::persistence, and fsync.
 */
#include "Sources/DisplayCore/RecoveryFileIO.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "Platform/Foundation/WriteAll.h"
#include "Sources/DisplayCore/RecoveryError.h"

namespace korvanite::recovery_io {

std::string readAtMost(int fd, std::size_t limit) {
  std::string bytes;
  char buffer[65536];
  // Reads up to limit + 1 bytes, so a result longer than limit tells the caller the file was too
  // large; with limit 10, at most 11 bytes arrive.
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
  if (platform::writeAll(fd, bytes) != 0) {
    throw RecoveryError::persistence();
  }
}

bool flushToMedium(int fd) {
  return ::fsync(fd) == 0;
}

}  // namespace korvanite::recovery_io
