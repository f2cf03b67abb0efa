#include "Sources/DisplayCore/Journal/SessionLock.h"

#include "Platform/Foundation/SafeFileError.h"
#include "Sources/DisplayCore/Journal/PrivateRecoveryDirectory.h"
#include "Sources/DisplayCore/Journal/RecoveryError.h"

namespace korvanite {

SessionLock SessionLock::acquire(const std::filesystem::path& directory) {
  const platform::PrivateFolder folder = openPrivateRecoveryDirectory(directory);
  std::optional<platform::FileLock> lock;
  try {
    lock = folder.tryLock(fileName, platform::FileTrust::ownPrivate);
  } catch (const platform::SafeFileError&) {
    // An unsafe lock file, or a file system that cannot lock: nobody is known to hold the lock, but
    // this instance does not hold it either.
    throw RecoveryError::unsafeStorage();
  }
  if (!lock) {
    throw RecoveryError::locked();
  }
  return SessionLock(std::move(*lock));
}

}  // namespace korvanite
