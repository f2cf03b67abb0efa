// The private recovery folder: owned by the user, mode 0700, never a symbolic link. It holds the
// recovery journal "recovery.json" and the session lock "session.lock".
#pragma once

#include <filesystem>

#include "Platform/Process/UniqueFd.h"

namespace korvanite {

// Makes sure the folder exists privately: missing folders are created with mode 0700 (each creation
// flushed in its parent), then the folder must be a directory owned by the real user, not a link,
// and its mode is set to 0700. Throws RecoveryError::unsafeStorage (the path is not absolute, holds
// "." or "..", cannot be examined or created, is not the user's own directory) or
// RecoveryError::persistence (a folder creation could not be flushed).
void privateRecoveryDirectory(const std::filesystem::path& folder);

// The same, returning the folder opened as a directory (read-only, close-on-exec). Every later step
// works relative to this descriptor, so a link swapped in after the check cannot redirect it.
platform::UniqueFd openPrivateRecoveryDirectory(const std::filesystem::path& folder);

// The folder path without a trailing separator, after checking that it is absolute and holds no "."
// or ".." component; throws RecoveryError::unsafeStorage otherwise. A relative or empty path would
// make the result depend on the working directory.
std::filesystem::path checkedRecoveryPath(const std::filesystem::path& folder);

}  // namespace korvanite
