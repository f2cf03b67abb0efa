// An exclusive advisory lock (flock) on a lock file, held as long as the object lives. The system
// drops it as well when the process ends, however it ends. PrivateFolder opens the lock file safely
// and hands out the lock.
#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/UniqueFd.h"

namespace korvanite::platform {

class FileLock {
 public:
  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // The open lock file (close-on-exec, so no started program inherits the lock); -1 once moved from.
  int descriptor() const { return file_.get(); }

  // Takes the lock on an opened file, waiting for another holder to let go. Throws SafeFileError
  // (failed) when the file system refuses the lock.
  static FileLock wait(UniqueFd file, const std::string& where);
  // Takes the lock without waiting; nothing when another holder has it.
  static std::optional<FileLock> tryTake(UniqueFd file, const std::string& where);

 private:
  explicit FileLock(UniqueFd file) : file_(std::move(file)) {}
  void release();

  UniqueFd file_;
};

}  // namespace korvanite::platform
