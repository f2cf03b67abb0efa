/*
 * Checks that a socket lies in a private folder of the given owner and records the device and
 * inode of both so they can be compared later. open() holds the folder open by descriptor and
 * examines the socket relative to it, so the socket check cannot be redirected through the folder
 * path. unchanged() examines the folder again by path and the socket through the held descriptor,
 * and both must still match the stamps and the owner and mode rules.
 */
#include "Platform/Socket/PrivateSocketPath.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace korvanite::platform {

namespace {

bool privateFolder(const struct stat& status, std::uint32_t owner) {
  // Masking with 07777 keeps the setuid, setgid and sticky bits, so any of them fails the check,
  // as does any access for group or others.
  return S_ISDIR(status.st_mode) && status.st_uid == owner && (status.st_mode & 07777) == 0700;
}

bool privateSocket(const struct stat& status, std::uint32_t owner) {
  return S_ISSOCK(status.st_mode) && status.st_uid == owner && (status.st_mode & 07777) == 0600;
}

}  // namespace

std::variant<PrivateSocketPath, PrivateSocketPath::Problem> PrivateSocketPath::open(
    const std::filesystem::path& socket, std::uint32_t owner) {
  PrivateSocketPath result;
  result.path_ = socket.string();
  result.folderPath_ = socket.parent_path().string();
  result.name_ = socket.filename().string();
  result.owner_ = owner;
  // A relative path is refused, and so is one with an empty file name, such as "/" or a path
  // ending in a separator.
  if (!socket.is_absolute() || result.name_.empty() || result.folderPath_.empty()) {
    return Problem::unsafe;
  }
  // With O_NOFOLLOW a folder that is a symlink fails to open with an error other than ENOENT, so
  // it is reported as unsafe rather than missing.
  result.folder_.reset(::open(result.folderPath_.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
  if (!result.folder_) {
    return errno == ENOENT ? Problem::missing : Problem::unsafe;
  }
  struct stat folderStatus {};
  if (::fstat(result.folder_.get(), &folderStatus) != 0 || !privateFolder(folderStatus, owner)) {
    return Problem::unsafe;
  }
  struct stat socketStatus {};
  if (::fstatat(result.folder_.get(), result.name_.c_str(), &socketStatus, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Problem::missing : Problem::unsafe;
  }
  if (!privateSocket(socketStatus, owner)) {
    return Problem::unsafe;
  }
  result.folderStamp_ = {folderStatus.st_dev, folderStatus.st_ino};
  result.socketStamp_ = {socketStatus.st_dev, socketStatus.st_ino};
  return result;
}

bool PrivateSocketPath::unchanged() const {
  struct stat folderStatus {};
  // lstat by path, not by the descriptor: the folder path itself must still name the directory
  // that was opened.
  if (::lstat(folderPath_.c_str(), &folderStatus) != 0 || !privateFolder(folderStatus, owner_) ||
      folderStatus.st_dev != folderStamp_.device || folderStatus.st_ino != folderStamp_.inode) {
    return false;
  }
  struct stat socketStatus {};
  return ::fstatat(folder_.get(), name_.c_str(), &socketStatus, AT_SYMLINK_NOFOLLOW) == 0 &&
         privateSocket(socketStatus, owner_) && socketStatus.st_dev == socketStamp_.device &&
         socketStatus.st_ino == socketStamp_.inode;
}

}  // namespace korvanite::platform
