/*
 * Writes the optional marker file and then kills the helper's own process. writeMarker turns a
 * missing folder, a folder that isn't private, or any SafeFileError into false, and fire ignores
 * that result.
 */
#include "Sources/Tandrel/CrashAfterCommitHook.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Platform/Foundation/PrivateFolder.h"
#include "Platform/Foundation/SafeFileError.h"
#include "Platform/Process/OwnProcess.h"

namespace korvanite {

bool CrashAfterCommitHook::writeMarker(const char* path) {
  const std::filesystem::path marker(path);
  try {
    const auto folder = platform::PrivateFolder::openExisting(
        marker.parent_path(),
        {.permissions = platform::PrivateFolder::Permissions::requirePrivate, .syncFolder = {}});
    if (!folder) {
      return false;
    }
    folder->replace(marker.filename().string(), markerContent, platform::Durability::none);
    return true;
  } catch (const platform::SafeFileError&) {
    return false;
  }
}

void CrashAfterCommitHook::fire() {
  const std::string variable(markerVariable);
  // An unset or empty variable writes no marker, but the process is still killed.
  if (const char* path = std::getenv(variable.c_str()); path != nullptr && *path != '\0') {
    writeMarker(path);  // a failure to write must not keep the helper alive
  }
  platform::killOwnProcess();
}

}  // namespace korvanite
