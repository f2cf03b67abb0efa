// Small file primitives of the recovery store and the session lock.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvanite::recovery_io {

// Writes every byte. An interrupted write is repeated; a write of 0 bytes or any other error throws
// RecoveryError::persistence.
void writeAll(int fd, std::string_view bytes);

// Flushes the file's data and metadata to the medium. On Linux fsync already asks the drive to empty
// its write cache, so it is the full flush as well. False on failure.
bool flushToMedium(int fd);

}  // namespace korvanite::recovery_io
