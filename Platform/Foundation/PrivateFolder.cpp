/*
 * Manages one directory owned by the effective user: it is created or opened without following a
 * final link, checked for owner and mode, and then kept open so that later file operations go
 * through its descriptor instead of its path. Files are replaced by writing a uniquely named
 * temporary and renaming it over the target, and removeStaleTemporaries clears temporaries never
 * renamed. Durability decides whether the file, and also the folder, are flushed. Lock files are
 * opened afresh for each lock and handed to FileLock.
 */
#include "Platform/Foundation/PrivateFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <vector>

#include "Platform/Foundation/DescriptorIO.h"
#include "Platform/Foundation/SafeFileError.h"
#include "Platform/Foundation/UUID.h"

namespace korvanite::platform {

namespace fs = std::filesystem;

namespace {

using Reason = SafeFileError::Reason;

// 0700 for the folder; files get 0600, or 0644 when every user may read them.
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr mode_t kSharedFileMode = 0644;

// The path without a trailing separator, so that its last component is the folder itself.
fs::path withoutTrailingSeparator(const fs::path& folder) {
  // Example: "/run/x/" has no filename, so "/run/x" is used; "/" has no relative path and stays as
  // it is.
  if (folder.has_relative_path() && !folder.has_filename()) {
    return folder.parent_path();
  }
  return folder;
}

fs::path parentOf(const fs::path& folder) {
  const fs::path parent = folder.parent_path();
  // A bare name such as "worlds" has an empty parent, which stands for the current directory.
  return parent.empty() ? fs::path(".") : parent;
}

int fsyncError(int fd) {
  return ::fsync(fd) == 0 ? 0 : errno;
}

// Creates one missing folder inside its parent, which is opened normally (it may be a link), and
// flushes the parent when the creation must survive a crash.
void makeFolder(const fs::path& folder, Durability durability) {
  const fs::path parent = parentOf(folder);
  UniqueFd parentFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parentFd) {
    const Reason reason = errno == ENOENT ? Reason::missing : Reason::failed;
    throw SafeFileError(reason, errno, "cannot open " + parent.string() + " to create " + folder.string());
  }
  // EEXIST is accepted because another process may create the same folder at the same time; create
  // checks the result afterwards through openFolder and checkFolder.
  if (::mkdirat(parentFd.get(), folder.filename().c_str(), kFolderMode) != 0 && errno != EEXIST) {
    throw SafeFileError(Reason::failed, errno, "cannot create " + folder.string());
  }
  // Flushing the parent is what makes the new entry itself durable.
  if (durability == Durability::fileAndFolder) {
    if (const int error = fsyncError(parentFd.get()); error != 0) {
      throw SafeFileError(Reason::unsynced, error, "cannot flush " + parent.string());
    }
  }
}

// The folders of the path that do not exist yet, from the top down. Stops at the first that exists;
// "/" always does, so the walk ends.
std::vector<fs::path> missingFolders(const fs::path& folder, bool withParents) {
  std::vector<fs::path> missing;
  fs::path current = folder;
  struct stat status {};
  // lstat, so a link at any step counts as existing and is judged later by openFolder. Example:
  // for /a/b/c with only /a present the result is /a/b, then /a/b/c.
  while (::lstat(current.c_str(), &status) != 0) {
    if (errno != ENOENT) {
      throw SafeFileError(Reason::failed, errno, "cannot inspect " + current.string());
    }
    missing.insert(missing.begin(), current);
    // Without parents only the folder itself is listed; the root check ends the walk at the top in
    // any case.
    if (!withParents || current == current.root_path() || !current.has_relative_path()) {
      break;
    }
    current = parentOf(current);
  }
  return missing;
}

std::string modeText(mode_t mode) {
  char text[8];
  // Only the permission bits, as four octal digits: a directory of mode 040755 shows as "0755".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Opens the folder itself without following a link; nothing when it does not exist.
std::optional<UniqueFd> openFolder(const fs::path& folder) {
  // O_NOFOLLOW applies to the last component only, so links higher up the path are followed.
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd) {
    return fd;
  }
  const int error = errno;
  if (error == ENOENT) {
    return std::nullopt;
  }
  // A link under O_NOFOLLOW makes the open fail with ELOOP or ENOTDIR; lstat decides whether the
  // name is a link, so the message says which.
  if (error == ELOOP || error == ENOTDIR) {
    struct stat status {};
    if (::lstat(folder.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
      throw SafeFileError(Reason::unsafe, ELOOP, folder.string() + " is a symbolic link");
    }
    throw SafeFileError(Reason::unsafe, ENOTDIR, folder.string() + " is not a directory");
  }
  throw SafeFileError(Reason::failed, error, "cannot open " + folder.string());
}

// The folder must be this user's directory; its mode is made or found to be 0700.
void checkFolder(int fd, const fs::path& folder, PrivateFolder::Permissions permissions, bool created) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    throw SafeFileError(Reason::failed, errno, "cannot inspect " + folder.string());
  }
  if (!S_ISDIR(status.st_mode)) {
    throw SafeFileError(Reason::unsafe, ENOTDIR, folder.string() + " is not a directory");
  }
  // The owner is compared with the effective user, the one that creates files here.
  if (status.st_uid != ::geteuid()) {
    throw SafeFileError(Reason::unsafe, EPERM, folder.string() + " belongs to another user");
  }
  // Exactly 0700 is accepted under every policy without change.
  if ((status.st_mode & 07777) == kFolderMode) {
    return;
  }
  // ownerWritable accepts an existing folder with any mode lacking group and other write bits,
  // such as 0755.
  if (permissions == PrivateFolder::Permissions::ownerWritable && !created) {
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
      return;
    }
    throw SafeFileError(
        Reason::unsafe, EPERM,
        folder.string() + " has mode " + modeText(status.st_mode) + "; others may write to it");
  }
  // A folder just created got its mode through the umask; only an existing one may be refused.
  if (permissions == PrivateFolder::Permissions::requirePrivate && !created) {
    throw SafeFileError(Reason::unsafe, EPERM,
                        folder.string() + " has mode " + modeText(status.st_mode) + "; it must be 0700");
  }
  // Reached for a folder just created, or for an existing one under a policy that neither accepts
  // nor refuses it, such as makePrivate.
  if (::fchmod(fd, kFolderMode) != 0) {
    throw SafeFileError(Reason::failed, errno, "cannot make " + folder.string() + " private");
  }
}

}  // namespace

