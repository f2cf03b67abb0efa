// The private recovery folder: owned by the user, mode 0700, never a symbolic link. It holds the
// recovery journal "recovery.json" and the session lock "session.lock".
#pragma once

#include <filesystem>
#include <optional>

#include "Platform/Foundation/PrivateFolder.h"

namespace korvanite {

// Makes sure the folder exists privately: missing folders are created with mode 0700 (each creation
// flushed in its parent), then the folder must be a directory owned by the user, not a link, and its
// mode is set to 0700. Returns it opened; every later step works relative to it, so a link swapped in
// after the check cannot redirect it. Folder flushes of the journal go through syncFolder (empty:
// fsync). Throws RecoveryError::unsafeStorage (the path is not absolute, holds "." or "..", cannot be
// examined or created, is not the user's own directory) or RecoveryError::persistence (a folder
// creation could not be flushed).
platform::PrivateFolder openPrivateRecoveryDirectory(const std::filesystem::path& folder,
                                                     platform::PrivateFolder::FolderSync syncFolder = {});

// The same without creating anything: nothing when the folder does not exist.
std::optional<platform::PrivateFolder> openExistingRecoveryDirectory(
    const std::filesystem::path& folder, platform::PrivateFolder::FolderSync syncFolder = {});

// Only makes sure of the folder, as openPrivateRecoveryDirectory does.
void privateRecoveryDirectory(const std::filesystem::path& folder);

// The folder path without a trailing separator, after checking that it is absolute and holds no "."
// or ".." component; throws RecoveryError::unsafeStorage otherwise. A relative or empty path would
// make the result depend on the working directory.
std::filesystem::path checkedRecoveryPath(const std::filesystem::path& folder);

}  // namespace korvanite
