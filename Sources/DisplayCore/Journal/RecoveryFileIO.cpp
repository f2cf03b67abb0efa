/*
 * Thin descriptor wrappers that turn write and flush failures into a thrown persistence error or a
 * boolean result.
 */
#include "Sources/DisplayCore/Journal/RecoveryFileIO.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "Platform/Foundation/DescriptorIO.h"
#include "Sources/DisplayCore/Journal/RecoveryError.h"

namespace korvanite::recovery_io {

void writeAll(int fd, std::string_view bytes) {
  // Any nonzero result from the platform write counts as failure.
  if (platform::writeAll(fd, bytes) != 0) {
    throw RecoveryError::persistence();
  }
}

bool flushToMedium(int fd) {
  return ::fsync(fd) == 0;
}

}  // namespace korvanite::recovery_io
