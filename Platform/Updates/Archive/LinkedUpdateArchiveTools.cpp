/*
 * Provides the archive tools as linked into the calling program. A single LinkedTools is built on
 * first call and kept for the program's life. Its two methods forward unchanged to
 * UpdateSignature::verifyFile and ApplicationArchive::unpack, so their exceptions reach the caller
 * as thrown.
 */
#include "Platform/Updates/Archive/ApplicationArchive.h"
#include "Platform/Updates/Archive/UpdateArchiveTools.h"
#include "Platform/Updates/Archive/UpdateSignature.h"

namespace korvanite::platform {

namespace {

class LinkedTools final : public UpdateArchiveTools {
 public:
  void verifyFile(int fd, std::string_view publicKeyBase64, std::string_view signatureBase64) const override {
    UpdateSignature::verifyFile(fd, publicKeyBase64, signatureBase64);
  }
  void unpack(int archiveFd, int destinationFolder, const std::string& topFolder,
              ArchiveLimits limits) const override {
    ApplicationArchive::unpack(archiveFd, destinationFolder, topFolder, limits);
  }
};

}  // namespace

const UpdateArchiveTools& linkedUpdateArchiveTools() {
  static const LinkedTools tools;
  return tools;
}

}  // namespace korvanite::platform