PrivateFolder::PrivateFolder(fs::path path, UniqueFd descriptor, FolderSync syncFolder)
    : path_(std::move(path)), descriptor_(std::move(descriptor)), syncFolder_(std::move(syncFolder)) {}

PrivateFolder PrivateFolder::create(const fs::path& requested, Creation creation, Durability durability,
                                    Options options) {
  const fs::path folder = withoutTrailingSeparator(requested);
  const std::vector<fs::path> missing = missingFolders(folder, creation == Creation::folderAndParents);
  // Top-down, so each parent exists before its child is made.
  for (const fs::path& each : missing) {
    makeFolder(each, durability);
  }
  auto fd = openFolder(folder);
  // The folder existed a moment ago or was just made; its absence means it was removed in between.
  if (!fd) {
    throw SafeFileError(Reason::missing, ENOENT, folder.string() + " vanished while it was created");
  }
  // missing is non-empty exactly when the folder itself was absent, since the walk starts at it.
  checkFolder(fd->get(), folder, options.permissions, !missing.empty());
  return PrivateFolder(folder, std::move(*fd), std::move(options.syncFolder));
}

PrivateFolder PrivateFolder::createNew(const fs::path& requested, Durability durability, Options options) {
  const fs::path folder = withoutTrailingSeparator(requested);
  const fs::path parent = parentOf(folder);
  UniqueFd parentFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parentFd) {
    const Reason reason = errno == ENOENT ? Reason::missing : Reason::failed;
    throw SafeFileError(reason, errno, "cannot open " + parent.string() + " to create " + folder.string());
  }
  const std::string name = folder.filename().string();
  // Unlike makeFolder, EEXIST is not accepted here: an existing folder under the name is an error
  // rather than reused.
  if (::mkdirat(parentFd.get(), name.c_str(), kFolderMode) != 0) {
    throw SafeFileError(Reason::failed, errno, "cannot create " + folder.string());
  }
  // Opened relative to the same parent descriptor and without following a link, so the name is not
  // resolved anew through the whole path.
  UniqueFd fd(::openat(parentFd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    throw SafeFileError(Reason::failed, errno, "cannot open " + folder.string());
  }
  checkFolder(fd.get(), folder, Permissions::makePrivate, true);
  // The parent is flushed only after the folder has passed its checks.
  if (durability == Durability::fileAndFolder) {
    if (const int error = fsyncError(parentFd.get()); error != 0) {
      throw SafeFileError(Reason::unsynced, error, "cannot flush " + parent.string());
    }
  }
  return PrivateFolder(folder, std::move(fd), std::move(options.syncFolder));
}

