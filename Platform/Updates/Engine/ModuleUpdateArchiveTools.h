// The signature check and the unpacking from the update-tools module of the application folder
// (UpdateArchiveModule.h), loaded the first time either is asked for and kept for the rest of the run.
// A module that cannot be loaded fails the step that asked, with SignatureError or ArchiveError naming
// the module and the reason; the installation then stops and the application is left as it is.
#pragma once

#include <QLibrary>
#include <filesystem>
#include <mutex>
#include <string>

#include "Platform/Updates/Archive/UpdateArchiveModule.h"
#include "Platform/Updates/Archive/UpdateArchiveTools.h"

namespace korvanite::platform {

class ModuleUpdateArchiveTools final : public UpdateArchiveTools {
 public:
  explicit ModuleUpdateArchiveTools(std::filesystem::path moduleFile);
  ~ModuleUpdateArchiveTools() override;

  void verifyFile(int fd, std::string_view publicKeyBase64, std::string_view signatureBase64) const override;
  void unpack(int archiveFd, int destinationFolder, const std::string& topFolder,
              ArchiveLimits limits) const override;

  // Whether the module has been loaded.
  bool isLoaded() const;

 private:
  // The module's table, loading the module on the first call; throws Error with the reason.
  template <typename Error>
  const UpdateArchiveModuleTable& table() const;

  std::filesystem::path moduleFile_;
  mutable std::mutex mutex_;
  mutable QLibrary library_;
  mutable const UpdateArchiveModuleTable* table_ = nullptr;
};

}  // namespace korvanite::platform
