// The two steps of an installation that need the cryptography and archive libraries: checking a
// downloaded archive's signature and unpacking it. The engine is given them (UpdaterServices). The
// application loads them from a module of its own the first time an update is installed
// (ModuleUpdateArchiveTools), so that its start loads neither library; tests link them directly.
#pragma once

#include <string>
#include <string_view>

#include "Platform/Updates/Archive/ApplicationArchive.h"

namespace korvanite::platform {

class UpdateArchiveTools {
 public:
  virtual ~UpdateArchiveTools() = default;

  // UpdateSignature::verifyFile: throws SignatureError.
  virtual void verifyFile(int fd, std::string_view publicKeyBase64,
                          std::string_view signatureBase64) const = 0;
  // ApplicationArchive::unpack: throws ArchiveError.
  virtual void unpack(int archiveFd, int destinationFolder, const std::string& topFolder,
                      ArchiveLimits limits) const = 0;
};

// The two steps as linked into the calling program (library krv_platform_update_archive).
const UpdateArchiveTools& linkedUpdateArchiveTools();

}  // namespace korvanite::platform
