#include "Platform/Foundation/FileLock.h"

#include <sys/file.h>

#include <cerrno>

#include "Platform/Foundation/SafeFileError.h"

namespace korvanite::platform {

namespace {

// 0, or the errno of a lock call that was not merely interrupted.
int lockFile(int fd, int operation) {
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

}  // namespace

FileLock FileLock::wait(UniqueFd file, const std::string& where) {
  if (const int error = lockFile(file.get(), LOCK_EX); error != 0) {
    throw SafeFileError(SafeFileError::Reason::failed, error, "cannot lock " + where);
  }
  return FileLock(std::move(file));
}

std::optional<FileLock> FileLock::tryTake(UniqueFd file, const std::string& where) {
  const int error = lockFile(file.get(), LOCK_EX | LOCK_NB);
  if (error == EWOULDBLOCK) {
    return std::nullopt;
  }
  if (error != 0) {
    // The file system cannot lock (ENOLCK, for example): nobody is known to hold it, but this
    // process does not hold it either.
    throw SafeFileError(SafeFileError::Reason::failed, error, "cannot lock " + where);
  }
  return FileLock(std::move(file));
}

void FileLock::release() {
  if (file_) {
    // Unlocked explicitly: a child forked without exec shares the open file and would keep the lock
    // alive after this close.
    ::flock(file_.get(), LOCK_UN);
    file_.reset();
  }
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    file_ = std::move(other.file_);
  }
  return *this;
}

FileLock::~FileLock() {
  release();
}

}  // namespace korvanite::platform
