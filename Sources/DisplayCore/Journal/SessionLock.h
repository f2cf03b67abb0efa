// The session lock: an exclusive advisory lock on "session.lock" in the private recovery folder, so
// that only one instance of the application manages recovery at a time. Held as long as the object
// lives; the system also drops it when the process ends. The lock file itself is never deleted.
#pragma once

#include <cstdint>
#include <filesystem>

#include "Platform/Process/UniqueFd.h"

namespace korvanite {

class SessionLock {
 public:
  static constexpr const char* fileName = "session.lock";

  // Creates the private recovery folder when needed and takes the lock without waiting. Throws
  // RecoveryError::locked only when another holder has it; every other failure (an unsafe folder or
  // lock file, a lock the file system refuses) is RecoveryError::unsafeStorage or ::persistence,
  // never a lock that is not really held.
  static SessionLock acquire(const std::filesystem::path& directory);

  SessionLock(SessionLock&&) noexcept = default;
  SessionLock& operator=(SessionLock&& other) noexcept;
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;
  ~SessionLock();

  // The open lock file (close-on-exec, so no helper process inherits the lock); -1 once moved from.
  std::int32_t descriptor() const { return descriptor_.get(); }

 private:
  explicit SessionLock(platform::UniqueFd descriptor) : descriptor_(std::move(descriptor)) {}
  void release();

  platform::UniqueFd descriptor_;
};

}  // namespace korvanite
