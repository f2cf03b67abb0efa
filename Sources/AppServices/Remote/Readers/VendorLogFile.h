// A vendor's log file that must belong to a given owner (root for every caller), read so that a file
// planted, swapped, linked or still growing while it is read is refused. The text, or nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace korvanite {

struct VendorLogFile {
  static std::optional<std::string> read(const std::filesystem::path& file, std::uint32_t expectedOwner,
                                         bool allowWritable, std::chrono::steady_clock::time_point deadline);
};

}  // namespace korvanite
