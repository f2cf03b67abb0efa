// Open-if-safe: how every guarded reader reads a file. The file is opened without following a final
// symbolic link and without blocking (a FIFO or a device answers at once instead of hanging the
// reader), fstat must show a regular file that the caller's trust level accepts, no larger than the
// caller's bound, and no more than that bound is ever read.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "Platform/Foundation/UniqueFd.h"

namespace korvanite::platform {

// What a reader demands of a regular file beyond its size.
enum class FileTrust {
  shipped,     // part of the installed program: any owner, any number of names
  own,         // this user's file with exactly one name (a hard link could make it someone else's)
  ownPrivate,  // the same, and neither group nor others have any permission on it
};

// Checks an opened file: regular, accepted by trust, at most maximumSize bytes. Returns its size;
// throws SafeFileError (unsafe, tooLarge, failed) naming where.
std::size_t checkOpenedFile(int fd, FileTrust trust, std::size_t maximumSize, const std::string& where);

// Opens the entry name of the folder descriptor folder for reading and checks it (checkOpenedFile),
// without reading any of it. Nothing when no entry has the name; throws SafeFileError (unsafe,
// tooLarge, failed) naming where otherwise.
std::optional<UniqueFd> openIfSafe(int folder, const std::string& name, FileTrust trust,
                                   std::size_t maximumSize, const std::string& where);

// Reads a file that openIfSafe opened, up to its end but never more than maximumSize bytes. Throws
// SafeFileError: failed when a read fails, tooLarge when the file grew past the bound after its check.
std::string readOpened(int fd, std::size_t maximumSize, const std::string& where);

// Reads the entry name of the folder descriptor folder: openIfSafe, then readOpened. Nothing when no
// entry has the name; throws SafeFileError (unsafe, tooLarge, failed) naming where otherwise.
std::optional<std::string> readIfSafe(int folder, const std::string& name, FileTrust trust,
                                      std::size_t maximumSize, const std::string& where);

// The same for a file given by its path; only its last component must not be a link.
std::optional<std::string> readIfSafe(const std::filesystem::path& file, FileTrust trust,
                                      std::size_t maximumSize);

}  // namespace korvanite::platform
