/*
 * Implements the guarded read. openIfSafe opens one entry relative to a folder descriptor without
 * following a final link, checkOpenedFile vets it through fstat on the open descriptor, and
 * readOpened reads no more than the bound. readIfSafe chains the two, and the path form passes
 * AT_FDCWD so that an ordinary path resolves as usual.
 */
#include "Platform/Foundation/SafeRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/Foundation/DescriptorIO.h"
#include "Platform/Foundation/SafeFileError.h"

namespace korvanite::platform {

namespace {

using Reason = SafeFileError::Reason;

[[noreturn]] void refuse(int error, const std::string& where, const std::string& problem) {
  throw SafeFileError(Reason::unsafe, error, where + " " + problem);
}

}  // namespace

// Every check runs on the descriptor rather than on the name, so the entry cannot be swapped
// between the open and the check. The file type is checked first, then owner, link count and mode,
// and the size last.
std::size_t checkOpenedFile(int fd, FileTrust trust, std::size_t maximumSize, const std::string& where) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    throw SafeFileError(Reason::failed, errno, "cannot inspect " + where);
  }
  if (!S_ISREG(status.st_mode)) {
    refuse(EINVAL, where, "is not a regular file");
  }
  if (trust != FileTrust::shipped) {
    if (status.st_uid != ::geteuid()) {
      refuse(EPERM, where, "belongs to another user");
    }
    if (status.st_nlink != 1) {
      refuse(EMLINK, where, "has more than one name (a hard link)");
    }
    // 077 masks every group and other bit: 0600 passes, while 0640 or 0604 is refused.
    if (trust == FileTrust::ownPrivate && (status.st_mode & 077) != 0) {
      refuse(EPERM, where, "is open to other users");
    }
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  if (size > maximumSize) {
    throw SafeFileError(Reason::tooLarge, EFBIG,
                        where + " is larger than " + std::to_string(maximumSize) + " bytes");
  }
  return size;
}

std::optional<UniqueFd> openIfSafe(int folder, const std::string& name, FileTrust trust,
                                   std::size_t maximumSize, const std::string& where) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. O_NOFOLLOW makes a final link
  // fail with ELOOP, which is reported below as unsafe rather than failed.
  UniqueFd file(::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!file) {
    if (errno == ENOENT) {
      return std::nullopt;
    }
    if (errno == ELOOP) {
      refuse(ELOOP, where, "is a symbolic link");
    }
    throw SafeFileError(Reason::failed, errno, "cannot open " + where);
  }
  checkOpenedFile(file.get(), trust, maximumSize, where);
  return file;
}

std::string readOpened(int fd, std::size_t maximumSize, const std::string& where) {
  std::string bytes;
  try {
    bytes = readAtMost(fd, maximumSize);
  } catch (const std::system_error& error) {
    throw SafeFileError(Reason::failed, error.code().value(), "cannot read " + where);
  }
  if (bytes.size() > maximumSize) {  // it grew after the check
    throw SafeFileError(Reason::tooLarge, EFBIG,
                        where + " is larger than " + std::to_string(maximumSize) + " bytes");
  }
  return bytes;
}

std::optional<std::string> readIfSafe(int folder, const std::string& name, FileTrust trust,
                                      std::size_t maximumSize, const std::string& where) {
  const auto file = openIfSafe(folder, name, trust, maximumSize, where);
  if (!file) {
    return std::nullopt;
  }
  return readOpened(file->get(), maximumSize, where);
}

std::optional<std::string> readIfSafe(const std::filesystem::path& file, FileTrust trust,
                                      std::size_t maximumSize) {
  // AT_FDCWD resolves a relative path against the working directory, and the whole path doubles as
  // the name in messages.
  return readIfSafe(AT_FDCWD, file.string(), trust, maximumSize, file.string());
}

}  // namespace korvanite::platform
