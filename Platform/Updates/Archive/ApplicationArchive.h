// Unpacking a downloaded application archive: a .tar.xz that holds one application folder and nothing
// beside it. Only folders, regular files and links that stay inside the application folder are
// accepted; device files, FIFOs, hard links, absolute or ".." paths, links that lead out (alone or
// through other links), to nothing or in a loop, and archives above the size bounds are refused. Set-id,
// sticky and group/other write bits are dropped.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace korvanite::platform {

class ArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ArchiveLimits {
  // The sum of the sizes of all files once unpacked.
  std::uint64_t maximumUnpackedSize = std::uint64_t{2} << 30;
  std::uint64_t maximumEntries = 100000;
};

class ApplicationArchive {
 public:
  // Unpacks the archive read from archiveFd (from its start) into the empty folder open on
  // destinationFolder, where it must create exactly the folder topFolder ("Korvanite.app"). Throws
  // ArchiveError naming the entry and the reason; what was unpacked before the refusal stays in the
  // destination folder, which the caller removes.
  static void unpack(int archiveFd, int destinationFolder, const std::string& topFolder,
                     ArchiveLimits limits);
};

}  // namespace korvanite::platform
