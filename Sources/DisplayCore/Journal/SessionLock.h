// The session lock: an exclusive advisory lock on "session.lock" in the private recovery folder, so
// that only one instance of the application manages recovery at a time. Held as long as the object
// lives; the system also drops it when the process ends. The lock file itself is never deleted.
#pragma once

#include <cstdint>
#include <filesystem>

#include "Platform/Foundation/FileLock.h"

namespace korvanite {

class SessionLock {
 public:
  static constexpr const char* fileName = "session.lock";

  // Creates the private recovery folder when needed and takes the lock without waiting. Throws
  // RecoveryError::locked only when another holder has it; every other failure (an unsafe folder or
  // lock file, a lock the file system refuses) is RecoveryError::unsafeStorage or ::persistence,
  // never a lock that is not really held.
  static SessionLock acquire(const std::filesystem::path& directory);

  // The open lock file (close-on-exec, so no helper process inherits the lock); -1 once moved from.
  std::int32_t descriptor() const { return lock_.descriptor(); }

 private:
  explicit SessionLock(platform::FileLock lock) : lock_(std::move(lock)) {}

  platform::FileLock lock_;
};

}  // namespace korvanite
