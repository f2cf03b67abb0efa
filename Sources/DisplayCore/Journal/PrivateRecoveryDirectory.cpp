#include "Sources/DisplayCore/Journal/PrivateRecoveryDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "Sources/DisplayCore/Journal/RecoveryError.h"

namespace korvanite {

using platform::UniqueFd;

std::filesystem::path checkedRecoveryPath(const std::filesystem::path& folder) {
  if (folder.empty() || !folder.is_absolute()) {
    throw RecoveryError::unsafeStorage();
  }
  std::filesystem::path result;
  for (const auto& component : folder) {
    if (component == "." || component == "..") {
      throw RecoveryError::unsafeStorage();
    }
    if (!component.empty()) {
      result /= component;  // drops the empty element a trailing separator leaves
    }
  }
  return result;
}

namespace {

// Creates one missing folder inside its parent and flushes the parent, so the new entry survives a
// crash. The parent is opened normally: folders above the recovery folder (the user's data folder,
// for example) may well be symbolic links; only the recovery folder itself must not be one.
void createFolder(const std::filesystem::path& folder) {
  const std::filesystem::path parent = folder.parent_path();
  UniqueFd parentFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parentFd) {
    throw RecoveryError::unsafeStorage();
  }
  if (::mkdirat(parentFd.get(), folder.filename().c_str(), 0700) != 0 && errno != EEXIST) {
    throw RecoveryError::unsafeStorage();
  }
  if (::fsync(parentFd.get()) != 0) {
    throw RecoveryError::persistence();
  }
}

}  // namespace

UniqueFd openPrivateRecoveryDirectory(const std::filesystem::path& requested) {
  const std::filesystem::path folder = checkedRecoveryPath(requested);

  // Walk upward to the first path that exists; every step up shortens the path, and "/" always
  // exists, so the walk ends.
  std::vector<std::filesystem::path> missing;
  std::filesystem::path current = folder;
  struct stat status {};
  while (::lstat(current.c_str(), &status) != 0) {
    if (errno != ENOENT || current == current.root_path()) {
      throw RecoveryError::unsafeStorage();
    }
    missing.push_back(current);
    current = current.parent_path();
  }
  for (auto folderToCreate = missing.rbegin(); folderToCreate != missing.rend(); ++folderToCreate) {
    createFolder(*folderToCreate);
  }

  UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!directory) {
    throw RecoveryError::unsafeStorage();  // a link (ELOOP), not a directory, or not reachable
  }
  if (::fstat(directory.get(), &status) != 0 || status.st_uid != ::getuid() || !S_ISDIR(status.st_mode)) {
    throw RecoveryError::unsafeStorage();
  }
  // An existing folder is made private again; group or other bits found on it are not an error.
  if (::fchmod(directory.get(), 0700) != 0) {
    throw RecoveryError::unsafeStorage();
  }
  return directory;
}

void privateRecoveryDirectory(const std::filesystem::path& folder) {
  (void)openPrivateRecoveryDirectory(folder);
}

}  // namespace korvanite