void PrivateFolder::removeEmpty(const fs::path& requested) {
  const fs::path folder = withoutTrailingSeparator(requested);
  const fs::path parent = parentOf(folder);
  UniqueFd parentFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // AT_REMOVEDIR fails unless the folder is empty; ENOENT, whether of the parent or the folder, is
  // reported as missing.
  if (!parentFd || ::unlinkat(parentFd.get(), folder.filename().c_str(), AT_REMOVEDIR) != 0) {
    throw SafeFileError(errno == ENOENT ? Reason::missing : Reason::failed, errno,
                        "cannot remove " + folder.string());
  }
}

std::optional<PrivateFolder> PrivateFolder::openExisting(const fs::path& requested, Options options) {
  const fs::path folder = withoutTrailingSeparator(requested);
  auto fd = openFolder(folder);
  if (!fd) {
    return std::nullopt;
  }
  checkFolder(fd->get(), folder, options.permissions, false);
  return PrivateFolder(folder, std::move(*fd), std::move(options.syncFolder));
}

// Path text for messages; the member operations themselves go through the folder descriptor.
std::string PrivateFolder::where(const std::string& name) const {
  return (path_ / name).string();
}

std::optional<std::string> PrivateFolder::read(const std::string& name, FileTrust trust,
                                               std::size_t maximumSize) const {
  return readIfSafe(descriptor_.get(), name, trust, maximumSize, where(name));
}

std::optional<UniqueFd> PrivateFolder::openToRead(const std::string& name, FileTrust trust,
                                                  std::size_t maximumSize) const {
  return openIfSafe(descriptor_.get(), name, trust, maximumSize, where(name));
}

