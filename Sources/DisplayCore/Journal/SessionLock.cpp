#include "Sources/DisplayCore/Journal/SessionLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Sources/DisplayCore/Journal/PrivateRecoveryDirectory.h"
#include "Sources/DisplayCore/Journal/RecoveryError.h"

namespace korvanite {

using platform::UniqueFd;

SessionLock SessionLock::acquire(const std::filesystem::path& directory) {
  const UniqueFd folder = openPrivateRecoveryDirectory(directory);
  UniqueFd file(
      ::openat(folder.get(), fileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
  if (!file) {
    throw RecoveryError::unsafeStorage();
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || status.st_uid != ::getuid() || !S_ISREG(status.st_mode) ||
      status.st_nlink != 1 || (status.st_mode & 077) != 0) {
    throw RecoveryError::unsafeStorage();
  }
  while (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) {
      continue;
    }
    if (errno == EWOULDBLOCK) {
      throw RecoveryError::locked();
    }
    // The file system cannot lock (ENOLCK, for example): nobody is known to hold it, but this
    // instance does not hold it either.
    throw RecoveryError::unsafeStorage();
  }
  return SessionLock(std::move(file));
}

void SessionLock::release() {
  if (descriptor_) {
    ::flock(descriptor_.get(), LOCK_UN);
    descriptor_.reset();
  }
}

SessionLock& SessionLock::operator=(SessionLock&& other) noexcept {
  if (this != &other) {
    release();
    descriptor_ = std::move(other.descriptor_);
  }
  return *this;
}

SessionLock::~SessionLock() {
  release();
}

}  // namespace korvanite
