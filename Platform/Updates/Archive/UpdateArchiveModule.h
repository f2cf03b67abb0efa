// What the update-tools module (Contents/PlugIns/KorvaniteUpdateTools.so) exports: one C function,
// updateArchiveModuleEntry, that returns its table. Each entry returns nothing when the step succeeded
// and the failure's message otherwise, so that no exception crosses the module's edge; the caller
// raises its own (ModuleUpdateArchiveTools).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Updates/Archive/ApplicationArchive.h"

namespace korvanite::platform {

inline constexpr int updateArchiveModuleVersion = 1;
inline constexpr char updateArchiveModuleEntry[] = "krvUpdateArchiveModule";
inline constexpr char updateArchiveModuleFileName[] = "KorvaniteUpdateTools.so";

struct UpdateArchiveModuleTable {
  int version;  // updateArchiveModuleVersion
  std::optional<std::string> (*verifyFile)(int fd, std::string_view publicKeyBase64,
                                           std::string_view signatureBase64);
  std::optional<std::string> (*unpack)(int archiveFd, int destinationFolder, const std::string& topFolder,
                                       ArchiveLimits limits);
};

using UpdateArchiveModuleEntry = const UpdateArchiveModuleTable* (*)();

}  // namespace korvanite::platform
