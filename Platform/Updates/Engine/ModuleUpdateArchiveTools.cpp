#include "Platform/Updates/Engine/ModuleUpdateArchiveTools.h"

#include <utility>

#include "Platform/Updates/Archive/UpdateSignature.h"

namespace korvanite::platform {

ModuleUpdateArchiveTools::ModuleUpdateArchiveTools(std::filesystem::path moduleFile)
    : moduleFile_(std::move(moduleFile)) {}

// The module stays loaded: functions of it may still be on another thread's stack at the end of the
// run, and unloading code at exit gains nothing.
ModuleUpdateArchiveTools::~ModuleUpdateArchiveTools() = default;

bool ModuleUpdateArchiveTools::isLoaded() const {
  const std::lock_guard lock(mutex_);
  return table_ != nullptr;
}

template <typename Error>
const UpdateArchiveModuleTable& ModuleUpdateArchiveTools::table() const {
  const std::lock_guard lock(mutex_);
  if (table_ != nullptr) {
    return *table_;
  }
  // Tried anew at every step that asks: a damaged application folder may have been repaired since.
  std::string failure;
  library_.setFileName(QString::fromStdString(moduleFile_.string()));
  if (!library_.load()) {
    failure = library_.errorString().toStdString();
  } else if (const auto entry =
                 reinterpret_cast<UpdateArchiveModuleEntry>(library_.resolve(updateArchiveModuleEntry));
             entry == nullptr) {
    failure = std::string("it has no ") + updateArchiveModuleEntry;
  } else if (const UpdateArchiveModuleTable* table = entry();
             table == nullptr || table->version != updateArchiveModuleVersion ||
             table->verifyFile == nullptr || table->unpack == nullptr) {
    failure = "it is of another version";
  } else {
    table_ = table;
    return *table_;
  }
  library_.unload();
  throw Error("the update tools " + moduleFile_.string() + " cannot be loaded: " + failure);
}

void ModuleUpdateArchiveTools::verifyFile(int fd, std::string_view publicKeyBase64,
                                          std::string_view signatureBase64) const {
  if (auto failure = table<SignatureError>().verifyFile(fd, publicKeyBase64, signatureBase64)) {
    throw SignatureError(std::move(*failure));
  }
}

void ModuleUpdateArchiveTools::unpack(int archiveFd, int destinationFolder, const std::string& topFolder,
                                      ArchiveLimits limits) const {
  if (auto failure = table<ArchiveError>().unpack(archiveFd, destinationFolder, topFolder, limits)) {
    throw ArchiveError(std::move(*failure));
  }
}

}  // namespace korvanite::platform
