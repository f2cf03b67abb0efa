/*
 * Reads a vendor log through GuardedFileWalk with the expected owner, the writability allowance
 * and the deadline, and returns the text only if it is valid UTF-8.
 */
#include "Sources/AppServices/Remote/Readers/VendorLogFile.h"

#include "Platform/Foundation/GuardedFileWalk.h"
#include "Sources/AppServices/Remote/Text/RemoteLogFields.h"

namespace korvanite {

std::optional<std::string> VendorLogFile::read(const std::filesystem::path& file, std::uint32_t expectedOwner,
                                               bool allowWritable,
                                               std::chrono::steady_clock::time_point deadline) {
  auto bytes = platform::GuardedFileWalk::readOwned(file, expectedOwner, allowWritable, deadline);
  if (!bytes || !RemoteLogFields::isValidUTF8(*bytes)) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace korvanite
