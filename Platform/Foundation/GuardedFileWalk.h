// Reads of files that other programs write and that decide what this system believes: every folder on
// the way is opened by descriptor without following links, owners, types, modes and link counts are
// checked, the file is read in chunks against a deadline, and afterwards the file and every folder
// must be exactly what they were. A file planted, swapped, linked or still growing is refused.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace korvanite::platform {

class GuardedFileWalk {
 public:
  using Deadline = std::chrono::steady_clock::time_point;
  static constexpr std::size_t sizeLimit = 8 * 1024 * 1024;
  static constexpr std::size_t chunkSize = 8192;

  // Whether anything may have this name (a link included, without following it): false only when the
  // name surely does not exist.
  static bool exists(const std::filesystem::path& file);

  // A log file of the given owner, walked from "/": every folder belongs to root or the owner, the file
  // is a regular file of exactly that owner with one name and at most sizeLimit bytes, and unless
  // writable files are allowed neither group nor others may write it. The path must be absolute and
  // canonical (no "." or ".." components). The whole bytes, or nothing.
  static std::optional<std::string> readOwned(const std::filesystem::path& file, std::uint32_t owner,
                                              bool allowWritable, Deadline deadline);

  // A file in a folder of a home folder, all of the user: home and folder must not be writable by
  // group or others, the file a regular file of the user of at most sizeLimit bytes. The whole bytes,
  // or nothing.
  static std::optional<std::string> readInHome(const std::filesystem::path& home, const std::string& folder,
                                               const std::string& file, std::uint32_t user,
                                               Deadline deadline);
};

}  // namespace korvanite::platform
