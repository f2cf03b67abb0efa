/*
 * Checks a requested recovery path and opens it as a private folder through PrivateFolder. One
 * opener creates missing parts and the other only opens what already exists. Both share the path
 * check, the make-private options and the mapping from SafeFileError to RecoveryError. In that
 * mapping only an unsynced reason becomes persistence; every other reason becomes unsafeStorage.
 */
#include "Sources/DisplayCore/Journal/PrivateRecoveryDirectory.h"

#include "Platform/Foundation/SafeFileError.h"
#include "Sources/DisplayCore/Journal/RecoveryError.h"

namespace korvanite {

using platform::Durability;
using platform::PrivateFolder;
using platform::SafeFileError;

std::filesystem::path checkedRecoveryPath(const std::filesystem::path& folder) {
  // Both an empty path and a relative one such as "Recovery" are rejected before any component is
  // examined.
  if (folder.empty() || !folder.is_absolute()) {
    throw RecoveryError::unsafeStorage();
  }
  std::filesystem::path result;
  for (const auto& component : folder) {
    // Components are checked as written, so /a/../b throws instead of being normalised to /b.
    if (component == "." || component == "..") {
      throw RecoveryError::unsafeStorage();
    }
    if (!component.empty()) {
      // Example: /a/b/ iterates as "/", "a", "b", "", and the result is /a/b.
      result /= component;  // drops the empty element a trailing separator leaves
    }
  }
  return result;
}

namespace {

// An existing folder is made private again; group or other bits found on it are not an error.
PrivateFolder::Options recoveryOptions(PrivateFolder::FolderSync syncFolder) {
  return {.permissions = PrivateFolder::Permissions::makePrivate, .syncFolder = std::move(syncFolder)};
}

[[noreturn]] void throwRecoveryError(const SafeFileError& error) {
  // Only a failed flush is a persistence problem; any other reason, such as a link or a folder
  // owned by someone else, counts as unsafe storage.
  if (error.reason() == SafeFileError::Reason::unsynced) {
    throw RecoveryError::persistence();
  }
  throw RecoveryError::unsafeStorage();
}

}  // namespace

PrivateFolder openPrivateRecoveryDirectory(const std::filesystem::path& requested,
                                           PrivateFolder::FolderSync syncFolder) {
  const std::filesystem::path folder = checkedRecoveryPath(requested);
  try {
    return PrivateFolder::create(folder, PrivateFolder::Creation::folderAndParents, Durability::fileAndFolder,
                                 recoveryOptions(std::move(syncFolder)));
  } catch (const SafeFileError& error) {
    // throwRecoveryError never returns, so control cannot reach the end of this value-returning
    // function.
    throwRecoveryError(error);
  }
}

std::optional<PrivateFolder> openExistingRecoveryDirectory(const std::filesystem::path& requested,
                                                           PrivateFolder::FolderSync syncFolder) {
  const std::filesystem::path folder = checkedRecoveryPath(requested);
  try {
    // A folder that does not exist yields no value rather than an error; a folder that exists goes
    // through the same ownership and mode checks.
    return PrivateFolder::openExisting(folder, recoveryOptions(std::move(syncFolder)));
  } catch (const SafeFileError& error) {
    throwRecoveryError(error);
  }
}

void privateRecoveryDirectory(const std::filesystem::path& folder) {
  (void)openPrivateRecoveryDirectory(folder);
}

}  // namespace korvanite