bool PrivateFolder::contains(const std::string& name) const {
  struct stat status {};
  // A symbolic link counts as present, without being followed.
  if (::fstatat(descriptor_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    return true;
  }
  if (errno == ENOENT) {
    return false;
  }
  throw SafeFileError(Reason::failed, errno, "cannot inspect " + where(name));
}

void PrivateFolder::sync() const {
  // A supplied folder-sync function takes the place of fsync on the descriptor.
  const int error = syncFolder_ ? syncFolder_(descriptor_.get()).value() : fsyncError(descriptor_.get());
  if (error != 0) {
    throw SafeFileError(Reason::unsynced, error, "cannot flush the folder " + path_.string());
  }
}

void PrivateFolder::replace(const std::string& name, std::string_view bytes, Durability durability,
                            FileAccess access) const {
  const mode_t fileMode = access == FileAccess::everyone ? kSharedFileMode : kFileMode;
  // The random suffix makes the temporary name unique, and the prefix lets removeStaleTemporaries
  // find it if this writer dies before the rename.
  const std::string temporary = std::string(temporaryPrefix) + name + "." + UUID::random().text();
  // O_EXCL refuses any existing entry under the name, link or not, so nothing already there is
  // written through it.
  UniqueFd file(::openat(descriptor_.get(), temporary.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, fileMode));
  if (!file) {
    // The name may belong to someone else: it is not removed.
    throw SafeFileError(Reason::failed, errno, "cannot create " + where(temporary));
  }
  // Removes the temporary before throwing, so a failed replace leaves the target as it was.
  const auto fail = [&](int error, const std::string& what) {
    ::unlinkat(descriptor_.get(), temporary.c_str(), 0);
    throw SafeFileError(Reason::failed, error, what);
  };
  // The mode must not depend on the process's umask.
  if (::fchmod(file.get(), fileMode) != 0) {
    fail(errno, "cannot set the mode of " + where(temporary));
  }
  if (const int error = writeAll(file.get(), bytes); error != 0) {
    fail(error, "cannot write " + where(temporary));
  }
  // Any durability but none flushes the bytes before the rename, so a crash does not leave the
  // name pointing at unwritten data.
  if (durability != Durability::none) {
    if (const int error = fsyncError(file.get()); error != 0) {
      fail(error, "cannot flush " + where(temporary));
    }
  }
  // The rename replaces the target in one step: readers see the old bytes or the new ones, never a
  // mix.
  if (::renameat(descriptor_.get(), temporary.c_str(), descriptor_.get(), name.c_str()) != 0) {
    fail(errno, "cannot replace " + where(name));
  }
  // Only fileAndFolder flushes the folder, which makes the rename itself durable.
  if (durability == Durability::fileAndFolder) {
    sync();
  }
}

void PrivateFolder::remove(const std::string& name, Durability durability) const {
  if (::unlinkat(descriptor_.get(), name.c_str(), 0) != 0) {
    throw SafeFileError(errno == ENOENT ? Reason::missing : Reason::failed, errno,
                        "cannot remove " + where(name));
  }
  // As in replace, only fileAndFolder makes the removal durable by flushing the folder.
  if (durability == Durability::fileAndFolder) {
    sync();
  }
}

bool PrivateFolder::rename(const std::string& from, const std::string& to) const {
  if (::renameat(descriptor_.get(), from.c_str(), descriptor_.get(), to.c_str()) == 0) {
    return true;
  }
  // A missing source is an ordinary outcome, reported as false.
  if (errno == ENOENT) {
    return false;
  }
  throw SafeFileError(Reason::failed, errno, "cannot rename " + where(from) + " to " + to);
}

std::size_t PrivateFolder::removeStaleTemporaries(
    const std::function<bool(std::string_view)>& alsoStale) const {
  // A listing of its own, so that reading the entries does not move the folder descriptor.
  UniqueFd listingFd(::openat(descriptor_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // On success fdopendir takes over the descriptor; on failure it stays with listingFd, which
  // closes it.
  DIR* listing = listingFd ? ::fdopendir(listingFd.get()) : nullptr;
  if (listing == nullptr) {
    throw SafeFileError(Reason::failed, errno, "cannot list " + path_.string());
  }
  listingFd.release();  // closedir closes it
  // Names are gathered first and removed only after the listing is closed, so unlinking does not
  // disturb the readdir walk.
  std::vector<std::string> stale;
  int error = 0;
  while (true) {
    // readdir returns null both at the end and on error; clearing errno first tells the two apart.
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string_view name(entry->d_name);
    // alsoStale lets the caller add its own kinds of leftovers to the prefixed temporaries.
    if (name.starts_with(temporaryPrefix) || (alsoStale && alsoStale(name))) {
      stale.emplace_back(entry->d_name);
    }
  }
  ::closedir(listing);
  if (error != 0) {
    throw SafeFileError(Reason::failed, error, "cannot list " + path_.string());
  }
  std::size_t removed = 0;
  for (const std::string& name : stale) {
    // ENOENT means another process removed the entry first, which is not an error.
    if (::unlinkat(descriptor_.get(), name.c_str(), 0) == 0) {
      ++removed;
    } else if (errno != ENOENT && errno != EISDIR) {  // a folder under such a name is not ours
      throw SafeFileError(Reason::failed, errno, "cannot remove " + where(name));
    }
  }
  return removed;
}

UniqueFd PrivateFolder::openLockFile(const std::string& name, FileTrust trust) const {
  // Opened anew for every lock: a lock held through a descriptor inherited across fork() would be
  // shared with the child and exclude nobody.
  UniqueFd file(::openat(descriptor_.get(), name.c_str(),
                         O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kFileMode));
  // O_CREAT without O_EXCL reuses an existing lock file; O_NOFOLLOW turns a link into ELOOP, and
  // O_NONBLOCK keeps the open from waiting on a FIFO.
  if (!file) {
    if (errno == ELOOP) {
      throw SafeFileError(Reason::unsafe, ELOOP, where(name) + " is a symbolic link");
    }
    if (errno == EISDIR) {
      throw SafeFileError(Reason::unsafe, EISDIR, where(name) + " is not a regular file");
    }
    throw SafeFileError(Reason::failed, errno, "cannot open " + where(name));
  }
  // No size limit applies, since the contents of a lock file are never read here.
  checkOpenedFile(file.get(), trust, std::numeric_limits<std::size_t>::max(), where(name));
  return file;
}

FileLock PrivateFolder::lock(const std::string& name, FileTrust trust) const {
  return FileLock::wait(openLockFile(name, trust), where(name));
}

std::optional<FileLock> PrivateFolder::tryLock(const std::string& name, FileTrust trust) const {
  return FileLock::tryTake(openLockFile(name, trust), where(name));
}

}  // namespace korvanite::platform
